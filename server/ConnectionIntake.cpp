// ConnectionIntake: the queue first, then the listening socket, then a sleep on both.

#include "server/ConnectionIntake.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net/TCPSocket.h"
#include "server/Connection.h"
#include "server/RequestWaiter.h"

namespace {

// Tags of the two handles in a worker's epoll set.
constexpr uint32_t kListenerTag = 1;
constexpr uint32_t kQueueTag = 2;

bool NothingArrived(int received, const TCPSocket& socket) {
  const int error = socket.LastError();
  return received < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR);
}

bool WatchExclusive(int pollHandle, int handle, uint32_t tag) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLEXCLUSIVE;
  event.data.u32 = tag;
  return epoll_ctl(pollHandle, EPOLL_CTL_ADD, handle, &event) == 0;
}

// A failed step of Open, with the system's error text.
Status SetUpFailure(int error) {
  return Status::Error(std::string("epoll_create(): ") + strerror(error));
}

}  // namespace

ConnectionIntake::ConnectionIntake(RequestQueue* queue, RequestWaiter* waiter,
                                   AcceptPolicy policy)
    : queue_(queue), waiter_(waiter), policy_(policy) {}

ConnectionIntake::~ConnectionIntake() {
  if (pollHandle_ >= 0) close(pollHandle_);
}

// The intake accepts through a TCPSocket object of its own, a duplicate of the listening
// handle: a TCPSocket records the outcome of its calls and is used by one thread at a time,
// and the duplicate shares the listening socket and its non-blocking mode.
Status ConnectionIntake::Open(const TCPSocket& listening) {
  if (pollHandle_ >= 0) return SetUpFailure(EBUSY);
  listener_ = std::make_unique<TCPSocket>();
  if (listener_->Handle() < 0) return SetUpFailure(listener_->LastError());
  if (dup2(listening.Handle(), listener_->Handle()) < 0) return SetUpFailure(errno);
  pollHandle_ = epoll_create1(EPOLL_CLOEXEC);
  if (pollHandle_ < 0) return SetUpFailure(errno);
  if (!WatchExclusive(pollHandle_, listener_->Handle(), kListenerTag) ||
      !WatchExclusive(pollHandle_, queue_->Handle(), kQueueTag)) {
    return SetUpFailure(errno);
  }
  return Status::OK();
}

bool ConnectionIntake::Next(int waitMs, char* buffer, int size, Arrival* next) {
  bool stopCall = false;
  if (TakeQueued(buffer, size, next, &stopCall)) return true;
  if (stopCall) return false;
  bool tryAgain = false;
  if (AcceptArrived(buffer, size, next, &tryAgain)) return true;
  if (!tryAgain) Sleep(waitMs);
  return false;
}

// A queued connection's input has arrived, so its first receive finds it. *stopCall tells
// that the element taken was the stop's wake-up.
bool ConnectionIntake::TakeQueued(char* buffer, int size, Arrival* next, bool* stopCall) {
  std::unique_ptr<TCPSocket> socket;
  if (!queue_->TryRead(&socket)) return false;
  if (socket == nullptr) {
    *stopCall = true;
    return false;
  }
  next->received = ReceiveArrived(socket.get(), buffer, size);
  next->socket = std::move(socket);
  return true;
}

// Accepts one connection (when one is pending) and receives what it has brought. *tryAgain
// tells that there may be more to do without sleeping: the connection went to the waiter,
// or a pending one could not be taken.
bool ConnectionIntake::AcceptArrived(char* buffer, int size, Arrival* next, bool* tryAgain) {
  if (listener_ == nullptr) return false;
  std::unique_ptr<TCPSocket> client;
  switch (AcceptPending(listener_.get(), &spare_, policy_)) {
    case AcceptOutcome::kAccepted:
      client = std::move(spare_);
      break;
    case AcceptOutcome::kNonePending:
      return false;
    case AcceptOutcome::kSkipped:
      *tryAgain = true;
      return false;
    case AcceptOutcome::kListenerFailed:
      StopListening();
      *tryAgain = true;
      return false;
  }
  int n = ReceiveArrived(client.get(), buffer, size);
  if (NothingArrived(n, *client) && ArrivesSoon(*client)) {
    n = ReceiveArrived(client.get(), buffer, size);
  }
  if (NothingArrived(n, *client)) {
    waiter_->Add(std::move(client));
    *tryAgain = true;
    return false;
  }
  next->received = n;
  next->socket = std::move(client);
  return true;
}

// A client sends its request right after the handshake, but the worker that the handshake
// woke is often quicker: the request is on its way. The worker waits for it a moment
// (kArrivalWaitUs) rather than handing the connection through the main thread's waiter,
// which would cost two more wake-ups; a silent client so holds a worker no longer than that.
// Returns true when the client's input (or its end) has arrived.
bool ConnectionIntake::ArrivesSoon(const TCPSocket& client) {
  pollfd watched{client.Handle(), POLLIN | POLLRDHUP, 0};
  const timespec wait{0, kArrivalWaitUs * 1000L};
  return ppoll(&watched, 1, &wait, nullptr) > 0;
}

void ConnectionIntake::StopListening() {
  epoll_ctl(pollHandle_, EPOLL_CTL_DEL, listener_->Handle(), nullptr);
  listener_.reset();
}

// Sleeps until a connection is pending, a queued one waits (a wake call, taken here) or the
// time is up.
void ConnectionIntake::Sleep(int waitMs) {
  epoll_event events[2];
  const int n = epoll_wait(pollHandle_, events, 2, waitMs);
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u32 == kQueueTag) queue_->TakeWake();
  }
}
