// ServerThread on POSIX threads, and SleepMs.

#include "platform/ServerThread.h"

#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// What the new thread needs; owned by the thread once it has been created. The entry and the
// argument are copied so the ServerThread object may be destroyed while the thread runs.
struct ThreadLaunch {
  ThreadEntry entry;
  int arg;
};

void* RunThread(void* p) {
  ThreadLaunch* launch = static_cast<ThreadLaunch*>(p);
  ThreadEntry entry = std::move(launch->entry);
  int arg = launch->arg;
  delete launch;
  entry(arg);
  return nullptr;
}

size_t RoundUpToPage(size_t n) {
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return n;
  size_t p = static_cast<size_t>(page);
  return (n + p - 1) / p * p;
}

}  // namespace

size_t EffectiveStackSize(int requested) {
  size_t size = requested > 0 ? static_cast<size_t>(requested) : 0;
  if (size < kMinThreadStackSize) size = kMinThreadStackSize;
  size_t platformMin = static_cast<size_t>(PTHREAD_STACK_MIN);
  if (size < platformMin) size = platformMin;
  return RoundUpToPage(size);
}

ServerThread::ServerThread(ThreadEntry entry, int stackSize)
    : stackSize(stackSize), entry(std::move(entry)) {}

void ServerThread::Start(int arg) {
  if (!entry) return;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // A refused size leaves the platform's default stack, which is larger still.
  pthread_attr_setstacksize(&attr, EffectiveStackSize(stackSize));

  ThreadLaunch* launch = new ThreadLaunch{entry, arg};
  pthread_t id;
  if (pthread_create(&id, &attr, RunThread, launch) == 0) {
    threadId = id;
  } else {
    delete launch;
  }
  pthread_attr_destroy(&attr);
}

void SleepMs(int ms) {
  if (ms <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
