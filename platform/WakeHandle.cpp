// WakeHandle on an eventfd in semaphore mode: each read takes exactly one call, so every
// call wakes a reader of its own.

#include "platform/WakeHandle.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

WakeHandle::~WakeHandle() {
  if (handle_ >= 0) close(handle_);
}

bool WakeHandle::Open() {
  if (handle_ >= 0) return true;
  handle_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
  return handle_ >= 0;
}

void WakeHandle::Signal() {
  const uint64_t one = 1;
  // Fails only when the count would overflow (2^64 - 2 calls pending): then the handle is
  // readable anyway.
  ssize_t ignored = write(handle_, &one, sizeof one);
  (void)ignored;
}

bool WakeHandle::Take() {
  uint64_t value;
  return read(handle_, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}
