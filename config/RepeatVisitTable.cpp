#include "config/RepeatVisitTable.h"

#include "platform/GlobalLock.h"

namespace {

time_t SystemTime() { return time(nullptr); }

}  // namespace

RepeatVisitTable::RepeatVisitTable() : now_(SystemTime) {}

void RepeatVisitTable::SetClock(time_t (*now)()) {
  GlobalLockGuard lock;
  now_ = now;
}

void RepeatVisitTable::Init(int capacity, int minutes) {
  GlobalLockGuard lock;
  capacity_ = capacity > 0 ? capacity : 0;
  slots_.assign(capacity_, VisitRecord{0, 0, 0});
  used_ = 0;
  windowSeconds_ = static_cast<int64_t>(minutes) * kSecondsPerMinute;
}

bool RepeatVisitTable::IsRepeatVisit(uint32_t clientAddress, int counterIndex,
                                     const char* /*counterName*/) {
  return IsRepeatVisit(clientAddress, counterIndex & kScreenCounterMask) != 0;
}

int RepeatVisitTable::IsRepeatVisit(uint32_t clientAddress, int counterNumber) {
  const uint8_t counter = static_cast<uint8_t>(counterNumber & 0xFF);
  GlobalLockGuard lock;
  const time_t now = now_();
  int slot = FindVisit(clientAddress, counter);
  if (slot >= 0 && now < slots_[slot].lastVisit + windowSeconds_) {
    slots_[slot].lastVisit = now;
    return 1;
  }
  // An expired first match stays until the purge; the visit is recorded beside it.
  RecordVisit(clientAddress, counter, now);
  return 0;
}

// The first used slot holding this pair, expired or not; -1 when none.
int RepeatVisitTable::FindVisit(uint32_t clientAddress, uint8_t counterNumber) const {
  for (int i = 0; i < used_; ++i) {
    const VisitRecord& v = slots_[i];
    if (v.clientAddress != 0 && v.clientAddress == clientAddress &&
        v.counterNumber == counterNumber) {
      return i;
    }
  }
  return -1;
}

void RepeatVisitTable::RecordVisit(uint32_t clientAddress, uint8_t counterNumber, time_t now) {
  int slot = TakeFreeSlot();
  if (slot < 0) {
    PurgeExpired();
    slot = TakeFreeSlot();
  }
  if (slot < 0) {
    FreeOldestSlot();
    slot = TakeFreeSlot();
  }
  if (slot < 0) return;  // a table without slots records nothing
  slots_[slot] = VisitRecord{clientAddress, now, counterNumber};
}

// A free slot among those used so far, else the next unused one; -1 when the table is full.
int RepeatVisitTable::TakeFreeSlot() {
  for (int i = 0; i < used_; ++i) {
    if (slots_[i].clientAddress == 0) return i;
  }
  if (used_ < capacity_) return used_++;
  return -1;
}

// Frees the slot with the earliest visit (the lowest such slot on a tie).
void RepeatVisitTable::FreeOldestSlot() {
  int oldest = -1;
  for (int i = 0; i < used_; ++i) {
    if (oldest < 0 || slots_[i].lastVisit < slots_[oldest].lastVisit) oldest = i;
  }
  if (oldest >= 0) slots_[oldest].clientAddress = 0;
}

void RepeatVisitTable::PurgeExpired() {
  GlobalLockGuard lock;
  const time_t now = now_();
  for (int i = 0; i < used_; ++i) {
    if (slots_[i].lastVisit + windowSeconds_ < now) slots_[i].clientAddress = 0;
  }
}

int RepeatVisitTable::Capacity() const {
  GlobalLockGuard lock;
  return capacity_;
}

int RepeatVisitTable::Used() const {
  GlobalLockGuard lock;
  return used_;
}

int64_t RepeatVisitTable::WindowSeconds() const {
  GlobalLockGuard lock;
  return windowSeconds_;
}

bool RepeatVisitTable::SlotAt(int index, VisitRecord* out) const {
  GlobalLockGuard lock;
  if (index < 0 || index >= used_) return false;
  *out = slots_[index];
  return true;
}
