// The global lock: one process-wide recursive mutex.

#include "server/GlobalLock.h"

#include <mutex>

int useGlobalLock = 1;

namespace {

// Created on first use and never destroyed, so logs closed by destructors of other
// translation units at process exit can still take the lock, whatever the order of static
// destruction.
std::recursive_mutex& TheLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

}  // namespace

// useGlobalLock is deliberately not consulted: the shared data stays consistent only
// with the lock in force, so turning it off on the command line is only reported.
void LockGlobal() { TheLock().lock(); }

void UnlockGlobal() { TheLock().unlock(); }
