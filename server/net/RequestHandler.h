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
    // Called on the same thread once the connection of a handled request has closed, with what it
    // came to (connection.tally); nothing by default.
    virtual void requestEnded(const Connection& connection) { (void)connection; }

  protected:
    ~RequestHandler() = default;
};
