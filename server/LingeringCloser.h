// LingeringCloser: lets connections go after their responses on a thread of its own, so that
// a worker is free for the next request as soon as its response is out.
#pragma once

#include <pthread.h>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "common/Status.h"
#include "platform/Mutex.h"

class TCPSocket;

// Ends connections whose response has been sent and whose write side is shut down: waits for
// each client to close its side (at most lingerMs), reading and dropping what the client
// still sends (at most discardMax bytes), then closes and deletes the socket. A client that
// keeps input unread at the close would otherwise get a reset, which can destroy the
// response before it has read it. One thread waits for all connections at once.
class LingeringCloser {
 public:
  LingeringCloser(int lingerMs, int discardMax);
  // Stops the thread (see Stop).
  ~LingeringCloser();
  LingeringCloser(const LingeringCloser&) = delete;
  LingeringCloser& operator=(const LingeringCloser&) = delete;

  // Starts the thread, once. Fails with the refused call and the system's text (e.g.
  // "eventfd(): Too many open files"); Add then reports every connection as not taken.
  Status Start() EXCLUDES(mutex_);
  // Takes over the socket (true; *socket is then empty) or leaves it with the caller (false:
  // not started, or stopped).
  bool Add(std::unique_ptr<TCPSocket>* socket) EXCLUDES(mutex_);
  // Closes every connection still lingering and ends the thread. Later Adds are refused.
  void Stop() EXCLUDES(mutex_);
  // Connections taken over and not yet closed.
  int Lingering() const EXCLUDES(mutex_);

 private:
  using Clock = std::chrono::steady_clock;

  // One connection waiting for its client; freed when its deadline comes up in `waiting_`,
  // whether it was closed early (socket null) or is closed then.
  struct Entry {
    std::unique_ptr<TCPSocket> socket;
    Clock::time_point deadline;
    int dropped;
  };

  static void* RunThread(void* closer);
  void Run() EXCLUDES(mutex_);
  void TakeArrivals() EXCLUDES(mutex_);
  void WaitForEvents() EXCLUDES(mutex_);
  void Drain(Entry* entry) EXCLUDES(mutex_);
  void CloseEntry(Entry* entry) EXCLUDES(mutex_);
  void ExpireDue(Clock::time_point now) EXCLUDES(mutex_);
  void CloseAll() EXCLUDES(mutex_);

  const int lingerMs_;
  const int discardMax_;
  // Made by Start (under the lock, before the thread runs and before Add may use them) and
  // fixed from then on, so the thread and Stop read them without the lock.
  int pollHandle_ = -1;  // the epoll set of the lingering connections
  int wakeHandle_ = -1;  // eventfd that cuts the thread's wait short for Stop
  // Started by Start; joined by Stop, which the owner calls from one thread. A thread
  // made by pthread_create, whose refusal is a returned error code.
  pthread_t thread_{};
  bool threadRunning_ = false;

  mutable Mutex mutex_;
  std::vector<Entry*> arrivals_ GUARDED_BY(mutex_);  // added since the thread last looked
  bool accepting_ GUARDED_BY(mutex_) = false;
  int lingering_ GUARDED_BY(mutex_) = 0;

  std::deque<Entry*> waiting_;  // the thread's own: entries in deadline order
  bool stopping_ = false;       // the thread's own copy of the stop request
};
