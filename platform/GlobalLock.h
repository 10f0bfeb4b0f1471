// The global lock: a process-wide re-entrant mutex around the data that threads share and
// that has no lock of its own (the digit-set cache and the styles' digit-set pointers). The
// counter file, the visit screens, the queues and the logs have Mutexes of their own.
#pragma once

// Takes the lock; a thread holding it may take it again.
void LockGlobal();
// Releases one LockGlobal of the calling thread.
void UnlockGlobal();

// Holds the global lock for the life of the object.
class GlobalLockGuard {
 public:
  GlobalLockGuard() { LockGlobal(); }
  ~GlobalLockGuard() { UnlockGlobal(); }
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
};

