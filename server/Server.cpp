// The server's start-up, the main thread's loop, the workers' accept and orderly shutdown.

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
#include "config/ServerInfo.h"
#include "config/VisitScreen.h"
#include "image/creatgif.h"
#include "platform/Console.h"
#include "platform/ServerThread.h"
#include "platform/Signals.h"
#include "server/Connection.h"
#include "server/LingeringCloser.h"
#include "server/RequestWaiter.h"
#include "server/RequestWorker.h"
#include "server/SaveCounterThread.h"
#include "server/StoreSetup.h"

namespace {

// Ports are 16-bit; a larger number keeps its low 16 bits.
constexpr int kPortMask = 0xFFFF;
// After a connection could not be taken for want of resources (descriptors, memory), the
// worker pauses this long before it tries again.
constexpr int kResourcePauseMs = 100;
// The C key prints this many newlines as a line, twice.
constexpr int kClearLines = 26;
constexpr char kSeparatorLine[] = "---------------------------------------------------------\n";

// Prints the message with the text of the latest socket error; returns `status`.
int SocketError(const char* text, int status) {
  if (verbose) fputs("ERROR: ", stderr);
  PrintSocketError(text);
  return status;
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

// Failures of accept that concern only the connection being taken (it was reset or
// aborted, a signal came in) or a passing shortage of resources: the server goes on.
bool IsPassingAcceptError(int error) {
  switch (error) {
    case EINTR: case EAGAIN: case ECONNABORTED: case EPROTO: case EPERM:
    case ENETDOWN: case ENETUNREACH: case EHOSTDOWN: case EHOSTUNREACH: case ENONET:
    case ENOPROTOOPT: case EOPNOTSUPP: case ETIMEDOUT:
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
      return true;
    default:
      return false;
  }
}

bool IsResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// A connection that could not be taken: pause on a shortage so the worker does not spin.
void SkipConnection(const char* text, int error) {
  if (verbose) fprintf(stderr, "Main - %s: %s\n", text, strerror(error));
  if (IsResourceShortage(error)) SleepMs(kResourcePauseMs);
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

Server::Server() : info_(std::make_unique<ServerInfo>()) {}

Server::~Server() = default;

void Server::RequestStop(int status) {
  int none = -1;
  stopStatus_.compare_exchange_strong(none, status);
}

void Server::OpenErrorLog() {
  if (!info_->LogErrors()) return;
  char path[kLogPathSize];
  MakeLogPath(path, sizeof path, info_->LogPath(), kErrorLogName);
  if (!errorLog_.Open(path)) fprintf(stderr, "Cannot create error log file [%s]\n", path);
}

void Server::OpenRequestLog() {
  if (!info_->LogRequests()) return;
  char path[kLogPathSize];
  MakeLogPath(path, sizeof path, info_->LogPath(), kRequestLogName);
  requestLog_.Open(path);  // without it the server runs unlogged
}

// The counter file and every style's digit set; a failure ends start-up with status 1.
int Server::LoadCountersAndDigits() {
  const auto fail = [this](const char* text) {
    errorLog_.Report(1, __LINE__, SourceFileName(__FILE__), text);
    errorLog_.Close();
    fprintf(stderr, "\nError - %s\n", text);
    return kExitConfig;
  };
  const Status counters = info_->LoadCounterValues();
  if (!counters.ok()) return fail(counters.message().c_str());
  try {
    info_->LoadDigitSets();
  } catch (const char* text) {
    return fail(text);
  }
  return kExitOK;
}

// STORE: the counter file with the screen in memory, or a Redis store shared with other
// servers and its shared screen. A bad value or an unreachable Redis ends start-up with
// status 1.
int Server::ChooseCounterStore() {
  ChosenStore chosen;
  if (!SetUpCounterStore(info_.get(), &errorLog_, &chosen)) {
    errorLog_.Close();
    return kExitConfig;
  }
  screen_ = std::move(chosen.screen);
  sharedStore_ = chosen.shared;
  return kExitOK;
}

// Creates, binds and opens the listening socket; a failure ends start-up with status 2.
// The address is made reusable before the bind, so a restarted server gets its port back
// while connections of its previous run linger in TIME_WAIT.
int Server::OpenListenSocket(uint16_t port, int backlog) {
  try {
    listenSocket_ = std::make_unique<TCPSocket>();
    if (verbose) fprintf(stderr, "Server socket = %d\n\n", listenSocket_->Handle());
    listenSocket_->SetThrowOnError(1);
    listenSocket_->SetReuseAddress();
    listenSocket_->Bind(port);
    listenSocket_->Listen(backlog);
    // Non-blocking, so a worker takes a connection when one is waiting and goes on to
    // sleep when none is. Accepted connections do not inherit this: they block.
    int flags = fcntl(listenSocket_->Handle(), F_GETFL);
    if (flags < 0 || fcntl(listenSocket_->Handle(), F_SETFL, flags | O_NONBLOCK) != 0) {
      throw "fcntl()";
    }
  } catch (const char* text) {
    if (verbose) fprintf(stderr, "First Catch block..\n");
    return SocketError(text, kExitSocket);
  }
  return kExitOK;
}

int Server::Start(const ServerOptions& options) {
  fputs(kBanner, stderr);
  fprintf(stderr, "Starting Server ....\n");
  fprintf(stderr, "Reading options ....\n");
  if (!info_->LoadParameterFile(options.parameterFile)) {
    fputs("Cannot open parameter file", stderr);
    return kExitConfig;
  }
  if (!info_->SettingsError().empty()) {
    fprintf(stderr, "Error - %s\n", info_->SettingsError().c_str());
    return kExitConfig;
  }
  OpenErrorLog();
  int status = LoadCountersAndDigits();
  if (status != kExitOK) return status;
  status = ChooseCounterStore();
  if (status != kExitOK) return status;
  if (verbose) info_->DumpSettings();
  WarnIfReportsOpen(*info_);
  OpenRequestLog();

  threadCount_ = info_->ThreadCount();
  threadStatus_ = std::make_unique<std::atomic<int>[]>(threadCount_ + 1);
  for (int i = 0; i <= threadCount_; ++i) threadStatus_[i].store(kThreadEnded);
  InstallSignalHandlers();  // also keeps a closed connection from ending the process
  const int chosen = options.port >= 0 ? options.port : info_->Port();
  const uint16_t port = static_cast<uint16_t>(chosen & kPortMask);
  printf("Port = %d\n", port);
  status = OpenListenSocket(port, threadCount_ + 1 > kListenBacklog ? threadCount_ + 1
                                                                     : kListenBacklog);
  if (status != kExitOK) return status;
  waiter_ = std::make_unique<RequestWaiter>(kReceiveWaitMs, kWaitingPerAddress,
                                            WaitingBound(RaiseOpenFileLimit()));
  if (!queue_.Open()) {
    fprintf(stderr, "eventfd(): %s\n", strerror(errno));
    return kExitSocket;
  }
  if (!waiter_->Open() || !MakeIntakes()) {
    fprintf(stderr, "epoll_create(): %s\n", strerror(errno));
    return kExitSocket;
  }
  return kExitOK;
}

// One intake per worker, each with its own handle of the listening socket and its own epoll
// set; made before the threads start, so a refusal of the system ends the start-up.
bool Server::MakeIntakes() {
  const ConnectionIntake::AcceptFunction accept =
      [this](TCPSocket* listener, std::unique_ptr<TCPSocket>* client) {
        return AcceptPending(listener, client);
      };
  for (int i = 0; i < threadCount_; ++i) {
    intakes_.push_back(std::make_unique<ConnectionIntake>(&queue_, waiter_.get(), accept));
    if (!intakes_.back()->Open(listenSocket_->Handle())) return false;
  }
  return true;
}

std::unique_ptr<ConnectionIntake> Server::TakeIntake(int slot) {
  if (slot < 1 || slot > static_cast<int>(intakes_.size())) return nullptr;
  return std::move(intakes_[slot - 1]);
}

// Starts the closing thread, the save-counter thread and the workers with SIGINT and SIGTERM
// blocked, so that the signals are delivered to the main thread and cut its waits short.
// Without the closing thread the workers let their connections go themselves.
void Server::StartThreads() {
  sigset_t saved;
  BlockStopSignals(&saved);
  closer_ = std::make_unique<LingeringCloser>(kLingerMs, kDiscardMax);
  if (!closer_->Start()) {
    if (verbose) fprintf(stderr, "Connections are let go by the workers\n");
    closer_.reset();
  }
  threads_.push_back(std::make_unique<ServerThread>(
      [this](int slot) { SaveCounterThread(this, slot); }, kSaveThreadStackSize));
  threads_.back()->Start(0);
  for (int i = 1; i <= threadCount_; ++i) {
    threads_.push_back(std::make_unique<ServerThread>(
        [this](int slot) { RequestWorker(this, slot); }, kWorkerStackSize));
    threads_.back()->Start(i);
  }
  RestoreSignalMask(saved);
}

// The object to accept into is kept from a call that took nothing to the next, so a worker
// that finds no connection pending neither makes nor closes one.
AcceptOutcome Server::AcceptPending(TCPSocket* listener, std::unique_ptr<TCPSocket>* client) {
  if (*client == nullptr) *client = std::make_unique<TCPSocket>(TCPSocket::ForAccept{});
  TCPSocket* taken = client->get();
  listener->Accept(*taken);
  if (taken->Handle() < 0) {
    const int error = taken->LastError();
    if (error == EAGAIN || error == EWOULDBLOCK) return AcceptOutcome::kNonePending;
    if (!IsPassingAcceptError(error)) {
      int none = 0;
      listenError_.compare_exchange_strong(none, error);
      RequestStop(kExitSocket);
      return AcceptOutcome::kListenerFailed;
    }
    SkipConnection("Accept()", error);
    return AcceptOutcome::kSkipped;
  }
  if (verbose) {
    char address[kAddressTextSize];
    fprintf(stderr, "Main - Received request from %s\n", taken->PeerAddress(address));
  }
  if (info_->Beep()) Beep(kBeepHertz, kBeepMs);
  return AcceptOutcome::kAccepted;
}

// Serves until Q, SIGINT, SIGTERM or RequestStop. Returns kExitOK, or kExitSocket when the
// listening socket fails. The workers accept the connections themselves; this thread waits
// for the requests of the connections a worker accepted before their request arrived (the
// waiter) and puts each on the queue, waking one worker, once its input is there, so no
// worker waits for a silent client.
int Server::MainLoop() {
  const RequestWaiter::ReadyFunction toWorkers = [this](std::unique_ptr<TCPSocket> socket) {
    queue_.Write(std::move(socket));
  };
  try {
    for (;;) {
      const int listenError = listenError_.load();
      if (listenError != 0) return ListenerFailed(listenError);
      if (StopRequested() || stopStatus_.load() >= 0) {
        printf("Preparing to quit..\n");
        return kExitOK;
      }
      int key = PollKey();
      if (key != kNoKey && HandleKey(key)) return kExitOK;
      if (waiter_->Wait(kAcceptWaitMs, toWorkers) < 0 && errno != EINTR) throw "epoll_wait()";
    }
  } catch (const char* text) {
    if (verbose) fprintf(stderr, "Catch block..\n");
    return SocketError(text, kExitSocket);
  }
}

// Reports the failure of the listening socket that a worker's accept met (`error`), as the
// failing call's text with the error's, and returns kExitSocket.
int Server::ListenerFailed(int error) {
  if (verbose) fprintf(stderr, "Catch block..\n");
  if (verbose) fputs("ERROR: ", stderr);
  fprintf(stderr, "Accept(): %s\n", strerror(error));
  return kExitSocket;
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
  running_.store(0);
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
  listenSocket_->SetThrowOnError(0);
  listenSocket_->Close();
  // Saves never overlap: the counter store runs one save at a time, so a save thread that
  // outlived the wait cannot write the file together with this one.
  fprintf(stderr, "Saving counters ....\n");
  std::string saveError;
  if (!info_->SaveCounterValues(&saveError)) {
    fputs(saveError.c_str(), stderr);
    RequestStop(kExitConfig);
  }
  // Hits that Redis did not take by now wait in the journal for the next start.
  if (sharedStore_ != nullptr && !WriteHeldHits(*info_, sharedStore_)) RequestStop(kExitConfig);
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
  const int requested = stopStatus_.load();
  return requested >= 0 ? requested : kExitOK;
}
