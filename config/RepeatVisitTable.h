// RepeatVisitTable: remembers recent visits (client address, counter) so that a client
// asking for the same counter again within the screening window is not counted twice.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "config/VisitScreen.h"

// One remembered visit. A slot whose clientAddress is 0 is free.
struct VisitRecord {
  uint32_t clientAddress;  // the client's IPv4 address as the accepted socket holds it
  int64_t lastVisit;       // seconds of the clock at the latest visit
  uint8_t counterNumber;   // low 8 bits of the counter's row index
};

constexpr int kSecondsPerMinute = 60;
// The table tells counters apart by the low 8 bits of their index.
constexpr int kScreenCounterMask = 0xFF;

// The server's one table of recent visits. Every call takes the global lock
// (server/GlobalLock.h), so a search, its refresh and the recording of a visit are one step.
// Counters whose row indexes differ by a multiple of 256 share their screening.
class RepeatVisitTable : public VisitScreen {
 public:
  RepeatVisitTable();
  RepeatVisitTable(const RepeatVisitTable&) = delete;
  RepeatVisitTable& operator=(const RepeatVisitTable&) = delete;

  // Replaces the clock (seconds) that visits are timed by; tests fix it. Default: time().
  void SetClock(time_t (*now)());
  // Allocates `capacity` free slots and sets the window to `minutes` minutes. Called once
  // before any thread asks. A capacity of 0 (or less) records nothing.
  void Init(int capacity, int minutes);
  // Returns 1 when the client asked for this counter within the window of its latest visit
  // (that visit's time moves to now), else 0 and records the visit.
  int IsRepeatVisit(uint32_t clientAddress, int counterNumber);
  // The screen of a request: the counter is known by the low 8 bits of its index.
  bool IsRepeatVisit(uint32_t clientAddress, int counterIndex, const char* counterName) override;
  // Frees every slot whose visit is older than the window.
  void PurgeExpired() override;

  // Slots in the table.
  int Capacity() const;
  // Slots handed out so far (slots 0 .. Used() - 1); never shrinks.
  int Used() const;
  // The window in seconds.
  int64_t WindowSeconds() const;
  // Copies slot `index` into *out; false when index is not below Used().
  bool SlotAt(int index, VisitRecord* out) const;

 private:
  int FindVisit(uint32_t clientAddress, uint8_t counterNumber) const;
  void RecordVisit(uint32_t clientAddress, uint8_t counterNumber, time_t now);
  int TakeFreeSlot();
  void FreeOldestSlot();

  std::vector<VisitRecord> slots_;
  int capacity_ = 0;
  int used_ = 0;
  int64_t windowSeconds_ = 0;
  time_t (*now_)();
};
