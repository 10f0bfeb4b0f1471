// Server: the one object that owns a running Tallix server: its settings and styles, the
// digit-set cache, the counter file and the counter store in use, the two logs, the
// repeat-visit screen, the listening socket, the request waiter and queue, the workers'
// intakes, the lingering closer, the threads and the records the threads are given. main
// (tallix.cpp) makes one, starts it and serves with it. It alone starts and stops threads;
// a worker receives a WorkerContext and the save thread a SaveContext
// (server/ThreadContext.h), and neither knows the Server.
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
#include "server/ThreadContext.h"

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
// the keys and the stop again.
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

 private:
  // Saves the counter store in use (with a shared store, also its snapshot in the counter
  // file); the operator's message when it cannot.
  Status SaveCounters();
  void OpenErrorLog();
  void OpenRequestLog();
  int LoadCountersAndDigits();
  int ChooseCounterStore();
  Status OpenListenSocket(uint16_t port, int backlog);
  void StartThreads();
  Status MakeWorkers();
  ThreadSlot SlotOf(int number);
  std::unique_ptr<SaveContext> MakeSaveContext();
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
  std::unique_ptr<LingeringCloser> closer_;
  // What each worker receives (its intake taken over by the worker when it starts), and
  // what the save thread receives.
  std::vector<std::unique_ptr<WorkerContext>> workers_;
  std::unique_ptr<SaveContext> saver_;
  std::vector<std::unique_ptr<ServerThread>> threads_;
  std::unique_ptr<std::atomic<int>[]> threadStatus_;  // one ThreadState per thread slot
  int threadCount_ = 0;
  std::atomic<bool> running_{true};  // true while the server serves
  StopRequest stop_;  // asked for by the workers' intakes and the save thread
};
