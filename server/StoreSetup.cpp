// The counter-store choice at start-up and the hit journal at the stop.

#include "server/StoreSetup.h"

#include <cstdio>
#include <string>

#include "config/CounterFile.h"
#include "config/RepeatVisitTable.h"
#include "config/Settings.h"
#include "log/LogFile.h"
#include "store/HitJournal.h"
#include "store/RedisCounterStore.h"
#include "store/RedisVisitScreen.h"
#include "store/StoreUrl.h"

namespace {

// Source-module name of the store's entries in the error log.
constexpr char kStoreModule[] = "store";

std::unique_ptr<VisitScreen> MakeLocalScreen(const Settings& settings) {
  auto table = std::make_unique<RepeatVisitTable>();
  table->Init(settings.screenRecords, settings.screenMinutes);
  return table;
}

std::unique_ptr<RedisCounterStore> MakeRedisStore(const Settings& settings,
                                                  const StoreLocation& location,
                                                  ErrorLog* errors) {
  RedisStoreOptions options;
  options.location = location;
  options.keyPrefix = settings.storeKey;
  options.maxCounters = settings.maxCounters;
  options.link.connections = settings.threadCount + kStoreSpareConnections;
  // The notices come from whichever thread saw Redis go or come back; the error log takes
  // entries from any thread.
  options.notice = [errors](const std::string& message) {
    errors->Report(0, __LINE__, kStoreModule, message.c_str());
  };
  return std::make_unique<RedisCounterStore>(std::move(options));
}

// Copies the loaded counter file into an empty namespace; the console tells how many.
bool CopyCounterFile(const CounterFile& counterFile, RedisCounterStore* store) {
  int copied = 0;
  Status imported = store->ImportCounters(counterFile, &copied);
  if (!imported.ok()) {
    fprintf(stderr, "%s\n", imported.message().c_str());
    return false;
  }
  if (copied > 0) {
    printf("Copied %d counters from %s into the counter store %s\n", copied,
           counterFile.Path(), store->Link().Description().c_str());
  }
  return true;
}

// Hits a previous run could not apply. A journal that cannot be read or applied in full is
// kept (with what is left) and reported; the server starts all the same.
void ApplyHeldHits(const Settings& settings, RedisCounterStore* store, ErrorLog* errors) {
  Status applied = store->ApplyJournal(HitJournalPath(settings.counterFilePath));
  if (applied.ok()) return;
  fprintf(stderr, "%s\n", applied.message().c_str());
  errors->Report(0, __LINE__, kStoreModule, applied.message().c_str());
}

}  // namespace

bool SetUpCounterStore(const Settings& settings, CounterFile* counterFile, ErrorLog* errors,
                       ChosenStore* out) {
  StoreLocation location;
  Status parsed = ParseStoreUrl(settings.storeUrl, &location);
  if (!parsed.ok()) {
    fprintf(stderr, "%s\n", parsed.message().c_str());
    return false;
  }
  if (location.kind == StoreLocation::Kind::kFile) {
    out->screen = MakeLocalScreen(settings);
    return true;
  }
  std::unique_ptr<RedisCounterStore> store = MakeRedisStore(settings, location, errors);
  Status opened = store->Open();
  if (!opened.ok()) {
    fprintf(stderr, "%s\n", opened.message().c_str());
    return false;
  }
  if (!CopyCounterFile(*counterFile, store.get())) return false;
  ApplyHeldHits(settings, store.get(), errors);
  out->screen = std::make_unique<RedisVisitScreen>(&store->Link(), settings.storeKey,
                                                   settings.screenMinutes * kSecondsPerMinute);
  out->shared = std::move(store);
  return true;
}

Status SaveCounterValues(CounterFile* counterFile, RedisCounterStore* shared) {
  if (shared == nullptr) return counterFile->Save();
  Status saved = shared->Save();
  if (!saved.ok()) return saved;
  return counterFile->SaveCopyOf(*shared);
}

Status WriteHeldHits(const Settings& settings, RedisCounterStore* store) {
  return store->WriteJournal(HitJournalPath(settings.counterFilePath));
}
