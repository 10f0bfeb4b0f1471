// RequestQueue: the first-in-first-out queue that carries accepted connections from the
// accept loop to the request workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

class TCPSocket;

// A FIFO of connection pointers shared by one writer (the accept loop) and any number of
// readers (the workers). Each element is taken by exactly one reader. A null element is a
// wake-up call (shutdown writes one per thread). The queue never owns or deletes what it
// carries.
class RequestQueue {
 public:
  RequestQueue() = default;
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // Appends an element (null allowed) and wakes one waiting reader.
  void Write(TCPSocket* socket);
  // Takes the oldest element, waiting as long as it takes for one to arrive.
  TCPSocket* Read();
  // Takes the oldest element into *out and returns true, or returns false at once when the
  // queue is empty.
  bool TryRead(TCPSocket** out);
  // Elements waiting.
  size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<TCPSocket*> elements_;
};
