// The request worker and SendGIF.

#include "server/RequestWorker.h"

#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "common/CopyText.h"
#include "common/Verbose.h"
#include "config/GIFStyle.h"
#include "config/ServerInfo.h"
#include "gr/GRImage.h"
#include "image/creatgif.h"
#include "net/HttpOutput.h"
#include "net/SocketGRIO.h"
#include "net/TCPSocket.h"
#include "request/Keywords.h"
#include "request/ReadRequest.h"
#include "request/RequestInfo.h"
#include "server/Connection.h"
#include "server/IntervalTimer.h"
#include "server/RequestContext.h"
#include "server/tallix.h"

namespace {

// Status of every response that carries an image, message images included.
constexpr int kStatusOK = 200;
// Text of a receive that gave up waiting for the client.
constexpr char kReceiveTimeoutText[] = "Recv() timed out";

// What one worker owns for its whole life and reuses for every request.
struct WorkerState {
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

bool IsLineEnd(char c) { return c == '\0' || c == '\n'; }
bool IsBlank(char c) { return !IsLineEnd(c) && std::isspace(static_cast<unsigned char>(c)); }

// Copies the second whitespace-separated word of text's first line into url (at most
// kUrlMax characters); empty when the line has fewer than two words.
void ExtractUrl(const char* text, char* url) {
  const char* p = text;
  for (int word = 1;; ++word) {
    while (IsBlank(*p)) ++p;
    const char* start = p;
    while (!IsLineEnd(*p) && !IsBlank(*p)) ++p;
    if (p == start) break;
    if (word == 2) {
      size_t length = static_cast<size_t>(p - start);
      CopyText(url, start, length < kUrlMax ? length : kUrlMax);
      return;
    }
  }
  url[0] = '\0';
}

// Closes and deletes the request's socket, never throwing.
void DropConnection(RequestContext* ctx) {
  if (ctx->socket == nullptr) return;
  ctx->socket->SetThrowOnError(0);
  delete ctx->socket;
  ctx->socket = nullptr;
}

// Takes what has already arrived without waiting; -1 (with errno EAGAIN or EWOULDBLOCK)
// when nothing has. A client usually sends its request with the connection, so the worker
// mostly finds it here and needs no wait.
int ReceiveArrived(TCPSocket* socket, char* buffer) {
  socket->SetThrowOnError(0);
  int n = socket->Recv(buffer, kReceiveSize, MSG_DONTWAIT);
  socket->SetThrowOnError(1);
  return n;
}

// The single receive: waits at most kReceiveWaitMs for the client to send, then takes what
// has arrived (up to kReceiveSize bytes) as the request text; input beyond it is dropped.
// Returns false (the connection closed, nothing logged) when nothing could be read.
// A connection that brought a request is corked for its response (CorkConnection); one that
// brought none is answered uncorked, so a client that has already gone away makes the
// answer's first sends fail at once instead of receiving the whole image into the cork.
bool ReceiveRequest(WorkerState* w) {
  TCPSocket* socket = w->ctx.socket;
  try {
    int n = ReceiveArrived(socket, w->receiveBuffer);
    if (n < 0 && socket->LastError() != EAGAIN && socket->LastError() != EWOULDBLOCK) {
      throw "Recv()";
    }
    if (n < 0) {
      int ready = socket->WaitReadable(kReceiveWaitMs);
      if (ready <= 0) throw ready == 0 ? kReceiveTimeoutText : "Recv()";
      n = socket->Recv(w->receiveBuffer, kReceiveSize, 0);
    }
    w->receiveBuffer[n > 0 ? n : 0] = '\0';
    // After the client's end of input (n == 0) nothing more can come to be dropped.
    if (n > 0) {
      CorkConnection(socket);
      DiscardPendingInput(socket);
    }
    UnescapeBars(w->receiveBuffer);
    return true;
  } catch (const char* text) {
    if (verbose) fprintf(stderr, "Cannot read from socket, Error - %s\n", text);
    DropConnection(&w->ctx);
    return false;
  }
}

void PrintTiming(WorkerState* w) {
  printf("T%2d %11s %10s D[%4d] P[%4d] G[%4d] S[%4d] F[%4d] C[%4d]\n", w->ctx.threadNumber,
         ModeName(w->style.mode), w->request.counterName, w->timerD.ElapsedMs(),
         w->timerP.ElapsedMs(), w->timerG.ElapsedMs(), w->timerS.ElapsedMs(),
         FrameTimer().ElapsedMs(), ComposeTimer().ElapsedMs());
}

// Serves the connection in w->ctx.socket from the receive to the close.
void ServeRequest(WorkerState* w) {
  RequestContext* ctx = &w->ctx;
  if (!ReceiveRequest(w)) return;

  w->record.requestText = w->receiveBuffer;
  w->record.message = w->message;
  w->record.request = &w->request;
  w->record.errorLog = ctx->errorLog;
  w->record.serverInfo = ctx->serverInfo;
  w->timerP.Start();
  int failed = ReadRequest(&w->record);
  w->timerP.Stop();

  ExtractUrl(w->receiveBuffer, w->url);
  ctx->url = w->url;
  if (failed) {
    SendGIF(ctx, CreateMessageGIF(w->message));
    return;
  }

  w->timerG.Start();
  if (!CreateGIFStyle(ctx)) return;  // answered and closed there
  w->timerG.Stop();

  w->timerS.Start();
  GRImage* image = RenderMode(ctx);
  w->timerS.Stop();
  w->timerD.Stop();
  SendGIF(ctx, image);
  if (verbose) PrintTiming(w);
}

// Serves one connection taken from the queue. A text (or any other exception) that escapes
// the stages ends only this request: its connection is closed and the failure goes to the
// error log; the worker goes on with the next connection.
void ServeConnection(WorkerState* w, TCPSocket* socket) {
  RequestContext* ctx = &w->ctx;
  w->timerD.Start();
  ctx->socket = socket;
  socket->PeerAddress(w->clientAddress);
  ctx->clientAddress = w->clientAddress;
  ctx->request = &w->request;
  ctx->style = &w->style;
  w->url[0] = '\0';
  ctx->url = w->url;
  ++w->connectionsTaken;
  if (verbose) {
    fprintf(stderr, "Thread %2d: Count = %6d  s = %d\n", ctx->threadNumber,
            w->connectionsTaken, socket->Handle());
  }

  const char* failure = nullptr;
  try {
    ServeRequest(w);
  } catch (const char* text) {
    failure = text;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure == nullptr) return;
  if (verbose) fprintf(stderr, "Thread %2d: Request failed - %s\n", ctx->threadNumber, failure);
  DropConnection(ctx);
  ctx->errorLog->Report(ctx->threadNumber, __LINE__, kServerModule, failure);
}

}  // namespace

void SendGIF(RequestContext* ctx, GRImage* image) {
  if (image != nullptr) {
    SendGIFHeader(ctx->socket);
    SocketGRIO sink(ctx->socket);
    try {
      image->WriteGIF(sink);
    } catch (const char* text) {
      if (verbose) fprintf(stderr, "SendGIF - Cannot send GIF, error = %s\n", text);
    }
    char address[kAddressTextSize];
    ctx->requestLog->Log(ctx->socket->PeerAddress(address), ctx->url, kStatusOK,
                         sink.ByteCount());
    delete image;
  }
  CloseAfterResponse(ctx->socket, lingeringCloser);
  ctx->socket = nullptr;
}

void RequestWorker(int threadNumber) {
  // On the heap: the worker's records are larger than the stack a thread is promised.
  WorkerState* w = new WorkerState();
  w->ctx.threadNumber = threadNumber;
  w->ctx.errorLog = &errorLog;
  w->ctx.requestLog = &requestLog;
  w->ctx.serverInfo = serverInfo;
  w->ctx.screen = &screenTable;
  w->ctx.url = w->url;
  w->ctx.clientAddress = w->clientAddress;
  w->ctx.socket = nullptr;
  w->ctx.request = &w->request;
  w->ctx.style = &w->style;
  if (verbose) fprintf(stderr, "Thread %2d: Started\n", threadNumber);
  threadStatus[threadNumber].store(kThreadRunning);

  for (;;) {
    TCPSocket* socket = requestQueue->Read();
    if (running.load() == 0) {
      // The server is stopping: the connection is not served, only closed.
      if (socket != nullptr) {
        socket->SetThrowOnError(0);
        delete socket;
      }
      break;
    }
    if (socket == nullptr) continue;
    ServeConnection(w, socket);
  }

  if (verbose) fprintf(stderr, "Thread %2d: Ended\n", threadNumber);
  delete w;
  threadStatus[threadNumber].store(kThreadEnded);
}
