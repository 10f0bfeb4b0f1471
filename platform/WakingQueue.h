// WakingQueue: a first-in-first-out queue between threads whose readers sleep in epoll_wait,
// on the queue's wake handle together with other handles, rather than on the queue itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <utility>

#include "platform/Mutex.h"
#include "platform/WakeHandle.h"

// A FIFO shared by any number of writers and readers. Each element is taken by exactly one
// reader. Every Write signals the wake handle once; a reader that an epoll set wakes for the
// handle takes one call (TakeWake) and then reads. Readers also read without being woken, so
// there may be more calls pending than elements: a call that finds the queue empty is
// harmless. Elements are moved in and out, so the queue may carry owning pointers; an empty
// (null) element can serve as a wake-up call.
template <typename T>
class WakingQueue {
 public:
  WakingQueue() = default;
  WakingQueue(const WakingQueue&) = delete;
  WakingQueue& operator=(const WakingQueue&) = delete;

  // Creates the wake handle. Returns false when the system refuses (errno tells).
  bool Open() { return wake_.Open(); }
  // The handle an epoll set watches: readable while a wake call is pending.
  int Handle() const { return wake_.Handle(); }

  // Appends an element and signals the wake handle.
  void Write(T element) EXCLUDES(mutex_) {
    {
      MutexLock lock(&mutex_);
      elements_.push_back(std::move(element));
      size_.store(elements_.size(), std::memory_order_release);
    }
    wake_.Signal();
  }

  // Takes the oldest element into *out and returns true, or returns false at once when the
  // queue is empty. An empty queue is seen without taking the lock, so readers that look
  // often do not contend for it.
  bool TryRead(T* out) EXCLUDES(mutex_) {
    if (size_.load(std::memory_order_acquire) == 0) return false;
    MutexLock lock(&mutex_);
    if (elements_.empty()) return false;
    *out = std::move(elements_.front());
    elements_.pop_front();
    size_.store(elements_.size(), std::memory_order_release);
    return true;
  }

  // Takes one pending wake call; false when none is pending.
  bool TakeWake() { return wake_.Take(); }

  // Elements waiting.
  size_t Size() const { return size_.load(std::memory_order_acquire); }

 private:
  Mutex mutex_;
  std::deque<T> elements_ GUARDED_BY(mutex_);
  std::atomic<size_t> size_{0};  // elements_.size(), set under mutex_, read without it
  WakeHandle wake_;
};
