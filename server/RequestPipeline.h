// RequestPipeline: one request's way from the connection a worker took to the close, in
// stages run in order by one function (RequestPipeline.cpp reads top to bottom): receive,
// read the request (ReadRequest and ParseURL), name the visitor (a trusted proxy's
// X-Forwarded-For), build the style (CreateGIFStyle), authorize (the guards of the mode's
// row in the mode table), render (the row's renderer), respond (Responder).
#pragma once

#include <memory>

#include "config/GIFStyle.h"
#include "image/RequestContext.h"
#include "image/Response.h"
#include "net/TCPSocket.h"
#include "platform/IntervalTimer.h"
#include "request/RequestInfo.h"
#include "server/ConnectionIntake.h"
#include "server/Responder.h"

class LingeringCloser;
class RequestLog;
struct ModeRow;
struct ServerParts;

// Bytes of request text taken with the single receive.
inline constexpr int kReceiveSize = 500;
// Longest URL text kept for the request log.
inline constexpr int kUrlMax = 200;
// Longest a connection may stay silent before its receive gives up; a client that connects
// and sends nothing must not hold a worker for ever.
inline constexpr int kReceiveWaitMs = 10000;

// One worker's pipeline: the records and buffers it reuses for every request. Used by its
// worker's thread only.
class RequestPipeline {
 public:
  // `parts` (the owners a request reaches), `log` and `closer` (null: the worker lingers
  // itself) are not owned and outlive the pipeline. `threadNumber` is the worker's, 1..THREAD.
  RequestPipeline(int threadNumber, const ServerParts* parts, RequestLog* log,
                  LingeringCloser* closer);
  RequestPipeline(const RequestPipeline&) = delete;
  RequestPipeline& operator=(const RequestPipeline&) = delete;

  // Where the intake puts a connection's first receive (kReceiveSize bytes and room for the
  // terminator).
  char* ReceiveBuffer() { return receiveBuffer_; }

  // Serves the connection the intake found, from the receive to the close. What a stage
  // throws (a failed allocation) leaves Serve after the connection is closed unanswered;
  // the worker catches it (CatchRequestFailure, server/RequestWorker.h).
  void Serve(Arrival arrival);

  // The worker's number, 1..THREAD.
  int ThreadNumber() const { return ctx_.threadNumber; }

 private:
  void Begin(const TCPSocket& socket);
  void RunStages(std::unique_ptr<TCPSocket>* socket, int received);
  bool Receive(TCPSocket* socket, int received);
  bool Read(Response* answer);
  void NameVisitor();
  bool BuildStyle(Response* answer);
  bool Authorize(const ModeRow& mode, Response* answer);
  Response Render(const ModeRow& mode);
  void Respond(std::unique_ptr<TCPSocket> socket, Response answer);
  void PrintTiming();

  const ServerParts& parts_;
  Responder responder_;
  char receiveBuffer_[kReceiveSize + 1];
  char url_[kUrlMax + 1];
  char clientAddress_[kAddressTextSize];
  char message_[kRequestMessageSize];
  ParseRecord record_;
  RequestInfo request_;
  GIFStyle style_;
  IntervalTimer timerD_;  // whole request up to the renderer's return, sending excluded
  IntervalTimer timerP_;  // ReadRequest
  IntervalTimer timerG_;  // CreateGIFStyle
  IntervalTimer timerS_;  // the authorize stage and the renderer
  RequestContext ctx_;
  int connectionsTaken_ = 0;
};
