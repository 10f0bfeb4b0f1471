/*
 * Every response is gathered in the worker's reused buffer, handed to the socket, logged with its
 * body bytes, then closed. The constructor builds both headers once, and SetNoCache rebuilds them.
 * Send detaches the buffer from the socket on every path that wrote, before the socket leaves.
 */
#include "server/Responder.h"

#include <cstdio>
#include <string>
#include <utility>

#include "common/Verbose.h"
#include "log/LogFile.h"
#include "net/TCPSocket.h"
#include "server/Connection.h"

Responder::Responder(RequestLog* log, LingeringCloser* closer, int sendWaitMs)
    : log_(log),
      closer_(closer),
      buffer_(kResponseBufferSize, sendWaitMs),
      gifHeader_(GIFHeader()),
      htmlHeader_(HTMLHeader()) {}

void Responder::SetNoCache(bool on) {
  noCache_ = on;
  // noCache_ is kept as well, because the 401 page is built per response.
  gifHeader_ = GIFHeader(on);
  htmlHeader_ = HTMLHeader(on);
}

size_t Responder::Send(std::unique_ptr<TCPSocket> socket, const char* clientAddress,
                       const char* url, Response response) {
  if (response.kind == Response::Kind::kNone) return 0;  // the socket closes with its owner
  buffer_.Begin(socket.get());
  size_t headerBytes = 0;
  switch (response.kind) {
    case Response::Kind::kImage: {
      buffer_.Append(gifHeader_.data(), gifHeader_.size());
      headerBytes = gifHeader_.size();
      if (!response.image->WriteGIF(buffer_).ok()) {  // no memory to encode it: no answer
        // The buffer lets go of the socket, which closes on return without a log line.
        buffer_.Begin(nullptr);
        return 0;
      }
      break;
    }
    case Response::Kind::kPage: {
      buffer_.Append(htmlHeader_.data(), htmlHeader_.size());
      headerBytes = htmlHeader_.size();
      buffer_.Append(response.text.data(), response.text.size());
      break;
    }
    case Response::Kind::kUnauthorized: {
      const std::string page = UnauthorizedResponse(response.text.c_str(), noCache_);
      buffer_.Append(page.data(), page.size());
      break;
    }
    case Response::Kind::kNone:
      break;
  }
  buffer_.Finish();
  if (buffer_.Failed()) PrintOperationError("Send response", "Send()");
  const size_t sent = buffer_.SentBytes();
  // With a 120-byte header, 1120 sent bytes log 1000; if the send stopped at 80 bytes, 0. For the
  // 401 page headerBytes stays 0, so every byte counts.
  const size_t bodyBytes = sent > headerBytes ? sent - headerBytes : 0;
  log_->Log(clientAddress, url, response.Status(), static_cast<int>(bodyBytes));
  // Detached before the close, so the buffer keeps no pointer to a socket that is gone.
  buffer_.Begin(nullptr);
  if (inputEnded_) {
    socket.reset();  // nothing more can arrive to be dropped: the close sends the end at once
  } else {
    CloseAfterResponse(std::move(socket), closer_);
  }
  return bodyBytes;
}
