// RequestPipeline: one request from the connection to the close. Serve and RunStages call
// the stages in the order they run; each stage follows them below, in that order.

#include "server/RequestPipeline.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/CopyText.h"
#include "common/Verbose.h"
#include "config/Settings.h"
#include "config/StyleTable.h"
#include "image/Authorization.h"
#include "image/Modes.h"
#include "image/ServerParts.h"
#include "image/creatgif.h"
#include "request/Keywords.h"
#include "request/ReadRequest.h"
#include "request/TrustedProxies.h"
#include "server/Connection.h"

namespace {

// Text of a receive that gave up waiting for the client.
constexpr char kReceiveTimeoutText[] = "Recv() timed out";

}  // namespace

RequestPipeline::RequestPipeline(int threadNumber, const ServerParts* parts, RequestLog* log,
                                 LingeringCloser* closer)
    : parts_(*parts), responder_(log, closer, kReceiveWaitMs) {
  ctx_.threadNumber = threadNumber;
  ctx_.url = url_;
  ctx_.clientAddress = clientAddress_;
  ctx_.clientAddressValue = 0;
  ctx_.request = &request_;
  ctx_.style = &style_;
  ctx_.digitSet = nullptr;
  ctx_.parts = parts;
  responder_.SetNoCache(parts->settings->noCache != 0);
}

// A connection not answered is closed when `socket` goes, also when a stage throws.
void RequestPipeline::Serve(Arrival arrival) {
  std::unique_ptr<TCPSocket> socket = std::move(arrival.socket);
  Begin(*socket);
  RunStages(&socket, arrival.received);
}

// The stages in order. A stage that settles the answer early (a rejected request, a style
// that cannot be built, a refused login) passes it straight to Respond. The visitor is
// named for a rejected request too, since the request-log line names it.
void RequestPipeline::RunStages(std::unique_ptr<TCPSocket>* socket, int received) {
  if (!Receive(socket->get(), received)) return;
  Response answer;
  const bool read = Read(&answer);
  NameVisitor();
  bool rendered = false;
  if (read && BuildStyle(&answer)) {
    const ModeRow& mode = ModeOf(style_.mode);
    timerS_.Start();
    if (Authorize(mode, &answer)) answer = Render(mode);
    timerS_.Stop();
    timerD_.Stop();
    rendered = true;
  }
  Respond(std::move(*socket), std::move(answer));
  if (verbose && rendered) PrintTiming();
}

// Before the stages: the connecting address and the worker's verbose count line.
void RequestPipeline::Begin(const TCPSocket& socket) {
  timerD_.Start();
  socket.PeerAddress(clientAddress_);
  ctx_.clientAddressValue = socket.PeerAddressValue();
  url_[0] = '\0';
  ++connectionsTaken_;
  if (verbose) {
    fprintf(stderr, "Thread %2d: Count = %6d  s = %d\n", ctx_.threadNumber, connectionsTaken_,
            socket.Handle());
  }
}

// Receive: `received` is the outcome of the connection's first receive, which took what had
// arrived (up to kReceiveSize bytes, in receiveBuffer_) without waiting. In the rare case
// that nothing had, it waits at most kReceiveWaitMs for the client to send and receives
// then. What arrived is the request text; input beyond it is dropped. False (the connection
// is closed, nothing logged) when nothing could be read: "Recv()", or kReceiveTimeoutText
// when the client stayed silent, says the verbose line.
bool RequestPipeline::Receive(TCPSocket* socket, int received) {
  const char* failure = nullptr;
  int n = received;
  if (n < 0 && socket->LastError() != EAGAIN && socket->LastError() != EWOULDBLOCK) {
    failure = "Recv()";
  } else if (n < 0) {
    const int ready = socket->WaitReadable(kReceiveWaitMs);
    if (ready <= 0) {
      failure = ready == 0 ? kReceiveTimeoutText : "Recv()";
    } else {
      n = socket->Recv(receiveBuffer_, kReceiveSize, 0);
      if (n < 0) failure = "Recv()";
    }
  }
  if (failure != nullptr) {
    if (verbose) fprintf(stderr, "Cannot read from socket, Error - %s\n", failure);
    return false;
  }
  receiveBuffer_[n] = '\0';
  // After the client's end of input (n == 0) nothing more can come to be dropped, and a
  // receive that did not fill the buffer took everything there was. A request that ends
  // with its empty line, with nothing beyond it, is whole: the client sends no more, and
  // its connection closes at once after the response.
  const int dropped = n == kReceiveSize ? DiscardPendingInput(socket) : 0;
  const bool whole = n == 0 || (dropped == 0 && EndsWithEmptyLine(receiveBuffer_, n));
  responder_.SetInputEnded(whole);
  return true;
}

// Read: ReadRequest (and ParseURL on its target) into request_; the target it served goes
// to the request log. False with the message image of the reader's text for a rejected
// request.
bool RequestPipeline::Read(Response* answer) {
  record_.requestText = receiveBuffer_;
  record_.message = message_;
  record_.request = &request_;
  record_.urlParameters = parts_.settings->urlParameters != 0;
  record_.styles = parts_.styles;
  timerP_.Start();
  const bool answerable = ReadRequest(&record_);
  timerP_.Stop();
  CopyText(url_, record_.target, kUrlMax);
  if (answerable) return true;
  *answer = Response::Image(CreateMessageGIF(message_));
  return false;
}

// Name the visitor: when the connection comes from a trusted proxy (PROXY) that names the
// visitor in X-Forwarded-For, the visitor's address takes the connecting one's place for
// screening and for the request log.
void RequestPipeline::NameVisitor() {
  static_assert(kIPv4TextSize <= kAddressTextSize);
  const std::vector<AddressRange>& proxies = parts_.settings->proxies;
  if (proxies.empty()) return;
  uint32_t visitor;
  if (!ResolveVisitor(ntohl(ctx_.clientAddressValue), request_.forwardedFor, proxies, &visitor)) {
    return;
  }
  ctx_.clientAddressValue = htonl(visitor);
  FormatIPv4(visitor, clientAddress_);
}

// Build the style: the configured style with the URL's values over it and its digit set.
// False with the answer (a message image) when it cannot be built; a style's failure comes
// before any login is asked for.
bool RequestPipeline::BuildStyle(Response* answer) {
  timerG_.Start();
  if (!CreateGIFStyle(&ctx_, answer)) return false;
  timerG_.Stop();
  return true;
}

// Authorize: the guards of the mode's row (image/Authorization.h). False with the 401 page
// of the realm whose login the request lacks.
bool RequestPipeline::Authorize(const ModeRow& mode, Response* answer) {
  const char* realm = RefusedRealm(mode, &ctx_);
  if (realm == nullptr) return true;
  *answer = Response::Unauthorized(realm);
  return false;
}

// Render: the renderer of the mode's row.
Response RequestPipeline::Render(const ModeRow& mode) { return mode.render(&ctx_); }

// Respond: the one response path: the answer is sent, logged and its connection closed.
void RequestPipeline::Respond(std::unique_ptr<TCPSocket> socket, Response answer) {
  responder_.Send(std::move(socket), clientAddress_, url_, std::move(answer));
}

// The verbose timing line of a request whose mode was reached.
void RequestPipeline::PrintTiming() {
  printf("T%2d %11s %10s D[%4d] P[%4d] G[%4d] S[%4d] F[%4d] C[%4d]\n", ctx_.threadNumber,
         ModeName(style_.mode), request_.counterName, timerD_.ElapsedMs(), timerP_.ElapsedMs(),
         timerG_.ElapsedMs(), timerS_.ElapsedMs(), FrameTimer().ElapsedMs(),
         ComposeTimer().ElapsedMs());
}
