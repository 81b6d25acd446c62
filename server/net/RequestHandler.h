// What a worker hands each request to once its request line and header block have been read.
#pragma once

class Connection;

// The layers above the connection (commands, web content, sessions) are reached only through this
// interface, which start-up gives to the listener. handleRequest runs on the worker's thread,
// possibly on several workers at once; it writes the whole reply (or none) and returns, and the
// worker then closes the connection.
class RequestHandler {
  public:
    virtual void handleRequest(Connection& connection) = 0;

  protected:
    ~RequestHandler() = default;
};
