// RepeatVisitTable: remembers recent visits (visitor address, counter name) so that a
// visitor asking for the same counter again within the screening window is not counted twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <list>
#include <string_view>
#include <unordered_map>

#include "config/CounterStore.h"
#include "config/VisitScreen.h"
#include "platform/Mutex.h"

constexpr int kSecondsPerMinute = 60;

// The screen of a server that keeps its counters in its own memory. A visit is known by the
// visitor's address and the counter's name, as the screen shared through Redis knows it
// (RedisVisitScreen), so no two counters share their screening. A hash map finds a visit and
// a list holds the visits in the order of their latest visit, oldest first, so a full table
// forgets the oldest visit without a search: every call costs the same at any size. The
// table has a lock of its own, held for each whole call.
class RepeatVisitTable : public VisitScreen {
 public:
  RepeatVisitTable();
  RepeatVisitTable(const RepeatVisitTable&) = delete;
  RepeatVisitTable& operator=(const RepeatVisitTable&) = delete;

  // Replaces the clock (seconds) that visits are timed by; tests fix it. Default: time().
  void SetClock(time_t (*now)()) EXCLUDES(mutex_);
  // Forgets every visit, holds at most `capacity` visits from now on and sets the window to
  // `minutes` minutes. A capacity of 0 (or less) records nothing.
  void Init(int capacity, int minutes) EXCLUDES(mutex_);
  // True when the visitor asked for the counter `counterName` ("" or null: DEFAULT; cut to
  // kCounterNameMax characters, as the store keeps it) within the window of its latest
  // visit; false otherwise. Either way the latest visit's time moves to now. The index is not
  // used: the name tells the counters apart.
  bool IsRepeatVisit(uint32_t clientAddress, int counterIndex, const char* counterName) override
      EXCLUDES(mutex_);
  // Forgets every visit older than the window.
  void PurgeExpired() override EXCLUDES(mutex_);

  // Most visits the table holds.
  int Capacity() const EXCLUDES(mutex_);
  // Visits it holds now.
  int Size() const EXCLUDES(mutex_);
  // The window in seconds.
  int64_t WindowSeconds() const EXCLUDES(mutex_);
  // Copies the time of the visitor's latest visit to the counter into *time; false when the
  // table holds no such visit.
  bool LastVisit(uint32_t clientAddress, const char* counterName, int64_t* time) const
      EXCLUDES(mutex_);

 private:
  // One remembered visit: a node of the visit order, which the map's key views.
  struct Visit {
    uint32_t clientAddress;  // as the accepted socket holds it
    char counterName[kCounterNameMax + 1];
    int64_t lastVisit;  // seconds of the clock at the latest visit
  };
  using VisitOrder = std::list<Visit>;  // oldest latest visit first
  struct VisitKey {
    uint32_t clientAddress;
    std::string_view counterName;  // the name in a Visit, or in the caller's buffer to look up
    bool operator==(const VisitKey&) const = default;
  };
  struct VisitKeyHash {
    size_t operator()(const VisitKey& key) const;
  };

  void Record(uint32_t clientAddress, const char* counterName, int64_t now) REQUIRES(mutex_);
  void ForgetExpired(int64_t now) REQUIRES(mutex_);
  void ForgetOldest() REQUIRES(mutex_);

  mutable Mutex mutex_;
  VisitOrder order_ GUARDED_BY(mutex_);
  std::unordered_map<VisitKey, VisitOrder::iterator, VisitKeyHash> visits_ GUARDED_BY(mutex_);
  size_t capacity_ GUARDED_BY(mutex_) = 0;
  int64_t windowSeconds_ GUARDED_BY(mutex_) = 0;
  time_t (*now_)() GUARDED_BY(mutex_);
};
