// Server: the one object that owns a running Tallix server: its settings and styles, the
// digit-set cache, the counter file and the counter store in use, the two logs, the
// repeat-visit screen, the listening socket, the request waiter and queue, the workers'
// intakes, the lingering closer and the threads. main
// (tallix.cpp) makes one, starts it and serves with it; the workers and the save thread get
// a pointer to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "image/ServerParts.h"
#include "log/LogFile.h"
#include "net/TCPSocket.h"
#include "server/ConnectionIntake.h"
#include "server/StopRequest.h"

class CounterFile;
class DigitSetCache;
class LingeringCloser;
class RedisCounterStore;
class RequestWaiter;
class ServerThread;
class StyleTable;
class VisitScreen;
struct Settings;

// The banner printed at start-up.
inline constexpr char kBanner[] = "\nTallix Beta v1.9b01\nOlvek Duth\n\n";

// Stack sizes the threads ask for (ServerThread raises them to what the platform needs).
inline constexpr int kSaveThreadStackSize = 8192;
inline constexpr int kWorkerStackSize = 64000;

// Least backlog of the listening socket: the connections the system completes and holds
// until a worker takes them. A backlog of only THREAD + 1 overflows as soon as more clients
// connect at once than there are workers; the system then drops their handshakes and they
// stall for a retransmission (200 ms to seconds). A deep backlog absorbs the bursts while
// every worker is busy. (511 is also what nginx uses.)
inline constexpr int kListenBacklog = 511;

// How long the main thread waits for the requests of waiting connections before it looks at
// the keys and the stop again, and how long an idle worker sleeps before it looks at the stop.
inline constexpr int kAcceptWaitMs = 1000;
// Most connections waiting for their request from one peer address, and in all (less when
// the process may open too few files for that): a client that opens connections and sends
// nothing takes the place of its own oldest ones, not of everybody's.
inline constexpr int kWaitingPerAddress = 256;
inline constexpr int kWaitingMax = 4096;
// Pause between two looks at the threads while shutting down, and the longest the shutdown
// waits for them before it saves and closes anyway (a worker may be busy with a slow client).
inline constexpr int kShutdownPollMs = 1000;
inline constexpr int kShutdownWaitMs = 15000;

// Values of a thread's status slot.
enum ThreadState { kThreadEnded = 0, kThreadRunning = 1, kThreadStopRequested = 2 };

// What the command line asks for.
struct ServerOptions {
  const char* parameterFile = nullptr;
  int port = -1;  // the port of the command line, or -1 for PORT of the parameter file
};

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Start-up up to a listening socket: reads the parameter file, opens the logs, loads the
  // counters and the digit sets and binds the port, printing what the operator is told.
  // Returns kExitOK, or the exit status after the failure's message has been printed.
  int Start(const ServerOptions& options);
  // Starts the threads and serves until Q, SIGINT, SIGTERM or a failed save, then stops the
  // threads, saves the counters and closes the logs. Returns the exit status. *threadsEnded
  // tells whether every thread ended in time; when one did not, the caller must end the
  // process without destroying the server, which that thread may still use.
  int Serve(bool* threadsEnded);

  // --- what the workers and the save thread use ---

  // The parameter file's settings.
  const Settings& Config() const { return *settings_; }
  // The owners that requests use.
  const ServerParts& Parts() const { return parts_; }
  // Saves the counter store in use (with a shared store, also its snapshot in the counter
  // file); fails with the operator's message when it cannot.
  Status SaveCounters();
  RequestLog& Requests() { return requestLog_; }
  ErrorLog& Errors() { return errorLog_; }
  VisitScreen& Screen() { return *screen_; }
  // Hands worker `slot` (1..THREAD) its intake, made at start-up; null when taken before.
  std::unique_ptr<ConnectionIntake> TakeIntake(int slot);
  // The closing thread of answered connections (null when it could not be started).
  LingeringCloser* Closer() { return closer_.get(); }
  // True while the server serves; false once the stop has begun.
  bool Running() const { return running_.load(); }
  // Records the state of thread slot `slot` (0 the save thread, 1..THREAD the workers).
  void SetThreadState(int slot, ThreadState state) { threadStatus_[slot].store(state); }
  // Asks the main thread to stop and the process to end with `status` (a failed save).
  void RequestStop(int status) { stop_.Request(status); }

 private:
  void OpenErrorLog();
  void OpenRequestLog();
  int LoadCountersAndDigits();
  int ChooseCounterStore();
  Status OpenListenSocket(uint16_t port, int backlog);
  void StartThreads();
  Status MakeIntakes();
  int MainLoop();
  bool AllThreadsEnded() const;
  bool WaitForThreads();
  void DropQueuedConnections();
  bool ShutDown();

  std::unique_ptr<const Settings> settings_;
  std::unique_ptr<const StyleTable> styles_;
  std::unique_ptr<DigitSetCache> digits_;
  std::unique_ptr<CounterFile> counterFile_;  // loaded at start-up, whatever the store
  std::unique_ptr<RedisCounterStore> sharedStore_;  // the Redis store in use, or null
  RequestLog requestLog_;
  ErrorLog errorLog_;
  std::unique_ptr<VisitScreen> screen_;  // the table in memory, or the Redis store's screen
  ServerParts parts_;                    // the owners above, for the requests
  std::unique_ptr<TCPSocket> listenSocket_;
  std::unique_ptr<RequestWaiter> waiter_;  // connections before their request
  RequestQueue queue_;                     // connections whose request has arrived
  std::vector<std::unique_ptr<ConnectionIntake>> intakes_;  // per worker until it starts
  std::unique_ptr<LingeringCloser> closer_;
  std::vector<std::unique_ptr<ServerThread>> threads_;
  std::unique_ptr<std::atomic<int>[]> threadStatus_;
  int threadCount_ = 0;
  std::atomic<bool> running_{true};
  StopRequest stop_;  // asked for by the workers' intakes and the save thread
};
