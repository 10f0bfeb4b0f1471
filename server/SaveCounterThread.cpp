// The save-counter thread.

#include "server/SaveCounterThread.h"

#include <cstdio>
#include <string>

#include "common/Verbose.h"
#include "config/VisitScreen.h"
#include "log/LogFile.h"
#include "platform/ServerThread.h"
#include "server/StopRequest.h"
#include "server/ThreadContext.h"

namespace {

constexpr int kMsPerSecond = 1000;

// One pass: counters to disk (only when changed), both logs written out, old visits purged.
void SavePass(SaveContext* context) {
  const Status saved = context->save();
  if (!saved.ok()) {
    fprintf(stderr, "%s\n", saved.message().c_str());
    context->stop->Request(kExitConfig);
  }
  context->requestLog->Flush();
  context->errorLog->Flush();
  context->screen->PurgeExpired();  // each screen does its own locking
}

}  // namespace

void SaveCounterThread(SaveContext* context) {
  const ThreadSlot& slot = context->slot;
  if (verbose) fprintf(stderr, "Save Counter Thread %2d: Started\n", slot.number);
  slot.Set(kThreadRunning);
  int period = context->flushSeconds;
  int countdown = 1;
  while (slot.Running()) {
    SleepMs(kSaveTickSeconds * kMsPerSecond);
    countdown -= kSaveTickSeconds;
    if (countdown > 0) continue;
    countdown = period;
    SavePass(context);
  }
  if (verbose) fprintf(stderr, "Save Counter Thread %2d: Ended\n", slot.number);
  slot.Set(kThreadEnded);
}
