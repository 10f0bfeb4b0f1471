// BlockingQueue: a first-in-first-out queue between threads whose readers wait for elements.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

// A FIFO shared by any number of writers and readers. Each element is taken by exactly one
// reader. Elements are moved in and out, so the queue may carry owning pointers; an empty
// (null) element can serve as a wake-up call.
template <typename T>
class BlockingQueue {
 public:
  BlockingQueue() = default;
  BlockingQueue(const BlockingQueue&) = delete;
  BlockingQueue& operator=(const BlockingQueue&) = delete;

  // Appends an element and wakes one waiting reader.
  void Write(T element) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      elements_.push_back(std::move(element));
    }
    arrived_.notify_one();
  }

  // Takes the oldest element, waiting as long as it takes for one to arrive.
  T Read() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [this] { return !elements_.empty(); });
    T element = std::move(elements_.front());
    elements_.pop_front();
    return element;
  }

  // Takes the oldest element into *out and returns true, or returns false at once when the
  // queue is empty.
  bool TryRead(T* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (elements_.empty()) return false;
    *out = std::move(elements_.front());
    elements_.pop_front();
    return true;
  }

  // Elements waiting.
  size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return elements_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<T> elements_;
};
