// RedisCounterStore: the counter store shared by several servers through one Redis.
#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/CounterStore.h"
#include "platform/Mutex.h"
#include "store/HitJournal.h"
#include "store/RedisLink.h"
#include "store/StoreUrl.h"

// How a RedisCounterStore is set up.
struct RedisStoreOptions {
  StoreLocation location;            // a redis:// location
  std::string keyPrefix = "tallix";  // STOREKEY
  int maxCounters = 10;              // MAXCNTRS, for the whole store
  RedisLinkOptions link;
  StoreNotice notice;                // lost/back lines for the error log
  time_t (*now)() = nullptr;         // the clock that stamps start dates; null: time()
};

// Counters kept in Redis: every hit is one atomic script there, so the servers sharing the
// store see one count. Each server keeps a copy of the counters it has seen; while Redis
// cannot be reached it answers from that copy plus the hits it holds, and applies the held
// hits when Redis is back (or writes them to the journal at a stop). Never takes the global
// lock; its own lock is never held while it talks to Redis.
class RedisCounterStore : public CounterStore {
 public:
  explicit RedisCounterStore(RedisStoreOptions options);
  ~RedisCounterStore() override;
  RedisCounterStore(const RedisCounterStore&) = delete;
  RedisCounterStore& operator=(const RedisCounterStore&) = delete;

  // Connects, loads the scripts and reads the counters. Fails with the operator's one-line
  // message when Redis cannot be reached.
  Status Open() EXCLUDES(mutex_);
  // Copies every counter of `from` (counts and dates, in order) when the store's namespace
  // is empty, and sets *copied to the number copied (0 when the namespace already had
  // counters). Fails with a message when Redis cannot be reached.
  Status ImportCounters(const CounterStore& from, int* copied) EXCLUDES(mutex_);
  // Reads the journal at `path` and applies its held hits (creating counters it names that
  // do not exist, within MAXCNTRS). The journal is removed when all were applied and
  // rewritten with the rest otherwise. Fails with a message when it cannot be read or not
  // everything could be applied.
  Status ApplyJournal(const std::string& path) EXCLUDES(mutex_, flushMutex_);
  // Writes the hits still held to the journal at `path` (removing it when none are held).
  Status WriteJournal(const std::string& path) EXCLUDES(mutex_, flushMutex_);
  // Hits held for Redis, over all counters.
  int64_t HeldHitCount() const EXCLUDES(mutex_);
  // The connections, which the shared visit screen uses too.
  RedisLink& Link() { return link_; }
  const std::string& KeyPrefix() const { return options_.keyPrefix; }

  // CounterStore. FindCounter and UpdateCounter each make one round trip to Redis;
  // CounterAt(0) and CounterCount read the whole list, later indexes come from that copy.
  int FindCounter(const char* name, CounterLookup lookup) override EXCLUDES(mutex_);
  int UpdateCounter(int index, CounterUpdate update, int32_t presetValue) override
      EXCLUDES(mutex_, flushMutex_);
  bool CounterStartDate(int index, char* out) override EXCLUDES(mutex_);
  bool CounterAt(int index, CounterEntry* out) const override EXCLUDES(mutex_);
  int CounterCount() const override EXCLUDES(mutex_);
  int MaxCounters() const override;
  // Applies the held hits when Redis can be reached; the counter file is not this store's.
  Status Save() override EXCLUDES(mutex_, flushMutex_);

 private:
  struct Row {
    std::string name;   // "" for an index not yet read from Redis
    int32_t count = 0;  // as Redis last answered
    std::string startDate;
    HeldHits held;
  };

  std::string Today() const;
  bool RefreshAll() const EXCLUDES(mutex_);
  int RememberRow(int index, const std::string& name) EXCLUDES(mutex_);
  bool NameAt(int index, std::string* name) const EXCLUDES(mutex_);
  int32_t ShownCount(const Row& row) const REQUIRES(mutex_);
  int HoldUpdate(int index, CounterUpdate update, int32_t presetValue) EXCLUDES(mutex_);
  bool ApplyReply(int index, const RedisReply& reply, int* count) EXCLUDES(mutex_);
  bool FlushHeld() EXCLUDES(mutex_, flushMutex_);
  bool FlushHeldRows() REQUIRES(flushMutex_) EXCLUDES(mutex_);
  bool FlushRow(int index) REQUIRES(flushMutex_) EXCLUDES(mutex_);

  // Set by the constructor and read-only after it (the link locks for itself).
  RedisStoreOptions options_;
  mutable RedisLink link_;
  std::string namesKey_;
  std::string counterPrefix_;

  // One flush of held hits at a time; taken before mutex_, and held while Redis is asked.
  Mutex flushMutex_;
  // The copy of the counters; never held while Redis is asked.
  mutable Mutex mutex_ ACQUIRED_AFTER(flushMutex_);
  mutable std::vector<Row> rows_ GUARDED_BY(mutex_);
  mutable std::unordered_map<std::string, int> byName_ GUARDED_BY(mutex_);
  // Journal entries that found no counter (the store was full).
  std::vector<HeldCounter> unplaced_ GUARDED_BY(mutex_);
  std::atomic<bool> holding_{false};  // some row holds something
};
