// CounterStore: the interface of the place where named hit counters live. The renderers and
// the reports see only this; the counter file (CounterFile) is one store, a store shared by
// several servers is another.
#pragma once

#include <cstdint>
#include <string>

#include "common/Status.h"

// One counter: its name, its count and the date it started.
struct CounterEntry {
  char name[24];       // at most 23 characters, upper case; never empty in a row in use
  int32_t count;
  char startDate[12];  // at most 11 characters ("Jul 09 2024"), "" until stamped
};
constexpr int kCounterNameMax = 23;
constexpr int kStartDateMax = 11;

// The counter that an empty name stands for, and that every loaded file gains.
constexpr const char kDefaultCounterName[] = "DEFAULT";

// What FindCounter does when the counter does not exist.
enum class CounterLookup {
  kFind,           // nothing: the answer is -1
  kCreate,         // creates it with count 0 and no start date
  kCreateStamped,  // creates it and stamps today's date as its start date
};

// What UpdateCounter does to the count.
enum class CounterUpdate {
  kNone,       // leaves it (still stamps an empty start date)
  kIncrement,  // adds one, never past INT32_MAX
  kPreset,     // sets it; a value above 0 also clears the start date
};

// The named hit counters. Every method is safe to call from any thread; an implementation
// does its own locking. A counter is known by its index, which stays valid for the life of
// the store; indexes run from 0 in the order the counters were created.
class CounterStore {
 public:
  virtual ~CounterStore() = default;

  // Index of the counter `name` ("" or null means DEFAULT), or -1 when it does not exist
  // (kFind) or cannot be created because the store holds MaxCounters() counters.
  virtual int FindCounter(const char* name, CounterLookup lookup) = 0;
  // Applies `update` to counter `index` after stamping an empty start date. Returns the
  // count after it, or -1 for an index not in use.
  virtual int UpdateCounter(int index, CounterUpdate update, int32_t presetValue) = 0;
  // Copies the counter's start date (stamping today's date first when empty) into out
  // (kStartDateMax + 1 bytes); false for an index not in use.
  virtual bool CounterStartDate(int index, char* out) = 0;
  // Copies counter `index` into *out; false when index is not in use. Walking indexes from
  // 0 until this fails lists every counter in creation order.
  virtual bool CounterAt(int index, CounterEntry* out) const = 0;
  // Counters in use.
  virtual int CounterCount() const = 0;
  // Most counters the store keeps.
  virtual int MaxCounters() const = 0;
  // Writes what changed since the last save to durable storage. Fails with the operator's
  // one-line message when it cannot. Saves are serialised by the store.
  virtual Status Save() = 0;
};
