#include "net/ResponseBuffer.h"

#include <sys/socket.h>

#include <cerrno>

#include "net/TCPSocket.h"

ResponseBuffer::ResponseBuffer(size_t capacity, int sendWaitMs)
    : capacity_(capacity > 0 ? capacity : 1), sendWaitMs_(sendWaitMs) {
  held_.reserve(capacity_);
}

void ResponseBuffer::Begin(TCPSocket* socket) {
  socket_ = socket;
  held_.clear();
  sent_ = 0;
  failed_ = false;
  waited_ = false;
}

void ResponseBuffer::Append(const char* data, size_t length) {
  while (length > 0 && !failed_) {
    if (held_.size() == capacity_) SendHeld();
    size_t room = capacity_ - held_.size();
    size_t take = length < room ? length : room;
    held_.insert(held_.end(), data, data + take);
    data += take;
    length -= take;
  }
}

void ResponseBuffer::PutBYTE(int b) {
  const char byte = static_cast<char>(b & 0xFF);
  Append(&byte, 1);
}

void ResponseBuffer::PutWORD(int w) {
  const char bytes[2] = {static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)};
  Append(bytes, 2);
}

void ResponseBuffer::PutNUM(const unsigned char* data, int n) {
  if (n > 0) Append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
}

void ResponseBuffer::Finish() { SendHeld(); }

// Sends what is held, retrying short sends; a failure drops the rest of the response. The
// sends do not block: when the socket's buffer is full the sender waits for room, up to the
// send wait counted from the first time it was full.
//
// Every send says that more follows (MSG_MORE): a response always ends with the close or
// the shutdown of the write side, which sends the last bytes and the end of the stream in
// one segment instead of two (the bytes are the same; the client gets one packet less).
void ResponseBuffer::SendHeld() {
  size_t done = 0;
  while (done < held_.size() && !failed_ && socket_ != nullptr) {
    int n = socket_->Send(reinterpret_cast<const char*>(held_.data() + done),
                          static_cast<int>(held_.size() - done), MSG_DONTWAIT | MSG_MORE);
    if (n < 0 && (socket_->LastError() == EAGAIN || socket_->LastError() == EWOULDBLOCK)) {
      if (WaitUntilWritable()) continue;
    }
    if (n < 0 && socket_->LastError() == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    done += static_cast<size_t>(n);
    sent_ += static_cast<size_t>(n);
  }
  if (socket_ == nullptr) failed_ = true;
  held_.clear();
}

// Waits for room in the socket's buffer; false once the send wait is over.
bool ResponseBuffer::WaitUntilWritable() {
  if (!waited_) {
    waited_ = true;
    deadline_ = Clock::now() + std::chrono::milliseconds(sendWaitMs_);
  }
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return false;
    int ready = socket_->WaitWritable(static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (socket_->LastError() != EINTR) return false;
  }
}
