// The save-counter thread.

#include "server/SaveCounterThread.h"

#include <cstdio>
#include <string>

#include "common/Verbose.h"
#include "config/Settings.h"
#include "config/VisitScreen.h"
#include "platform/ServerThread.h"
#include "server/Server.h"

namespace {

constexpr int kMsPerSecond = 1000;

// One pass: counters to disk (only when changed), both logs written out, old visits purged.
void SavePass(Server* server) {
  Status saved = server->SaveCounters();
  if (!saved.ok()) {
    fprintf(stderr, "%s\n", saved.message().c_str());
    server->RequestStop(kExitConfig);
  }
  server->Requests().Flush();
  server->Errors().Flush();
  server->Screen().PurgeExpired();  // each screen does its own locking
}

}  // namespace

void SaveCounterThread(Server* server, int slot) {
  if (verbose) fprintf(stderr, "Save Counter Thread %2d: Started\n", slot);
  server->SetThreadState(slot, kThreadRunning);
  int period = server->Config().flushSeconds;
  int countdown = 1;
  while (server->Running()) {
    SleepMs(kSaveTickSeconds * kMsPerSecond);
    countdown -= kSaveTickSeconds;
    if (countdown > 0) continue;
    countdown = period;
    SavePass(server);
  }
  if (verbose) fprintf(stderr, "Save Counter Thread %2d: Ended\n", slot);
  server->SetThreadState(slot, kThreadEnded);
}
