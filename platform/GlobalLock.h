// The one global lock of the server: a process-wide re-entrant mutex around every access to
// the data that threads share (counter store, digit-set cache, repeat-visit table). The logs
// have locks of their own.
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

