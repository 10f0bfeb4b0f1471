// ThreadContext: what the Server hands each thread it starts: a worker its WorkerContext,
// the save thread its SaveContext. A thread knows the server only through its record; the
// Server owns the records and everything they point to, and outlives the threads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/Status.h"
#include "server/ConnectionIntake.h"

class ErrorLog;
class LingeringCloser;
class RequestLog;
class StopRequest;
class VisitScreen;
struct ServerParts;

// Values of a thread's state slot.
enum ThreadState { kThreadEnded = 0, kThreadRunning = 1, kThreadStopRequested = 2 };

// A thread's place in the server's life: its number, whether the server still serves, and
// its state slot, which the shutdown watches until every thread has ended.
struct ThreadSlot {
  int number = 0;                              // 0 the save thread, 1..THREAD the workers
  const std::atomic<bool>* running = nullptr;  // true while the server serves
  std::atomic<int>* state = nullptr;           // this thread's ThreadState

  bool Running() const { return running->load(); }
  void Set(ThreadState value) const { state->store(value); }
};

// What one worker uses: the owners a request reaches, the request log and the closing thread
// its responses go to, and its intake, which the worker takes over when its thread starts.
// (A failed listening socket asks for the stop through the intake's AcceptPolicy.)
struct WorkerContext {
  ThreadSlot slot;
  const ServerParts* parts = nullptr;
  RequestLog* requestLog = nullptr;
  LingeringCloser* closer = nullptr;  // null: the worker lets its connections go itself
  std::unique_ptr<ConnectionIntake> intake;
};

// What the save thread uses: the save of the counter store in use, the two logs it writes
// out, the screen it purges, the stop request a failed save asks for, and FLUSH.
struct SaveContext {
  ThreadSlot slot;
  // Saves the counters; the operator's message when it cannot.
  std::function<Status()> save;
  RequestLog* requestLog = nullptr;
  ErrorLog* errorLog = nullptr;
  VisitScreen* screen = nullptr;
  StopRequest* stop = nullptr;
  int flushSeconds = 0;  // FLUSH
};
