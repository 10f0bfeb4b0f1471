// The save-counter thread.

#include "server/SaveCounterThread.h"

#include <cstdio>

#include "common/Verbose.h"
#include "config/ServerInfo.h"
#include "server/GlobalLock.h"
#include "server/ServerThread.h"
#include "server/tallix.h"

namespace {

constexpr int kMsPerSecond = 1000;

// One pass: counters to disk (only when changed), both logs written out, old visits purged.
void SavePass() {
  std::string saveError;
  if (!serverInfo->SaveCounterValues(&saveError)) {
    fputs(saveError.c_str(), stderr);
    exit(kExitConfig);
  }
  requestLog.Flush();
  errorLog.Flush();
  GlobalLockGuard lock;
  screenTable.PurgeExpired();
}

}  // namespace

void SaveCounterThread(int index) {
  if (verbose) fprintf(stderr, "Save Counter Thread %2d: Started\n", index);
  threadStatus[index].store(kThreadRunning);
  int period = serverInfo->FlushSeconds();
  int countdown = 1;
  while (running.load() != 0) {
    SleepMs(kSaveTickSeconds * kMsPerSecond);
    countdown -= kSaveTickSeconds;
    if (countdown > 0) continue;
    countdown = period;
    SavePass();
  }
  if (verbose) fprintf(stderr, "Save Counter Thread %2d: Ended\n", index);
  threadStatus[index].store(kThreadEnded);
}
