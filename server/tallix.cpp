// The Tallix server: start-up, the accept loop with the console keys, and the orderly
// shutdown. The request workers and the save-counter thread live beside this file.
//
//   tallix <parameter file> [<port>] [-|X]
//
// The last argument chooses the flags: '-' verbose, 'X' reports the global lock as off.

#include "server/tallix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Verbose.h"
#include "config/ServerInfo.h"
#include "image/creatgif.h"
#include "server/Console.h"
#include "server/Connection.h"
#include "server/GlobalLock.h"
#include "server/LingeringCloser.h"
#include "server/RequestWorker.h"
#include "server/SaveCounterThread.h"
#include "server/ServerThread.h"
#include "server/Signals.h"

// The process-wide objects, in their construction order.
ServerInfo* serverInfo = nullptr;
TCPSocket* listenSocket = nullptr;
RequestLog requestLog;
ErrorLog errorLog;
RepeatVisitTable screenTable;
RequestQueue* requestQueue = nullptr;
LingeringCloser* lingeringCloser = nullptr;
std::atomic<int> running{1};
std::atomic<int>* threadStatus = nullptr;

namespace {

// The threads, kept until the process ends (index 0 the save-counter thread).
ServerThread** threads = nullptr;

// Ports are 16-bit; a larger number keeps its low 16 bits.
constexpr int kPortMask = 0xFFFF;
// After a connection could not be taken for want of resources (descriptors, memory), the
// accept loop pauses this long before it tries again.
constexpr int kResourcePauseMs = 100;
// Most connections the accept loop takes in one go before it looks at the keys again.
constexpr int kAcceptBurst = 64;
// The C key prints this many newlines as a line, twice.
constexpr int kClearLines = 26;
constexpr char kSeparatorLine[] = "---------------------------------------------------------\n";

[[noreturn]] void Usage(const char* program) {
  fprintf(stderr, "Usage: %s <parameter file>\n", program);
  fprintf(stderr, "Usage: %s <parameter file> <port>\n", program);
  exit(kExitConfig);
}

// Flags come from the first character of the last argument.
void ReadFlags(const char* last) {
  if (last[0] == '-') {
    verbose = 1;
  } else if (last[0] == 'X') {
    useGlobalLock = 0;
    printf("Turning off critical section\n");
  }
}

// The port of the command line (a second argument that does not begin with '-'), else
// PORT of the parameter file.
uint16_t ChoosePort(int argc, char** argv) {
  if (argc >= 3 && argv[2][0] != '-') return static_cast<uint16_t>(atoi(argv[2]) & kPortMask);
  return static_cast<uint16_t>(serverInfo->Port() & kPortMask);
}

// Prints the message with the text of the latest socket error and ends the process.
[[noreturn]] void SocketErrorExit(const char* text, int status) {
  if (verbose) fputs("ERROR: ", stderr);
  PrintSocketError(text);
  exit(status);
}

void OpenErrorLog() {
  if (!serverInfo->LogErrors()) return;
  char path[kLogPathSize];
  MakeLogPath(path, sizeof path, serverInfo->LogPath(), kErrorLogName);
  if (!errorLog.Open(path)) fprintf(stderr, "Cannot create error log file [%s]\n", path);
}

void OpenRequestLog() {
  if (!serverInfo->LogRequests()) return;
  char path[kLogPathSize];
  MakeLogPath(path, sizeof path, serverInfo->LogPath(), kRequestLogName);
  requestLog.Open(path);  // without it the server runs unlogged
}

// The counter file and every style's digit set; a failure ends start-up with status 1.
void LoadCountersAndDigits() {
  try {
    serverInfo->LoadCounterValues();
    serverInfo->LoadDigitSets();
  } catch (const char* text) {
    errorLog.Report(1, __LINE__, kServerModule, text);
    errorLog.Close();
    fprintf(stderr, "\nError - %s\n", text);
    exit(kExitConfig);
  }
}

// Creates, binds and opens the listening socket; a failure ends start-up with status 2.
// The address is made reusable before the bind, so a restarted server gets its port back
// while connections of its previous run linger in TIME_WAIT.
void OpenListenSocket(uint16_t port, int backlog) {
  try {
    listenSocket = new TCPSocket;
    if (verbose) fprintf(stderr, "Server socket = %d\n\n", listenSocket->Handle());
    listenSocket->SetThrowOnError(1);
    listenSocket->SetReuseAddress();
    listenSocket->Bind(port);
    listenSocket->Listen(backlog);
    // Non-blocking, so the accept loop can take what is waiting and stop when nothing is.
    // Accepted connections do not inherit this: they stay blocking.
    int flags = fcntl(listenSocket->Handle(), F_GETFL);
    if (flags < 0 || fcntl(listenSocket->Handle(), F_SETFL, flags | O_NONBLOCK) != 0) {
      throw "fcntl()";
    }
  } catch (const char* text) {
    if (verbose) fprintf(stderr, "First Catch block..\n");
    SocketErrorExit(text, kExitSocket);
  }
}

// Starts the closing thread, the save-counter thread and the workers with SIGINT and SIGTERM
// blocked, so that the signals are delivered to the main thread and cut its waits short.
// Without the closing thread the workers let their connections go themselves.
void StartThreads(int threadCount) {
  sigset_t saved;
  BlockStopSignals(&saved);
  lingeringCloser = new LingeringCloser(kLingerMs, kDiscardMax);
  if (!lingeringCloser->Start() && verbose) {
    fprintf(stderr, "Connections are let go by the workers\n");
  }
  threads = new ServerThread*[threadCount + 1];
  threads[0] = new ServerThread(SaveCounterThread, kSaveThreadStackSize);
  threads[0]->Start(0);
  for (int i = 1; i <= threadCount; ++i) {
    threads[i] = new ServerThread(RequestWorker, kWorkerStackSize);
    threads[i]->Start(i);
  }
  RestoreSignalMask(saved);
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

// A connection that could not be taken: pause on a shortage so the loop does not spin.
void SkipConnection(const char* text, int error) {
  if (verbose) fprintf(stderr, "Main - %s: %s\n", text, strerror(error));
  if (IsResourceShortage(error)) SleepMs(kResourcePauseMs);
}

// Accepts one pending connection and hands it to the workers. Returns true when it did,
// false when no connection was waiting or the one waiting could not be taken. Throws
// "Accept()" when the listening socket itself has failed.
bool AcceptConnection() {
  TCPSocket* client = new TCPSocket(TCPSocket::ForAccept{});
  listenSocket->Accept(*client);
  if (client->Handle() < 0) {
    int error = client->LastError();
    client->SetThrowOnError(0);
    delete client;
    if (error == EAGAIN || error == EWOULDBLOCK) return false;  // none is waiting
    if (!IsPassingAcceptError(error)) throw "Accept()";
    SkipConnection("Accept()", error);
    return false;
  }
  if (verbose) {
    char address[kAddressTextSize];
    fprintf(stderr, "Main - Received request from %s\n", client->PeerAddress(address));
  }
  requestQueue->Write(client);
  if (serverInfo->Beep()) Beep(kBeepHertz, kBeepMs);
  return true;
}

// Serves until Q, SIGINT or SIGTERM. A failure of the listening socket ends the process
// with status 2. The listening socket does not block: once a connection is there, the loop
// takes every one that is waiting (up to kAcceptBurst) before it looks at the keys and waits
// again, so a busy server spends no wait and no key poll per connection.
void AcceptLoop() {
  listenSocket->SetThrowOnError(0);  // AcceptConnection tells the failures apart itself
  try {
    for (;;) {
      if (StopRequested()) {
        printf("Preparing to quit..\n");
        return;
      }
      int key = PollKey();
      if (key != kNoKey && HandleKey(key)) return;
      int ready = listenSocket->WaitReadable(kAcceptWaitMs);
      if (ready == 0) continue;
      if (ready < 0 && listenSocket->LastError() == EINTR) continue;  // a signal
      for (int taken = 0; taken < kAcceptBurst && AcceptConnection(); ++taken) {
      }
    }
  } catch (const char* text) {
    if (verbose) fprintf(stderr, "Catch block..\n");
    SocketErrorExit(text, kExitSocket);
  }
}

bool AllThreadsEnded(int threadCount) {
  for (int i = 0; i <= threadCount; ++i) {
    if (threadStatus[i].load() != kThreadEnded) return false;
  }
  return true;
}

// Waits (at least one pause, at most kShutdownWaitMs) for every thread to end. Returns
// false when some thread was still running when the wait gave up.
bool WaitForThreads(int threadCount) {
  for (int waited = 0;;) {
    SleepMs(kShutdownPollMs);
    waited += kShutdownPollMs;
    if (verbose) fputc('.', stderr);
    if (AllThreadsEnded(threadCount)) return true;
    if (waited >= kShutdownWaitMs) return false;
  }
}

// Closes the connections that were accepted but never served.
void DropQueuedConnections() {
  TCPSocket* socket = nullptr;
  while (requestQueue->TryRead(&socket)) {
    if (socket == nullptr) continue;
    socket->SetThrowOnError(0);
    delete socket;
  }
}

// Stops the threads, saves the counters and closes the logs. Returns false when a thread
// was still running at the end of the wait.
bool ShutDown(int threadCount) {
  Beep(kBeepHertz, kBeepMs);
  threadStatus[0].store(kThreadStopRequested);
  running.store(0);
  for (int i = 0; i <= threadCount; ++i) requestQueue->Write(nullptr);
  fprintf(stderr, "Ending threads .....\n");
  bool ended = WaitForThreads(threadCount);
  if (verbose) {
    fprintf(stderr, ended ? "\nAll Threads ended\n" : "\nThreads still busy, closing anyway\n");
  }
  DropQueuedConnections();
  // A worker still busy after the wait finds the closer stopped and lets its connection go
  // itself.
  lingeringCloser->Stop();
  listenSocket->SetThrowOnError(0);
  listenSocket->Close();
  // Saves never overlap: the counter store runs one save at a time, so a save thread that
  // outlived the wait cannot write the file together with this one.
  fprintf(stderr, "Saving counters ....\n");
  std::string saveError;
  if (!serverInfo->SaveCounterValues(&saveError)) {
    fputs(saveError.c_str(), stderr);
    exit(kExitConfig);
  }
  requestLog.Close();
  errorLog.Close();
  fprintf(stderr, "\n.........Tallix closed\n");
  return ended;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);  // operator lines appear at once, also in a pipe
  if (argc < 2) Usage(argv[0]);
  ReadFlags(argv[argc - 1]);

  fputs(kBanner, stderr);
  fprintf(stderr, "Starting Server ....\n");
  serverInfo = new ServerInfo;
  fprintf(stderr, "Reading options ....\n");
  serverInfo->ReadParameterFile(argv[1]);
  OpenErrorLog();
  LoadCountersAndDigits();
  if (verbose) serverInfo->DumpSettings();
  WarnIfReportsOpen(*serverInfo);
  OpenRequestLog();

  int threadCount = serverInfo->ThreadCount();
  threadStatus = new std::atomic<int>[threadCount + 1];
  for (int i = 0; i <= threadCount; ++i) threadStatus[i].store(kThreadEnded);
  InstallSignalHandlers();  // also keeps a closed connection from ending the process
  uint16_t port = ChoosePort(argc, argv);
  printf("Port = %d\n", port);
  requestQueue = new RequestQueue;
  OpenListenSocket(port, threadCount + 1 > kListenBacklog ? threadCount + 1 : kListenBacklog);

  screenTable.Init(serverInfo->ScreenRecords(), serverInfo->ScreenMinutes());
  fprintf(stderr, "Starting threads...\n");
  StartThreads(threadCount);
  fprintf(stderr, "\n........Server started\n\n");
  fprintf(stderr, "Press 'Q' to quit\n\n");

  StartConsole();
  AcceptLoop();
  if (ShutDown(threadCount)) return 0;
  // A thread is still busy and may touch the process-wide objects: end without destroying
  // them. Everything they hold has been saved and closed above.
  fflush(nullptr);
  RestoreConsole();
  _exit(0);
}
