// Stop signals on POSIX.

#include "platform/Signals.h"

#include <pthread.h>

#include <atomic>

namespace {

std::atomic<int> stopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void OnStopSignal(int) { stopRequested.store(1); }

void StopSignals(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGINT);
  sigaddset(set, SIGTERM);
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait of the main thread returns early, so the stop is seen at once.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool StopRequested() { return stopRequested.load() != 0; }

void BlockStopSignals(sigset_t* saved) {
  sigset_t set;
  StopSignals(&set);
  pthread_sigmask(SIG_BLOCK, &set, saved);
}

void RestoreSignalMask(const sigset_t& saved) { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
