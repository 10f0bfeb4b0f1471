// The server's start-up, the threads and what each receives, the main thread's loop and
// the orderly shutdown.

#include "server/Server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/Verbose.h"
#include "config/CounterFile.h"
#include "config/DigitSetCache.h"
#include "config/ParameterFile.h"
#include "config/SettingsDump.h"
#include "config/VisitScreen.h"
#include "image/Authorization.h"
#include "platform/Console.h"
#include "platform/ServerThread.h"
#include "platform/Signals.h"
#include "server/Connection.h"
#include "server/LingeringCloser.h"
#include "server/RequestPipeline.h"
#include "server/RequestWaiter.h"
#include "server/RequestWorker.h"
#include "server/SaveCounterThread.h"
#include "server/StoreSetup.h"
#include "store/RedisCounterStore.h"

namespace {

// Ports are 16-bit; a larger number keeps its low 16 bits.
constexpr int kPortMask = 0xFFFF;
// The C key prints this many newlines as a line, twice.
constexpr int kClearLines = 26;
constexpr char kSeparatorLine[] = "---------------------------------------------------------\n";

// Prints a failure of the listening socket or of the main thread's wait, after the verbose
// line `stage` that says where the server met it; returns kExitSocket.
int SocketFailed(const char* stage, const Status& failure) {
  if (verbose) fprintf(stderr, "%s\n", stage);
  if (verbose) fputs("ERROR: ", stderr);
  fprintf(stderr, "%s\n", failure.message().c_str());
  return kExitSocket;
}

// Acts on one key; returns true for Q.
bool HandleKey(int key) {
  switch (toupper(key)) {
    case 'Q':
      printf("Preparing to quit..\n");
      return true;
    case 'C': {
      char newlines[kClearLines + 1];
      memset(newlines, '\n', kClearLines);
      newlines[kClearLines] = '\0';
      puts(newlines);
      puts(newlines);
      return false;
    }
    case 'L':
      puts(kSeparatorLine);
      return false;
    default:
      return false;
  }
}

// Raises the soft limit of open files to the hard one, so that many waiting connections fit,
// and returns the soft limit in force.
rlim_t RaiseOpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

// Connections that may wait for their request in all: kWaitingMax, or half the files the
// process may open, so the workers, the closing thread and the files keep the rest.
int WaitingBound(rlim_t openFiles) {
  const rlim_t half = openFiles / 2;
  return half < static_cast<rlim_t>(kWaitingMax) ? static_cast<int>(half) : kWaitingMax;
}

}  // namespace

Server::Server() = default;

Server::~Server() = default;

Status Server::SaveCounters() {
  return SaveCounterValues(counterFile_.get(), sharedStore_.get());
}

void Server::OpenErrorLog() {
  if (!settings_->logErrors) return;
  char path[kLogPathSize];
  MakeLogPath(path, sizeof path, settings_->logPath.c_str(), kErrorLogName);
  if (!errorLog_.Open(path)) fprintf(stderr, "Cannot create error log file [%s]\n", path);
}

void Server::OpenRequestLog() {
  if (!settings_->logRequests) return;
  char path[kLogPathSize];
  MakeLogPath(path, sizeof path, settings_->logPath.c_str(), kRequestLogName);
  requestLog_.Open(path);  // without it the server runs unlogged
}

// The counter file and every style's digit set; a failure ends start-up with status 1.
int Server::LoadCountersAndDigits() {
  counterFile_ = std::make_unique<CounterFile>();
  digits_ = std::make_unique<DigitSetCache>(settings_->digitPath, settings_->maxDigitSets);
  const Status loaded = counterFile_->LoadCounterValues(
      settings_->counterFilePath.c_str(), settings_->maxCounters, settings_->newCounterFile);
  if (!loaded.ok()) {
    errorLog_.Report(1, __LINE__, SourceFileName(__FILE__), loaded.message().c_str());
    errorLog_.Close();
    fprintf(stderr, "\nError - %s\n", loaded.message().c_str());
    return kExitConfig;
  }
  digits_->LoadStyleSets(*styles_);
  return kExitOK;
}

// STORE: the counter file with the screen in memory, or a Redis store shared with other
// servers and its shared screen. A bad value or an unreachable Redis ends start-up with
// status 1.
int Server::ChooseCounterStore() {
  ChosenStore chosen;
  if (!SetUpCounterStore(*settings_, counterFile_.get(), &errorLog_, &chosen)) {
    errorLog_.Close();
    return kExitConfig;
  }
  screen_ = std::move(chosen.screen);
  sharedStore_ = std::move(chosen.shared);
  parts_.settings = settings_.get();
  parts_.styles = styles_.get();
  parts_.digits = digits_.get();
  parts_.counters = sharedStore_ != nullptr ? static_cast<CounterStore*>(sharedStore_.get())
                                            : counterFile_.get();
  parts_.screen = screen_.get();
  parts_.errorLog = &errorLog_;
  return kExitOK;
}

// Creates, binds and opens the listening socket. The failure names the failing call and
// the system's error ("Bind(): Address already in use"). The address is made reusable
// before the bind, so a restarted server gets its port back while connections of its
// previous run linger in TIME_WAIT.
Status Server::OpenListenSocket(uint16_t port, int backlog) {
  listenSocket_ = std::make_unique<TCPSocket>();
  TCPSocket& socket = *listenSocket_;
  if (socket.Handle() < 0) return SocketFailure("Socket()", socket.LastError());
  if (verbose) fprintf(stderr, "Server socket = %d\n\n", socket.Handle());
  if (socket.SetReuseAddress() < 0) return SocketFailure("setsockopt()", socket.LastError());
  if (socket.Bind(port) < 0) return SocketFailure("Bind()", socket.LastError());
  if (socket.Listen(backlog) < 0) return SocketFailure("Listen()", socket.LastError());
  // Non-blocking, so a worker takes a connection when one is waiting and goes on to
  // sleep when none is. Accepted connections do not inherit this: they block.
  int flags = fcntl(socket.Handle(), F_GETFL);
  if (flags < 0 || fcntl(socket.Handle(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return SocketFailure("fcntl()", errno);
  }
  return Status::OK();
}

int Server::Start(const ServerOptions& options) {
  fputs(kBanner, stderr);
  fprintf(stderr, "Starting Server ....\n");
  fprintf(stderr, "Reading options ....\n");
  Configuration config;
  const Status read = ReadParameterFile(options.parameterFile, &config);
  if (config.settings == nullptr) {
    fputs("Cannot open parameter file", stderr);
    return kExitConfig;
  }
  if (!read.ok()) {
    fprintf(stderr, "Error - %s\n", read.message().c_str());
    return kExitConfig;
  }
  settings_ = std::move(config.settings);
  styles_ = std::move(config.styles);
  OpenErrorLog();
  int status = LoadCountersAndDigits();
  if (status != kExitOK) return status;
  status = ChooseCounterStore();
  if (status != kExitOK) return status;
  if (verbose) DumpSettings(*settings_, *styles_);
  WarnIfReportsOpen(*settings_);
  OpenRequestLog();

  threadCount_ = settings_->threadCount;
  threadStatus_ = std::make_unique<std::atomic<int>[]>(threadCount_ + 1);
  for (int i = 0; i <= threadCount_; ++i) threadStatus_[i].store(kThreadEnded);
  InstallSignalHandlers();  // also keeps a closed connection from ending the process
  const int chosen = options.port >= 0 ? options.port : settings_->port;
  const uint16_t port = static_cast<uint16_t>(chosen & kPortMask);
  printf("Port = %d\n", port);
  const Status listening = OpenListenSocket(
      port, threadCount_ + 1 > kListenBacklog ? threadCount_ + 1 : kListenBacklog);
  if (!listening.ok()) return SocketFailed("First Catch block..", listening);
  waiter_ = std::make_unique<RequestWaiter>(kReceiveWaitMs, kWaitingPerAddress,
                                            WaitingBound(RaiseOpenFileLimit()));
  if (!queue_.Open()) {
    fprintf(stderr, "eventfd(): %s\n", strerror(errno));
    return kExitSocket;
  }
  Status opened = waiter_->Open();
  if (opened.ok()) opened = MakeWorkers();
  if (!opened.ok()) {
    fprintf(stderr, "%s\n", opened.message().c_str());
    return kExitSocket;
  }
  return kExitOK;
}

// Thread slot `number`: 0 the save thread, 1..THREAD the workers.
ThreadSlot Server::SlotOf(int number) {
  ThreadSlot slot;
  slot.number = number;
  slot.running = &running_;
  slot.state = &threadStatus_[number];
  return slot;
}

// What each worker receives, with its intake: its own handle of the listening socket and its
// own epoll set, made before the threads start, so a refusal of the system ends the
// start-up. The intakes know the server only through what they are given: the queue, the
// waiter, the listening socket and the accept policy (BEEP and the stop request). The
// closing thread is added when it has started.
Status Server::MakeWorkers() {
  AcceptPolicy policy;
  policy.beep = settings_->beep != 0;
  policy.stop = &stop_;
  for (int i = 1; i <= threadCount_; ++i) {
    auto worker = std::make_unique<WorkerContext>();
    worker->slot = SlotOf(i);
    worker->parts = &parts_;
    worker->requestLog = &requestLog_;
    worker->intake = std::make_unique<ConnectionIntake>(&queue_, waiter_.get(), policy);
    Status opened = worker->intake->Open(*listenSocket_);
    workers_.push_back(std::move(worker));
    if (!opened.ok()) return opened;
  }
  return Status::OK();
}

// What the save thread receives. Its save is that of the counter store in use, which it
// reaches through the store's owners alone.
std::unique_ptr<SaveContext> Server::MakeSaveContext() {
  auto saver = std::make_unique<SaveContext>();
  saver->slot = SlotOf(0);
  saver->save = [file = counterFile_.get(), shared = sharedStore_.get()]() {
    return SaveCounterValues(file, shared);
  };
  saver->requestLog = &requestLog_;
  saver->errorLog = &errorLog_;
  saver->screen = screen_.get();
  saver->stop = &stop_;
  saver->flushSeconds = settings_->flushSeconds;
  return saver;
}

// Starts the closing thread, the save-counter thread and the workers with SIGINT and SIGTERM
// blocked, so that the signals are delivered to the main thread and cut its waits short.
// Each thread is given its record; without the closing thread the workers let their
// connections go themselves.
void Server::StartThreads() {
  sigset_t saved;
  BlockStopSignals(&saved);
  closer_ = std::make_unique<LingeringCloser>(kLingerMs, kDiscardMax);
  if (!closer_->Start().ok()) {
    if (verbose) fprintf(stderr, "Connections are let go by the workers\n");
    closer_.reset();
  }
  saver_ = MakeSaveContext();
  threads_.push_back(std::make_unique<ServerThread>(
      [saver = saver_.get()](int) { SaveCounterThread(saver); }, kSaveThreadStackSize));
  threads_.back()->Start(0);
  for (int i = 1; i <= threadCount_; ++i) {
    WorkerContext* worker = workers_[i - 1].get();
    worker->closer = closer_.get();
    threads_.push_back(
        std::make_unique<ServerThread>([worker](int) { RequestWorker(worker); }, kWorkerStackSize));
    threads_.back()->Start(i);
  }
  RestoreSignalMask(saved);
}

// Serves until Q, SIGINT, SIGTERM or a stop request. Returns kExitOK, or kExitSocket when
// the listening socket or the wait fails. The workers accept the connections themselves;
// this thread waits for the requests of the connections a worker accepted before their
// request arrived (the waiter) and puts each on the queue, waking one worker, once its
// input is there, so no worker waits for a silent client.
int Server::MainLoop() {
  const RequestWaiter::ReadyFunction toWorkers = [this](std::unique_ptr<TCPSocket> socket) {
    queue_.Write(std::move(socket));
  };
  for (;;) {
    // The request is read before the listening socket's error, which a worker records
    // before it asks: a stop asked for by a failed accept is always reported as that.
    const bool stopAsked = stop_.RequestedStatus() >= 0;
    const int listenError = stop_.ListenError();
    if (listenError != 0) {
      return SocketFailed("Catch block..", SocketFailure("Accept()", listenError));
    }
    if (StopRequested() || stopAsked) {
      printf("Preparing to quit..\n");
      return kExitOK;
    }
    int key = PollKey();
    if (key != kNoKey && HandleKey(key)) return kExitOK;
    if (waiter_->Wait(kAcceptWaitMs, toWorkers) < 0 && errno != EINTR) {
      return SocketFailed("Catch block..", SocketFailure("epoll_wait()", errno));
    }
  }
}

bool Server::AllThreadsEnded() const {
  for (int i = 0; i <= threadCount_; ++i) {
    if (threadStatus_[i].load() != kThreadEnded) return false;
  }
  return true;
}

// Waits (at least one pause, at most kShutdownWaitMs) for every thread to end. Returns
// false when some thread was still running when the wait gave up.
bool Server::WaitForThreads() {
  for (int waited = 0;;) {
    SleepMs(kShutdownPollMs);
    waited += kShutdownPollMs;
    if (verbose) fputc('.', stderr);
    if (AllThreadsEnded()) return true;
    if (waited >= kShutdownWaitMs) return false;
  }
}

// Closes the connections that were accepted but never served.
void Server::DropQueuedConnections() {
  std::unique_ptr<TCPSocket> socket;
  while (queue_.TryRead(&socket)) socket.reset();
}

// Stops the threads, saves the counters and closes the logs. Returns false when a thread
// was still running at the end of the wait.
bool Server::ShutDown() {
  Beep(kBeepHertz, kBeepMs);
  threadStatus_[0].store(kThreadStopRequested);
  running_.store(false);
  for (int i = 0; i <= threadCount_; ++i) queue_.Write(nullptr);
  fprintf(stderr, "Ending threads .....\n");
  bool ended = WaitForThreads();
  if (verbose) {
    fprintf(stderr, ended ? "\nAll Threads ended\n" : "\nThreads still busy, closing anyway\n");
  }
  DropQueuedConnections();
  // Closes the connections still waiting for their request, and any that a worker still
  // busy would add; the waiter itself stays for such a worker.
  waiter_->CloseAll();
  // A worker still busy after the wait finds the closer stopped and lets its connection go
  // itself.
  if (closer_) closer_->Stop();
  listenSocket_->Close();  // a failed close has nothing left to report to
  // Saves never overlap: the counter store runs one save at a time, so a save thread that
  // outlived the wait cannot write the file together with this one.
  fprintf(stderr, "Saving counters ....\n");
  const Status saved = SaveCounters();
  if (!saved.ok()) {
    fprintf(stderr, "%s\n", saved.message().c_str());
    stop_.Request(kExitConfig);
  }
  // Hits that Redis did not take by now wait in the journal for the next start.
  if (sharedStore_ != nullptr) {
    const Status held = WriteHeldHits(*settings_, sharedStore_.get());
    if (!held.ok()) {
      fprintf(stderr, "%s\n", held.message().c_str());
      stop_.Request(kExitConfig);
    }
  }
  requestLog_.Close();
  errorLog_.Close();
  fprintf(stderr, "\n.........Tallix closed\n");
  return ended;
}

int Server::Serve(bool* threadsEnded) {
  fprintf(stderr, "Starting threads...\n");
  StartThreads();
  fprintf(stderr, "\n........Server started\n\n");
  fprintf(stderr, "Press 'Q' to quit\n\n");
  StartConsole();
  const int status = MainLoop();
  *threadsEnded = ShutDown();
  if (status != kExitOK) return status;
  const int requested = stop_.RequestedStatus();
  return requested >= 0 ? requested : kExitOK;
}
