// RequestWaiter on an epoll set shared with the listening socket.

#include "server/RequestWaiter.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "net/TCPSocket.h"

namespace {

// Events taken from the set per wait.
constexpr int kEventBatch = 256;

}  // namespace

RequestWaiter::RequestWaiter(int waitMs, int perAddress, int total)
    : waitMs_(waitMs),
      perAddress_(perAddress > 0 ? perAddress : 1),
      total_(total > 0 ? total : 1) {}

RequestWaiter::~RequestWaiter() {
  waiting_.clear();  // closes the sockets
  if (pollHandle_ >= 0) close(pollHandle_);
}

bool RequestWaiter::Open(int listenHandle) {
  if (pollHandle_ >= 0) return false;
  pollHandle_ = epoll_create1(EPOLL_CLOEXEC);
  if (pollHandle_ < 0) return false;
  if (listenHandle < 0) return true;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = &listenMarker_;
  return epoll_ctl(pollHandle_, EPOLL_CTL_ADD, listenHandle, &event) == 0;
}

// One-shot: a connection is reported once, when its input arrives, and is never taken out
// of the set by hand; closing its socket (at the worker, the closing thread or here) does
// that. So a request costs one epoll_ctl.
void RequestWaiter::Add(std::unique_ptr<TCPSocket> socket) {
  const uint32_t address = socket->PeerAddressValue();
  AddressList& sameAddress = byAddress_[address];
  if (static_cast<int>(sameAddress.size()) >= perAddress_) CloseOldestOf(address);
  if (static_cast<int>(waiting_.size()) >= total_) Remove(waiting_.begin());

  const int handle = socket->Handle();
  waiting_.push_back(
      Entry{std::move(socket), Clock::now() + std::chrono::milliseconds(waitMs_), address, {}, {}});
  Entry& entry = waiting_.back();
  entry.self = std::prev(waiting_.end());
  AddressList& list = byAddress_[address];  // the reference above may have been erased
  list.push_back(entry.self);
  entry.inAddressList = std::prev(list.end());

  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  event.data.ptr = &entry;
  if (epoll_ctl(pollHandle_, EPOLL_CTL_ADD, handle, &event) != 0) Remove(entry.self);
}

// Forgets the entry; its socket, when it still holds one, is closed.
void RequestWaiter::Remove(EntryList::iterator entry) {
  auto found = byAddress_.find(entry->address);
  found->second.erase(entry->inAddressList);
  if (found->second.empty()) byAddress_.erase(found);
  waiting_.erase(entry);
}

void RequestWaiter::CloseOldestOf(uint32_t address) { Remove(byAddress_[address].front()); }

int RequestWaiter::Wait(int timeoutMs, const ReadyFunction& ready) {
  if (!waiting_.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waiting_.front().deadline -
                                                                      Clock::now());
    // One more millisecond, so the wait does not end just before the deadline.
    const int untilDue = left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
    if (untilDue < timeoutMs) timeoutMs = untilDue;
  }
  epoll_event events[kEventBatch];
  const int n = epoll_wait(pollHandle_, events, kEventBatch, timeoutMs);
  if (n < 0) return -1;
  int listenerReady = 0;
  // Only entries that are handed on leave during the batch, so every event's entry is alive.
  for (int i = 0; i < n; ++i) {
    if (events[i].data.ptr == &listenMarker_) {
      listenerReady = 1;
      continue;
    }
    Entry* entry = static_cast<Entry*>(events[i].data.ptr);
    std::unique_ptr<TCPSocket> socket = std::move(entry->socket);
    Remove(entry->self);
    ready(std::move(socket));
  }
  ExpireDue(Clock::now());
  return listenerReady;
}

void RequestWaiter::ExpireDue(Clock::time_point now) {
  while (!waiting_.empty() && waiting_.front().deadline <= now) Remove(waiting_.begin());
}
