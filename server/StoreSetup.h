// StoreSetup: the start-up step that chooses where the counters live (STORE) and the
// repeat-visit screen that goes with it.
#pragma once

#include <memory>

class ErrorLog;
class RedisCounterStore;
class ServerInfo;
class VisitScreen;

// What the start-up step sets up. `shared` points into the ServerInfo, which owns the store.
struct ChosenStore {
  std::unique_ptr<VisitScreen> screen;  // the repeat-visit screen requests use
  RedisCounterStore* shared = nullptr;  // the Redis store, or null for the counter file
};

// Connections to Redis beyond one per worker: the save thread's and one for the stop and
// the reports.
inline constexpr int kStoreSpareConnections = 2;

// Reads STORE. For the counter file it makes the in-memory repeat-visit table. For Redis it
// connects, copies the loaded counter file into an empty namespace (and says so on the
// console), applies the hit journal beside the counter file, hands the store to `info` and
// makes the shared screen; the store's lost/back notices go to `errors`. The counter file
// must be loaded. Returns false after printing one line on standard error (a bad value,
// Redis unreachable); the caller ends start-up with status 1.
bool SetUpCounterStore(ServerInfo* info, ErrorLog* errors, ChosenStore* out);

// Writes the hits the Redis store still holds to the journal beside the counter file.
// False after printing the message on standard error.
bool WriteHeldHits(const ServerInfo& info, RedisCounterStore* store);
