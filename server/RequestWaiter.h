// RequestWaiter: holds accepted connections until their first bytes arrive, all of them in
// one epoll set watched by the main thread, so that a client that connects and sends nothing
// holds no worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

#include "common/Status.h"
#include "platform/Mutex.h"

class TCPSocket;

// Waits for the request of many connections at once. A connection leaves when it becomes
// readable (its request, or its end of input, has arrived: it goes to the `ready` function
// given to Wait), when its wait is up (closed without an answer), or when it is the oldest
// of its address, or of all, and a newer one needs its place (closed without an answer).
// Any thread may add connections (the workers add those they accepted before their input);
// one thread at a time waits.
class RequestWaiter {
 public:
  // Hands a connection whose input has arrived to the workers.
  using ReadyFunction = std::function<void(std::unique_ptr<TCPSocket>)>;

  // `waitMs`: how long a connection may stay silent; `perAddress` and `total`: most
  // connections waiting from one peer address and in all (each at least 1).
  RequestWaiter(int waitMs, int perAddress, int total);
  // Closes every connection still waiting.
  ~RequestWaiter();
  RequestWaiter(const RequestWaiter&) = delete;
  RequestWaiter& operator=(const RequestWaiter&) = delete;

  // Creates the epoll set, before any thread uses the waiter. A refusal of the system is
  // returned as "epoll_create(): <the system's text>".
  Status Open();
  // Takes over an accepted connection and watches it, making room first by closing the
  // oldest waiting connection of the same address, or of all, when a bound is reached.
  // A connection the set refuses, or one added after CloseAll, is closed.
  void Add(std::unique_ptr<TCPSocket> socket) EXCLUDES(mutex_);
  // Waits at most `timeoutMs` (less when a connection's wait ends sooner) for input; hands
  // every connection that has input to `ready` (outside the waiter's lock), then closes
  // those whose wait is up. Returns the connections handed on, or -1 as epoll_wait does,
  // with errno telling why (EINTR for a signal).
  int Wait(int timeoutMs, const ReadyFunction& ready) EXCLUDES(mutex_);
  // Closes every waiting connection, and from then on every connection added (the stop).
  void CloseAll() EXCLUDES(mutex_);
  // Connections waiting.
  int Waiting() const EXCLUDES(mutex_);

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry;
  using EntryList = std::list<Entry>;
  using AddressList = std::list<EntryList::iterator>;
  // One waiting connection: in waiting_ (arrival order, which is also deadline order), in
  // its address's list of the same order and in byKey_. Its epoll events carry its key, not
  // its address: an event taken from the set just before another thread closed the entry to
  // make room then finds no entry, where an address would point at freed memory.
  struct Entry {
    std::unique_ptr<TCPSocket> socket;
    Clock::time_point deadline;
    uint32_t address;
    uint64_t key;
    AddressList::iterator inAddressList;
  };

  int WaitLimit(int timeoutMs) const EXCLUDES(mutex_);
  void Remove(EntryList::iterator entry) REQUIRES(mutex_);
  void CloseOldestOf(uint32_t address) REQUIRES(mutex_);
  void ExpireDue(Clock::time_point now) REQUIRES(mutex_);

  const int waitMs_;
  const int perAddress_;
  const int total_;
  int pollHandle_ = -1;  // made by Open before the threads share the waiter
  mutable Mutex mutex_;
  bool closed_ GUARDED_BY(mutex_) = false;
  uint64_t nextKey_ GUARDED_BY(mutex_) = 1;
  EntryList waiting_ GUARDED_BY(mutex_);
  std::unordered_map<uint32_t, AddressList> byAddress_ GUARDED_BY(mutex_);
  std::unordered_map<uint64_t, EntryList::iterator> byKey_ GUARDED_BY(mutex_);
};
