// RequestWaiter on one epoll set, its bookkeeping under one mutex.

#include "server/RequestWaiter.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "net/TCPSocket.h"

namespace {

// Events taken from the set per wait.
constexpr int kEventBatch = 256;

Status EpollFailure(int error) {
  return Status::Error(std::string("epoll_create(): ") + strerror(error));
}

}  // namespace

RequestWaiter::RequestWaiter(int waitMs, int perAddress, int total)
    : waitMs_(waitMs),
      perAddress_(perAddress > 0 ? perAddress : 1),
      total_(total > 0 ? total : 1) {}

RequestWaiter::~RequestWaiter() {
  CloseAll();
  if (pollHandle_ >= 0) close(pollHandle_);
}

Status RequestWaiter::Open() {
  if (pollHandle_ >= 0) return EpollFailure(EBUSY);  // opened once only
  pollHandle_ = epoll_create1(EPOLL_CLOEXEC);
  return pollHandle_ >= 0 ? Status::OK() : EpollFailure(errno);
}

// One-shot: a connection is reported once, when its input arrives, and is never taken out
// of the set by hand; closing its socket (at the worker, the closing thread or here) does
// that. So a waiting connection costs one epoll_ctl. The entry is complete before the set
// may report it, and the lock keeps the waiting thread from looking at it before then.
void RequestWaiter::Add(std::unique_ptr<TCPSocket> socket) {
  const uint32_t address = socket->PeerAddressValue();
  MutexLock lock(&mutex_);
  if (closed_) return;  // the socket is closed on the way out
  auto same = byAddress_.find(address);
  if (same != byAddress_.end() && static_cast<int>(same->second.size()) >= perAddress_) {
    CloseOldestOf(address);
  }
  if (static_cast<int>(waiting_.size()) >= total_) Remove(waiting_.begin());

  const int handle = socket->Handle();
  const uint64_t key = nextKey_++;
  waiting_.push_back(
      Entry{std::move(socket), Clock::now() + std::chrono::milliseconds(waitMs_), address, key,
            {}});
  const EntryList::iterator entry = std::prev(waiting_.end());
  AddressList& list = byAddress_[address];
  list.push_back(entry);
  entry->inAddressList = std::prev(list.end());
  byKey_.emplace(key, entry);

  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  event.data.u64 = key;
  if (epoll_ctl(pollHandle_, EPOLL_CTL_ADD, handle, &event) != 0) Remove(entry);
}

// Forgets the entry; its socket, when it still holds one, is closed.
void RequestWaiter::Remove(EntryList::iterator entry) {
  auto found = byAddress_.find(entry->address);
  found->second.erase(entry->inAddressList);
  if (found->second.empty()) byAddress_.erase(found);
  byKey_.erase(entry->key);
  waiting_.erase(entry);
}

void RequestWaiter::CloseOldestOf(uint32_t address) { Remove(byAddress_[address].front()); }

// The wait's timeout: `timeoutMs`, or less when the oldest connection's wait ends sooner.
// Connections added during the wait end theirs later than every one there now.
int RequestWaiter::WaitLimit(int timeoutMs) const {
  MutexLock lock(&mutex_);
  if (waiting_.empty()) return timeoutMs;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waiting_.front().deadline -
                                                                    Clock::now());
  // One more millisecond, so the wait does not end just before the deadline.
  const int untilDue = left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
  return untilDue < timeoutMs ? untilDue : timeoutMs;
}

int RequestWaiter::Wait(int timeoutMs, const ReadyFunction& ready) {
  epoll_event events[kEventBatch];
  const int n = epoll_wait(pollHandle_, events, kEventBatch, WaitLimit(timeoutMs));
  if (n < 0) return -1;
  std::unique_ptr<TCPSocket> arrived[kEventBatch];
  int handed = 0;
  {
    MutexLock lock(&mutex_);
    for (int i = 0; i < n; ++i) {
      auto found = byKey_.find(events[i].data.u64);
      if (found == byKey_.end()) continue;  // closed to make room since the set reported it
      arrived[handed++] = std::move(found->second->socket);
      Remove(found->second);
    }
    ExpireDue(Clock::now());
  }
  for (int i = 0; i < handed; ++i) ready(std::move(arrived[i]));
  return handed;
}

void RequestWaiter::ExpireDue(Clock::time_point now) {
  while (!waiting_.empty() && waiting_.front().deadline <= now) Remove(waiting_.begin());
}

void RequestWaiter::CloseAll() {
  MutexLock lock(&mutex_);
  closed_ = true;
  byKey_.clear();
  byAddress_.clear();
  waiting_.clear();  // closes the sockets
}

int RequestWaiter::Waiting() const {
  MutexLock lock(&mutex_);
  return static_cast<int>(waiting_.size());
}
