// The request worker.

#include "server/RequestWorker.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/CopyText.h"
#include "common/Verbose.h"
#include "config/GIFStyle.h"
#include "config/Settings.h"
#include "config/StyleTable.h"
#include "image/Authorization.h"
#include "image/Modes.h"
#include "image/RequestContext.h"
#include "image/creatgif.h"
#include "net/TCPSocket.h"
#include "platform/IntervalTimer.h"
#include "request/Keywords.h"
#include "request/ReadRequest.h"
#include "request/RequestInfo.h"
#include "request/TrustedProxies.h"
#include "server/Connection.h"
#include "server/ConnectionIntake.h"
#include "server/Responder.h"
#include "server/Server.h"

namespace {

// Text of a receive that gave up waiting for the client.
constexpr char kReceiveTimeoutText[] = "Recv() timed out";

// What one worker owns for its whole life and reuses for every request.
struct WorkerState {
  WorkerState(Server* server, int threadNumber)
      : server(server), responder(&server->Requests(), server->Closer(), kReceiveWaitMs) {
    ctx.threadNumber = threadNumber;
    ctx.url = url;
    ctx.clientAddress = clientAddress;
    ctx.clientAddressValue = 0;
    ctx.request = &request;
    ctx.style = &style;
    ctx.digitSet = nullptr;
    ctx.parts = &server->Parts();
    responder.SetNoCache(server->Config().noCache != 0);
  }

  Server* server;
  Responder responder;
  char receiveBuffer[kReceiveSize + 1];
  char url[kUrlMax + 1];
  char clientAddress[kAddressTextSize];
  char message[kRequestMessageSize];
  ParseRecord record;
  RequestInfo request;
  GIFStyle style;
  IntervalTimer timerD;  // whole request up to the renderer's return, sending excluded
  IntervalTimer timerP;  // ReadRequest
  IntervalTimer timerG;  // CreateGIFStyle
  IntervalTimer timerS;  // the renderer
  RequestContext ctx;
  int connectionsTaken = 0;
};

// The single receive: `n` is the outcome of the connection's first receive, which took
// what had arrived (up to kReceiveSize bytes, in w->receiveBuffer) without waiting. In the
// rare case that nothing had, it waits at most kReceiveWaitMs for the client to send and
// receives then. What arrived is the request text; input beyond it is dropped. Fails (the
// connection is to be closed, nothing logged) when nothing could be read: "Recv()", or
// kReceiveTimeoutText when the client stayed silent.
Status ReceiveRequest(WorkerState* w, TCPSocket* socket, int n) {
  if (n < 0 && socket->LastError() != EAGAIN && socket->LastError() != EWOULDBLOCK) {
    return Status::Error("Recv()");
  }
  if (n < 0) {
    const int ready = socket->WaitReadable(kReceiveWaitMs);
    if (ready <= 0) return Status::Error(ready == 0 ? kReceiveTimeoutText : "Recv()");
    n = socket->Recv(w->receiveBuffer, kReceiveSize, 0);
    if (n < 0) return Status::Error("Recv()");
  }
  w->receiveBuffer[n] = '\0';
  // After the client's end of input (n == 0) nothing more can come to be dropped, and a
  // receive that did not fill the buffer took everything there was. A request that ends
  // with its empty line, with nothing beyond it, is whole: the client sends no more, and
  // its connection closes at once after the response.
  const int dropped = n == kReceiveSize ? DiscardPendingInput(socket) : 0;
  const bool whole = n == 0 || (dropped == 0 && EndsWithEmptyLine(w->receiveBuffer, n));
  w->responder.SetInputEnded(whole);
  return Status::OK();
}

// When the connection comes from a trusted proxy (PROXY) that names the visitor in
// X-Forwarded-For, the visitor's address takes the connecting one's place for screening and
// for the request log.
void UseForwardedVisitor(WorkerState* w) {
  static_assert(kIPv4TextSize <= kAddressTextSize);
  const std::vector<AddressRange>& proxies = w->server->Config().proxies;
  if (proxies.empty()) return;
  uint32_t visitor;
  if (!ResolveVisitor(ntohl(w->ctx.clientAddressValue), w->request.forwardedFor, proxies,
                      &visitor)) {
    return;
  }
  w->ctx.clientAddressValue = htonl(visitor);
  FormatIPv4(visitor, w->clientAddress);
}

void PrintTiming(WorkerState* w) {
  printf("T%2d %11s %10s D[%4d] P[%4d] G[%4d] S[%4d] F[%4d] C[%4d]\n", w->ctx.threadNumber,
         ModeName(w->style.mode), w->request.counterName, w->timerD.ElapsedMs(),
         w->timerP.ElapsedMs(), w->timerG.ElapsedMs(), w->timerS.ElapsedMs(),
         FrameTimer().ElapsedMs(), ComposeTimer().ElapsedMs());
}

// What the request in w->receiveBuffer is answered with. *rendered tells whether a
// renderer ran (for the timing line).
Response Answer(WorkerState* w, bool* rendered) {
  RequestContext* ctx = &w->ctx;
  const ServerParts& parts = w->server->Parts();
  w->record.requestText = w->receiveBuffer;
  w->record.message = w->message;
  w->record.request = &w->request;
  w->record.urlParameters = parts.settings->urlParameters != 0;
  w->record.styles = parts.styles;
  w->timerP.Start();
  int failed = ReadRequest(&w->record);
  w->timerP.Stop();
  UseForwardedVisitor(w);

  CopyText(w->url, w->record.target, kUrlMax);
  if (failed) return Response::Image(CreateMessageGIF(w->message));

  Response answer;
  w->timerG.Start();
  if (!CreateGIFStyle(ctx, &answer)) return answer;
  w->timerG.Stop();

  // The guards of the mode, then its renderer.
  const ModeRow& mode = ModeOf(w->style.mode);
  w->timerS.Start();
  const char* realm = RefusedRealm(mode, ctx);
  answer = realm != nullptr ? Response::Unauthorized(realm) : mode.render(ctx);
  w->timerS.Stop();
  w->timerD.Stop();
  *rendered = true;
  return answer;
}

// Serves the connection from the receive to the close.
void ServeRequest(WorkerState* w, std::unique_ptr<TCPSocket>* socket, int received) {
  const Status receipt = ReceiveRequest(w, socket->get(), received);
  if (!receipt.ok()) {
    if (verbose) {
      fprintf(stderr, "Cannot read from socket, Error - %s\n", receipt.message().c_str());
    }
    return;
  }
  bool rendered = false;
  Response answer = Answer(w, &rendered);
  w->responder.Send(std::move(*socket), w->clientAddress, w->url, std::move(answer));
  if (verbose && rendered) PrintTiming(w);
}

// Serves the connection the intake found. A failure that escapes the stages (see
// CatchRequestFailure) ends only this request: its connection is closed and the failure
// goes to the error log; the worker goes on with the next connection.
void ServeConnection(WorkerState* w, Arrival arrival) {
  std::unique_ptr<TCPSocket> socket = std::move(arrival.socket);
  RequestContext* ctx = &w->ctx;
  w->timerD.Start();
  socket->PeerAddress(w->clientAddress);
  ctx->clientAddressValue = socket->PeerAddressValue();
  w->url[0] = '\0';
  ++w->connectionsTaken;
  if (verbose) {
    fprintf(stderr, "Thread %2d: Count = %6d  s = %d\n", ctx->threadNumber,
            w->connectionsTaken, socket->Handle());
  }

  const Status served =
      CatchRequestFailure([&] { ServeRequest(w, &socket, arrival.received); });
  socket.reset();  // a connection not answered is closed here
  if (served.ok()) return;
  const char* failure = served.message().c_str();
  if (verbose) fprintf(stderr, "Thread %2d: Request failed - %s\n", ctx->threadNumber, failure);
  ctx->parts->errorLog->Report(ctx->threadNumber, __LINE__, SourceFileName(__FILE__), failure);
}

}  // namespace

void RequestWorker(Server* server, int threadNumber) {
  // On the heap: the worker's records are larger than the stack a thread is promised.
  auto w = std::make_unique<WorkerState>(server, threadNumber);
  if (verbose) fprintf(stderr, "Thread %2d: Started\n", threadNumber);
  std::unique_ptr<ConnectionIntake> intake = server->TakeIntake(threadNumber);
  server->SetThreadState(threadNumber, kThreadRunning);

  while (intake != nullptr && server->Running()) {
    Arrival next;
    if (!intake->Next(kAcceptWaitMs, w->receiveBuffer, kReceiveSize, &next)) continue;
    // The server is stopping: the connection is not served, only closed.
    if (!server->Running()) break;
    ServeConnection(w.get(), std::move(next));
  }

  if (verbose) fprintf(stderr, "Thread %2d: Ended\n", threadNumber);
  intake.reset();  // closes the worker's handle of the listening socket
  w.reset();
  server->SetThreadState(threadNumber, kThreadEnded);
}
