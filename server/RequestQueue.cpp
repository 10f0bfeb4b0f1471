// RequestQueue on a mutex and a condition variable.

#include "server/RequestQueue.h"

void RequestQueue::Write(TCPSocket* socket) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    elements_.push_back(socket);
  }
  // Notifying after the lock is released lets the woken reader take the mutex at once; each write
  // wakes one reader for its one element.
  arrived_.notify_one();
}

TCPSocket* RequestQueue::Read() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked again after every wake-up, so a spurious one, or another reader
  // taking the element first, puts this reader back to waiting.
  arrived_.wait(lock, [this] { return !elements_.empty(); });
  TCPSocket* socket = elements_.front();
  elements_.pop_front();
  return socket;
}

bool RequestQueue::TryRead(TCPSocket** out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (elements_.empty()) return false;
  *out = elements_.front();
  elements_.pop_front();
  return true;
}

size_t RequestQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return elements_.size();
}
