// The global lock: one process-wide recursive mutex.

#include "platform/GlobalLock.h"

#include <mutex>

namespace {

// Created on first use and never destroyed, so logs closed by destructors of other
// translation units at process exit can still take the lock, whatever the order of static
// destruction.
std::recursive_mutex& TheLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

}  // namespace

void LockGlobal() { TheLock().lock(); }

void UnlockGlobal() { TheLock().unlock(); }
