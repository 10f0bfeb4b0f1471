// RequestWaiter: holds accepted connections until their first bytes arrive, all of them in
// one epoll set watched by the accept loop's thread, so that a client that connects and sends
// nothing holds no worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

class TCPSocket;

// Waits for the request of many connections at once. A connection leaves when it becomes
// readable (its request, or its end of input, has arrived: it goes to the `ready` function
// given to Wait), when its wait is up (closed without an answer), or when it is the oldest
// of its address, or of all, and a newer one needs its place (closed without an answer).
// The set also watches one more handle, the listening socket, so one wait serves both.
// Used by one thread.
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

  // Creates the epoll set and adds `listenHandle` (-1: none) to it. Returns false when the
  // system refuses.
  bool Open(int listenHandle);
  // Takes over an accepted connection and watches it, making room first by closing the
  // oldest waiting connection of the same address, or of all, when a bound is reached.
  // A connection the set refuses is closed. Never throws.
  void Add(std::unique_ptr<TCPSocket> socket);
  // Waits at most `timeoutMs` (less when a connection's wait ends sooner) for input; hands
  // every connection that has input to `ready`, then closes those whose wait is up. Returns
  // 1 when the listening socket has a connection pending, 0 when not, -1 when the wait
  // failed (errno tells; EINTR for a signal).
  int Wait(int timeoutMs, const ReadyFunction& ready);
  // Connections waiting.
  int Waiting() const { return static_cast<int>(waiting_.size()); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry;
  using EntryList = std::list<Entry>;
  using AddressList = std::list<EntryList::iterator>;
  // One waiting connection: in waiting_ (arrival order, which is also deadline order) and in
  // its address's list of the same order. Its epoll events carry its address.
  struct Entry {
    std::unique_ptr<TCPSocket> socket;
    Clock::time_point deadline;
    uint32_t address;
    EntryList::iterator self;
    AddressList::iterator inAddressList;
  };

  void Remove(EntryList::iterator entry);
  void CloseOldestOf(uint32_t address);
  void ExpireDue(Clock::time_point now);

  const int waitMs_;
  const int perAddress_;
  const int total_;
  int pollHandle_ = -1;
  int listenMarker_ = 0;  // its address tags the listening socket's events
  EntryList waiting_;
  std::unordered_map<uint32_t, AddressList> byAddress_;
};
