// ConnectionIntake: where one worker finds the connection it serves next. The workers take
// their connections themselves, each one at a time: one whose input the main thread saw
// arrive (the request queue) or one it accepts from the shared listening socket, so no
// thread hands them the connections that bring their request with them.
#pragma once

#include <memory>

#include "common/Status.h"
#include "platform/WakingQueue.h"
#include "server/AcceptPolicy.h"

class RequestWaiter;
class TCPSocket;

// Connections whose input has arrived, on their way from the main thread's RequestWaiter to
// the workers; an empty pointer wakes a worker for the stop.
using RequestQueue = WakingQueue<std::unique_ptr<TCPSocket>>;

// Longest a worker waits for the request of a connection it accepted before the request
// arrived, before it hands the connection to the waiter (microseconds). Most requests of
// clients that send theirs with the connection arrive within it.
inline constexpr int kArrivalWaitUs = 200;

// What a worker serves next: the connection and the outcome of its first receive (see
// ReceiveArrived, server/Connection.h), whose bytes are in the worker's buffer.
struct Arrival {
  std::unique_ptr<TCPSocket> socket;
  int received = -1;
};

// One worker's intake: its own handle of the listening socket and a small epoll set in
// which the worker sleeps when there is nothing to serve. The set holds that handle and the
// queue's wake handle, both exclusive: a new connection or a queued one wakes one sleeping
// worker, not all of them. It accepts as AcceptPending does, under the server's
// AcceptPolicy. Used by its worker's thread only.
class ConnectionIntake {
 public:
  // `queue` and `waiter` are shared by every worker and outlive the intake, as does the
  // policy's stop request.
  ConnectionIntake(RequestQueue* queue, RequestWaiter* waiter, AcceptPolicy policy);
  // Closes the epoll set and the intake's handle of the listening socket.
  ~ConnectionIntake();
  ConnectionIntake(const ConnectionIntake&) = delete;
  ConnectionIntake& operator=(const ConnectionIntake&) = delete;

  // Makes the intake's own handle of the (non-blocking) listening socket `listening` and the
  // epoll set. A refusal of the system is returned as "epoll_create(): <the system's text>",
  // the operator's name for setting up the intakes' epoll sets.
  Status Open(const TCPSocket& listening);

  // Finds the next connection to serve: a queued one first, else one it accepts whose
  // input has arrived (its first receive goes into `buffer`, at most `size` bytes). One
  // whose input has not arrived kArrivalWaitUs after the accept goes to the waiter, so no
  // worker waits for a silent client longer than that. When there is neither, sleeps at
  // most `waitMs` for one. Returns true with *next filled; false when there is none to
  // serve now (the sleep ended, a wake-up for the stop came, or a connection went to the
  // waiter): the caller looks for the stop and calls again. A failed listening socket is
  // dropped from the set; the intake then serves the queue only.
  bool Next(int waitMs, char* buffer, int size, Arrival* next);

 private:
  bool TakeQueued(char* buffer, int size, Arrival* next, bool* stopCall);
  bool AcceptArrived(char* buffer, int size, Arrival* next, bool* tryAgain);
  bool ArrivesSoon(const TCPSocket& client);
  void StopListening();
  void Sleep(int waitMs);

  RequestQueue* const queue_;
  RequestWaiter* const waiter_;
  const AcceptPolicy policy_;
  std::unique_ptr<TCPSocket> listener_;  // this worker's handle of the listening socket
  std::unique_ptr<TCPSocket> spare_;     // the object the next accept fills
  int pollHandle_ = -1;
};
