// The counter-store choice at start-up and the hit journal at the stop.

#include "server/StoreSetup.h"

#include <cstdio>
#include <string>

#include "config/RepeatVisitTable.h"
#include "config/ServerInfo.h"
#include "log/LogFile.h"
#include "store/HitJournal.h"
#include "store/RedisCounterStore.h"
#include "store/RedisVisitScreen.h"
#include "store/StoreUrl.h"

namespace {

// Source-module name of the store's entries in the error log.
constexpr char kStoreModule[] = "store";

std::unique_ptr<VisitScreen> MakeLocalScreen(const ServerInfo& info) {
  auto table = std::make_unique<RepeatVisitTable>();
  table->Init(info.ScreenRecords(), info.ScreenMinutes());
  return table;
}

std::unique_ptr<RedisCounterStore> MakeRedisStore(const ServerInfo& info,
                                                  const StoreLocation& location,
                                                  ErrorLog* errors) {
  RedisStoreOptions options;
  options.location = location;
  options.keyPrefix = info.StoreKey();
  options.maxCounters = info.MaxCounters();
  options.link.connections = info.ThreadCount() + kStoreSpareConnections;
  // The notices come from whichever thread saw Redis go or come back; the error log takes
  // entries from any thread.
  options.notice = [errors](const std::string& message) {
    errors->Report(0, __LINE__, kStoreModule, message.c_str());
  };
  return std::make_unique<RedisCounterStore>(std::move(options));
}

// Copies the loaded counter file into an empty namespace; the console tells how many.
bool CopyCounterFile(ServerInfo* info, RedisCounterStore* store) {
  std::string error;
  const int copied = store->ImportCounters(info->CounterFileStore(), &error);
  if (copied < 0) {
    fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  if (copied > 0) {
    printf("Copied %d counters from %s into the counter store %s\n", copied,
           info->CounterFile(), store->Link().Description().c_str());
  }
  return true;
}

// Hits a previous run could not apply. A journal that cannot be read or applied in full is
// kept (with what is left) and reported; the server starts all the same.
void ApplyHeldHits(const ServerInfo& info, RedisCounterStore* store, ErrorLog* errors) {
  std::string error;
  if (store->ApplyJournal(HitJournalPath(info.CounterFile()), &error)) return;
  fprintf(stderr, "%s\n", error.c_str());
  errors->Report(0, __LINE__, kStoreModule, error.c_str());
}

}  // namespace

bool SetUpCounterStore(ServerInfo* info, ErrorLog* errors, ChosenStore* out) {
  StoreLocation location;
  std::string error;
  if (!ParseStoreUrl(info->StoreUrl(), &location, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  if (location.kind == StoreLocation::Kind::kFile) {
    out->screen = MakeLocalScreen(*info);
    return true;
  }
  std::unique_ptr<RedisCounterStore> store = MakeRedisStore(*info, location, errors);
  if (!store->Open(&error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  if (!CopyCounterFile(info, store.get())) return false;
  ApplyHeldHits(*info, store.get(), errors);
  out->screen = std::make_unique<RedisVisitScreen>(&store->Link(), info->StoreKey(),
                                                   info->ScreenMinutes() * kSecondsPerMinute);
  out->shared = store.get();
  info->UseCounterStore(std::move(store));
  return true;
}

bool WriteHeldHits(const ServerInfo& info, RedisCounterStore* store) {
  std::string error;
  if (store->WriteJournal(HitJournalPath(info.CounterFile()), &error)) return true;
  fprintf(stderr, "%s\n", error.c_str());
  return false;
}
