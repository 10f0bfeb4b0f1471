// LingeringCloser on an epoll set: one thread waits for the clients of every lingering
// connection at once and closes each when its client has closed or its time is up.

#include "server/LingeringCloser.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "net/TCPSocket.h"

namespace {

// Events taken from the set per wait.
constexpr int kEventBatch = 256;
// Bytes read per receive while dropping a client's input.
constexpr int kScrapSize = 1024;

Status StartFailure(const char* call, int error) {
  return Status::Error(std::string(call) + ": " + strerror(error));
}

}  // namespace

LingeringCloser::LingeringCloser(int lingerMs, int discardMax)
    : lingerMs_(lingerMs), discardMax_(discardMax) {}

LingeringCloser::~LingeringCloser() {
  Stop();
  if (pollHandle_ >= 0) close(pollHandle_);
  if (wakeHandle_ >= 0) close(wakeHandle_);
}

Status LingeringCloser::Start() {
  MutexLock lock(&mutex_);
  if (threadRunning_ || pollHandle_ >= 0) return StartFailure("Start()", EBUSY);  // once only
  pollHandle_ = epoll_create1(EPOLL_CLOEXEC);
  if (pollHandle_ < 0) return StartFailure("epoll_create()", errno);
  wakeHandle_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeHandle_ < 0) return StartFailure("eventfd()", errno);
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.ptr = nullptr;  // the one member of the set that is not a connection
  if (epoll_ctl(pollHandle_, EPOLL_CTL_ADD, wakeHandle_, &wake) != 0) {
    return StartFailure("epoll_ctl()", errno);
  }
  const int created = pthread_create(&thread_, nullptr, &LingeringCloser::RunThread, this);
  if (created != 0) return StartFailure("pthread_create()", created);
  threadRunning_ = true;
  accepting_ = true;
  return Status::OK();
}

bool LingeringCloser::Add(std::unique_ptr<TCPSocket>* socket) {
  Entry* entry = new (std::nothrow)
      Entry{nullptr, Clock::now() + std::chrono::milliseconds(lingerMs_), 0};
  if (entry == nullptr) return false;
  const int handle = (*socket)->Handle();
  // The entry owns the socket before the closing thread can see it in the epoll set.
  entry->socket = std::move(*socket);
  // Registered under the lock, so that Stop cannot come between the registration and the
  // entry's arrival, which would leave the socket owned by both sides.
  MutexLock lock(&mutex_);
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.ptr = entry;
  if (!accepting_ || epoll_ctl(pollHandle_, EPOLL_CTL_ADD, handle, &event) != 0) {
    *socket = std::move(entry->socket);
    delete entry;
    return false;
  }
  arrivals_.push_back(entry);
  ++lingering_;
  return true;
}

void LingeringCloser::Stop() {
  {
    MutexLock lock(&mutex_);
    accepting_ = false;
  }
  if (!threadRunning_) return;
  uint64_t one = 1;
  ssize_t ignored = write(wakeHandle_, &one, sizeof one);
  (void)ignored;
  pthread_join(thread_, nullptr);
  threadRunning_ = false;
}

int LingeringCloser::Lingering() const {
  MutexLock lock(&mutex_);
  return lingering_;
}

void* LingeringCloser::RunThread(void* closer) {
  static_cast<LingeringCloser*>(closer)->Run();
  return nullptr;
}

void LingeringCloser::Run() {
  for (;;) {
    WaitForEvents();
    TakeArrivals();
    if (stopping_) {
      CloseAll();
      return;
    }
    ExpireDue(Clock::now());
  }
}

// Moves the newly added entries behind the waiting ones (their deadlines are later, up to
// the moments between the workers' clocks) and reads the stop request.
void LingeringCloser::TakeArrivals() {
  MutexLock lock(&mutex_);
  waiting_.insert(waiting_.end(), arrivals_.begin(), arrivals_.end());
  arrivals_.clear();
  stopping_ = !accepting_;
}

// Waits until a client has sent or closed, Stop asks, or the earliest deadline has come.
// With nothing waiting yet it wakes after one linger time at the latest, so an entry that
// arrives during the wait is never looked at after its deadline by more than that wait.
void LingeringCloser::WaitForEvents() {
  int timeout = lingerMs_;
  if (!waiting_.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        waiting_.front()->deadline - Clock::now());
    // One more millisecond, so the wait does not end just before the deadline.
    timeout = left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
  }
  epoll_event events[kEventBatch];
  int n = epoll_wait(pollHandle_, events, kEventBatch, timeout);
  for (int i = 0; i < n; ++i) {
    Entry* entry = static_cast<Entry*>(events[i].data.ptr);
    if (entry == nullptr) {
      uint64_t count;
      ssize_t ignored = read(wakeHandle_, &count, sizeof count);
      (void)ignored;
      continue;
    }
    Drain(entry);
  }
}

// Drops what the client has sent; closes the connection at the client's end of input, on a
// failure, or once discardMax bytes have been dropped.
void LingeringCloser::Drain(Entry* entry) {
  if (entry->socket == nullptr) return;
  char scrap[kScrapSize];
  for (;;) {
    int n = entry->socket->Recv(scrap, sizeof scrap, MSG_DONTWAIT);
    if (n > 0) {
      entry->dropped += n;
      if (entry->dropped >= discardMax_) break;
      continue;
    }
    int error = entry->socket->LastError();
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return;  // the client is still there
    if (n < 0 && error == EINTR) continue;
    break;
  }
  CloseEntry(entry);
}

// Closing the handle also takes it out of the epoll set.
void LingeringCloser::CloseEntry(Entry* entry) {
  entry->socket.reset();
  MutexLock lock(&mutex_);
  --lingering_;
}

void LingeringCloser::ExpireDue(Clock::time_point now) {
  while (!waiting_.empty() && waiting_.front()->deadline <= now) {
    Entry* entry = waiting_.front();
    waiting_.pop_front();
    if (entry->socket != nullptr) CloseEntry(entry);
    delete entry;
  }
}

void LingeringCloser::CloseAll() {
  for (Entry* entry : waiting_) {
    if (entry->socket != nullptr) CloseEntry(entry);
    delete entry;
  }
  waiting_.clear();
}
