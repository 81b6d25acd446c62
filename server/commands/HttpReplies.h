// Plain HTTP replies of the extension URLs: status lines and the headers every one of them carries.
#pragma once

#include <cstdint>
#include <string>

class Connection;

// Whether the reply's body follows the head (the caller sends it) or the head is the whole reply.
enum class ReplyBody { None, Follows };

// Sends the status line, the headers every extension reply carries (Cache-Control, nosniff, a
// sandbox Content-Security-Policy, Connection: close), extraHeaders (each line ending in CR LF)
// and the empty line; with ReplyBody::None a Content-Length of 0 is added unless the status
// has no body (304). Records the status for the access log. 1 when sent, 0 or -1 otherwise.
int32_t sendReplyHead(Connection& connection, int32_t status, const std::string& extraHeaders,
                      ReplyBody body = ReplyBody::None);

// A whole reply whose body is one line of text for a person.
void sendStatusReply(Connection& connection, int32_t status, const char* message,
                     const std::string& extraHeaders = "");

// The reason phrase of the statuses these replies use ("OK", "Not Found", ...).
const char* reasonPhraseOf(int32_t status);
