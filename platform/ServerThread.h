// ServerThread: starts one detached thread on an entry function with an int argument and a
// chosen stack size; SleepMs: the standard sleep of the server's threads.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

// Entry function of a server thread; receives the argument given to Start.
using ThreadEntry = std::function<void(int)>;

// Smallest stack a server thread gets. The sizes the server asks for (8192 bytes for the
// save-counter thread, 64000 for a worker) are below what Linux and the sanitizer runtimes
// need, so every request is raised to at least this (and to PTHREAD_STACK_MIN).
inline constexpr size_t kMinThreadStackSize = 1024 * 1024;

// The stack size a thread asked to have `requested` bytes actually gets: at least
// kMinThreadStackSize and PTHREAD_STACK_MIN, rounded up to whole pages.
size_t EffectiveStackSize(int requested);

// One server thread. It is created, started once and kept until the process ends; nothing
// joins the thread, and destroying the object neither stops nor waits for it.
class ServerThread {
 public:
  // Remembers the entry function and the requested stack size in bytes; starts nothing.
  ServerThread(ThreadEntry entry, int stackSize);
  virtual ~ServerThread() = default;

  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Creates a detached thread that runs entry(arg) and records its id. If the platform
  // refuses the thread, the entry simply never runs; callers do not examine the outcome.
  virtual void Start(int arg);

  int StackSize() const { return stackSize; }
  // The platform's id of the started thread; zero before Start or after a failed start.
  pthread_t ThreadId() const { return threadId; }

 protected:
  int stackSize;           // requested bytes (raised by EffectiveStackSize when started)
  pthread_t threadId{};    // set by a successful Start
  ThreadEntry entry;
};

// Suspends the calling thread for ms milliseconds (no pause for ms <= 0).
void SleepMs(int ms);
