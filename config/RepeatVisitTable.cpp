#include "config/RepeatVisitTable.h"

#include <functional>

#include "common/CopyText.h"

namespace {

time_t SystemTime() { return time(nullptr); }

// The name a visit is kept under: DEFAULT for none, at most kCounterNameMax characters (the
// counter's name in the store, and the screen's key in Redis).
void ScreenName(const char* counterName, char (&out)[kCounterNameMax + 1]) {
  const bool none = counterName == nullptr || counterName[0] == '\0';
  CopyText(out, none ? kDefaultCounterName : counterName);
}

}  // namespace

size_t RepeatVisitTable::VisitKeyHash::operator()(const VisitKey& key) const {
  const size_t name = std::hash<std::string_view>()(key.counterName);
  return name ^ (std::hash<uint32_t>()(key.clientAddress) + 0x9e3779b97f4a7c15ULL +
                 (name << 6) + (name >> 2));
}

RepeatVisitTable::RepeatVisitTable() : now_(SystemTime) {}

void RepeatVisitTable::SetClock(time_t (*now)()) {
  MutexLock lock(&mutex_);
  now_ = now;
}

void RepeatVisitTable::Init(int capacity, int minutes) {
  MutexLock lock(&mutex_);
  visits_.clear();  // before the visits its keys view
  order_.clear();
  capacity_ = capacity > 0 ? static_cast<size_t>(capacity) : 0;
  windowSeconds_ = static_cast<int64_t>(minutes) * kSecondsPerMinute;
}

bool RepeatVisitTable::IsRepeatVisit(uint32_t clientAddress, int /*counterIndex*/,
                                     const char* counterName) {
  char name[kCounterNameMax + 1];
  ScreenName(counterName, name);
  MutexLock lock(&mutex_);
  // The clock is read under the lock, so the visit order is the order of the times.
  const int64_t now = now_();
  auto found = visits_.find(VisitKey{clientAddress, name});
  if (found == visits_.end()) {
    Record(clientAddress, name, now);
    return false;
  }
  Visit& visit = *found->second;
  const bool repeat = now < visit.lastVisit + windowSeconds_;
  visit.lastVisit = now;
  order_.splice(order_.end(), order_, found->second);  // the newest visit now
  return repeat;
}

// Adds a visit as the newest; a full table first forgets its expired visits, else its
// oldest one.
void RepeatVisitTable::Record(uint32_t clientAddress, const char* counterName, int64_t now) {
  if (capacity_ == 0) return;
  if (visits_.size() >= capacity_) ForgetExpired(now);
  if (visits_.size() >= capacity_) ForgetOldest();
  Visit& visit = order_.emplace_back();
  visit.clientAddress = clientAddress;
  CopyText(visit.counterName, counterName);
  visit.lastVisit = now;
  visits_.emplace(VisitKey{clientAddress, visit.counterName}, std::prev(order_.end()));
}

// The expired visits are the oldest ones, at the front of the order. (Should the system clock
// be set back, a visit may stand behind a later one and is forgotten a little later.)
void RepeatVisitTable::ForgetExpired(int64_t now) {
  while (!order_.empty() && order_.front().lastVisit + windowSeconds_ < now) ForgetOldest();
}

void RepeatVisitTable::ForgetOldest() {
  if (order_.empty()) return;
  const Visit& oldest = order_.front();
  visits_.erase(VisitKey{oldest.clientAddress, oldest.counterName});
  order_.pop_front();
}

void RepeatVisitTable::PurgeExpired() {
  MutexLock lock(&mutex_);
  ForgetExpired(now_());
}

int RepeatVisitTable::Capacity() const {
  MutexLock lock(&mutex_);
  return static_cast<int>(capacity_);
}

int RepeatVisitTable::Size() const {
  MutexLock lock(&mutex_);
  return static_cast<int>(visits_.size());
}

int64_t RepeatVisitTable::WindowSeconds() const {
  MutexLock lock(&mutex_);
  return windowSeconds_;
}

bool RepeatVisitTable::LastVisit(uint32_t clientAddress, const char* counterName,
                                 int64_t* time) const {
  char name[kCounterNameMax + 1];
  ScreenName(counterName, name);
  MutexLock lock(&mutex_);
  auto found = visits_.find(VisitKey{clientAddress, name});
  if (found == visits_.end()) return false;
  *time = found->second->lastVisit;
  return true;
}
