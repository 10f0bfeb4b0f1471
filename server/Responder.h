// Responder: the one response path. Every answer (a counter, a message image, a report, the
// 401 page) leaves through Responder::Send, which writes it, logs it and closes the
// connection.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "image/Response.h"
#include "net/ResponseBuffer.h"

class LingeringCloser;
class RequestLog;
class TCPSocket;

// One per worker; owns the worker's response buffer, reused for every response.
class Responder {
 public:
  // `log` and `closer` (null: the worker lingers itself) are not owned. A response whose
  // sends the client does not take within `sendWaitMs` is cut off there.
  Responder(RequestLog* log, LingeringCloser* closer, int sendWaitMs = kDefaultSendWaitMs);
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Sends `response` on `socket`: its header and body gathered in the response buffer and
  // handed over in as few sends as the buffer allows; then one request-log line (the
  // visitor's address, the URL, the status and the body bytes the socket took — for the 401
  // page, all of its bytes); then the close: at once when the client's input has ended
  // (SetInputEnded), else the lingering close. A response of kind kNone only closes the
  // connection, without a log line. Returns the bytes logged.
  size_t Send(std::unique_ptr<TCPSocket> socket, const char* clientAddress, const char* url,
              Response response);
  // With `on` every response that follows carries the no-cache lines (NOCACHE = Y).
  void SetNoCache(bool on);
  // Tells whether the client of the next Send has sent all it will send (its request was
  // whole, or it closed its side): its connection then needs no lingering close.
  void SetInputEnded(bool ended) { inputEnded_ = ended; }

 private:
  RequestLog* log_;
  LingeringCloser* closer_;
  ResponseBuffer buffer_;
  bool noCache_ = false;
  bool inputEnded_ = false;
  // The header texts of the current NOCACHE setting, made once rather than per response.
  std::string gifHeader_;
  std::string htmlHeader_;
};
