// RequestWaiter: holds accepted connections until their first bytes arrive, all of them in
// one epoll set watched by the main thread, so that a client that connects and sends nothing
// holds no worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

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

  // Creates the epoll set. Returns false when the system refuses (errno tells).
  bool Open();
  // Takes over an accepted connection and watches it, making room first by closing the
  // oldest waiting connection of the same address, or of all, when a bound is reached.
  // A connection the set refuses, or one added after CloseAll, is closed. Never throws.
  void Add(std::unique_ptr<TCPSocket> socket);
  // Waits at most `timeoutMs` (less when a connection's wait ends sooner) for input; hands
  // every connection that has input to `ready` (outside the waiter's lock), then closes
  // those whose wait is up. Returns the connections handed on, or -1 when the wait failed
  // (errno tells; EINTR for a signal).
  int Wait(int timeoutMs, const ReadyFunction& ready);
  // Closes every waiting connection, and from then on every connection added (the stop).
  void CloseAll();
  // Connections waiting.
  int Waiting() const;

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

  int WaitLimit(int timeoutMs) const;
  void Remove(EntryList::iterator entry);
  void CloseOldestOf(uint32_t address);
  void ExpireDue(Clock::time_point now);

  const int waitMs_;
  const int perAddress_;
  const int total_;
  int pollHandle_ = -1;
  mutable std::mutex mutex_;  // over everything below
  bool closed_ = false;
  uint64_t nextKey_ = 1;
  EntryList waiting_;
  std::unordered_map<uint32_t, AddressList> byAddress_;
  std::unordered_map<uint64_t, EntryList::iterator> byKey_;
};
