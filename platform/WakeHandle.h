// WakeHandle: a count of wake-up calls that an epoll set can watch (an eventfd), so that a
// thread sleeping in epoll_wait on other handles as well can be woken by another thread.
#pragma once

// A counter kept by the system: Signal adds one call, Take removes one. The handle is
// readable while calls are pending. Signal and Take may be called by any thread.
class WakeHandle {
 public:
  WakeHandle() = default;
  // Closes the handle.
  ~WakeHandle();
  WakeHandle(const WakeHandle&) = delete;
  WakeHandle& operator=(const WakeHandle&) = delete;

  // Creates the counter. Returns false when the system refuses (errno tells).
  bool Open();
  // The handle for an epoll set (-1 before Open): readable while a call is pending.
  int Handle() const { return handle_; }
  // Adds one call, waking a thread that waits for the handle.
  void Signal();
  // Removes one pending call and returns true, or returns false at once when none is
  // pending.
  bool Take();

 private:
  int handle_ = -1;
};
