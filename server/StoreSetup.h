// StoreSetup: the start-up step that chooses where the counters live (STORE) and the
// repeat-visit screen that goes with it.
#pragma once

#include <memory>
#include <string>

#include "common/Status.h"

class CounterFile;
class ErrorLog;
class RedisCounterStore;
class VisitScreen;
struct Settings;

// What the start-up step sets up.
struct ChosenStore {
  std::unique_ptr<VisitScreen> screen;        // the repeat-visit screen requests use
  std::unique_ptr<RedisCounterStore> shared;  // the Redis store, or null for the counter file
};

// Connections to Redis beyond one per worker: the save thread's and one for the stop and
// the reports.
inline constexpr int kStoreSpareConnections = 2;

// Reads STORE. For the counter file it makes the in-memory repeat-visit table. For Redis it
// connects, copies the loaded `counterFile` into an empty namespace (and says so on the
// console), applies the hit journal beside the counter file, and hands out the store and
// the shared screen; the store's lost/back notices go to `errors`. The counter file must be
// loaded. Returns false after printing one line on standard error (a bad value, Redis
// unreachable); the caller ends start-up with status 1.
bool SetUpCounterStore(const Settings& settings, CounterFile* counterFile, ErrorLog* errors,
                       ChosenStore* out);

// Saves the counters: the counter file when it is the store in use; otherwise the shared
// store and then its counters to the counter file, a local snapshot for the operator that
// is never read back. Fails with the operator's message when it cannot.
Status SaveCounterValues(CounterFile* counterFile, RedisCounterStore* shared);

// Writes the hits the Redis store still holds to the journal beside the counter file.
// Fails with the operator's message.
Status WriteHeldHits(const Settings& settings, RedisCounterStore* store);
