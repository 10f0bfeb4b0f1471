// ResponseBuffer: gathers a response (header and body) and hands it to the connection in as
// few sends as its bounded buffer allows.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "gr/GRIO.h"

class TCPSocket;

// Bytes a response buffer holds before it sends what it has: every counter image and report
// fits, so those leave in one send; a larger image goes out in pieces of this size.
inline constexpr size_t kResponseBufferSize = 64 * 1024;

// Longest a response waits for a client that does not read, unless the owner says otherwise.
inline constexpr int kDefaultSendWaitMs = 10000;

// A GRIO that collects bytes for one connection at a time. One per worker, reused for every
// response, so its memory is allocated once. A failed send ends the response: later writes
// are dropped, and SentBytes() tells how much reached the socket. A send fails also when the
// client has not taken the response within the send wait after the socket's buffer first
// filled, so a client that never reads holds the sender for that long at most.
class ResponseBuffer : public GRIO {
 public:
  explicit ResponseBuffer(size_t capacity = kResponseBufferSize,
                          int sendWaitMs = kDefaultSendWaitMs);
  ResponseBuffer(const ResponseBuffer&) = delete;
  ResponseBuffer& operator=(const ResponseBuffer&) = delete;

  // Starts a response on `socket` (not owned), forgetting the previous response.
  void Begin(TCPSocket* socket);
  // Appends `length` bytes of text.
  void Append(const char* data, size_t length);
  void PutBYTE(int b) override;
  void PutWORD(int w) override;
  void PutNUM(const unsigned char* data, int n) override;
  // Nothing: the encoder flushes before its last byte, and the response is to leave whole.
  void Flush() override {}
  // Hands everything still held to the socket: the end of the response. The last bytes
  // may wait in the socket until the caller closes it or shuts down its write side, which
  // every response's end does next (they then leave together with the end of the stream).
  void Finish();

  // Bytes of this response the socket has taken.
  size_t SentBytes() const { return sent_; }
  // True when a send failed (the rest of the response was dropped).
  bool Failed() const { return failed_; }

 private:
  using Clock = std::chrono::steady_clock;

  void SendHeld();
  bool WaitUntilWritable();

  std::vector<unsigned char> held_;
  size_t capacity_;
  int sendWaitMs_;
  bool waited_ = false;        // the socket's buffer has been full in this response
  Clock::time_point deadline_;  // set when it first was
  TCPSocket* socket_ = nullptr;
  size_t sent_ = 0;
  bool failed_ = false;
};
