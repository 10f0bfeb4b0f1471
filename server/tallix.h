// The server's process-wide objects and flags, owned by the main thread (tallix.cpp) and
// read by the request workers and the save-counter thread.
#pragma once

#include <atomic>

#include "config/RepeatVisitTable.h"
#include "log/LogFile.h"
#include "net/TCPSocket.h"
#include "server/RequestQueue.h"

class LingeringCloser;
class ServerInfo;

// The banner printed at start-up.
inline constexpr char kBanner[] = "\nTallix Beta v1.9b01\nOlvek Duth\n\n";

// Stack sizes the threads ask for (ServerThread raises them to what the platform needs).
inline constexpr int kSaveThreadStackSize = 8192;
inline constexpr int kWorkerStackSize = 64000;

// Least backlog of the listening socket: the connections the system completes and holds
// until the accept loop takes them. A backlog of only THREAD + 1 overflows as soon as more
// clients connect at once than there are workers; the system then drops their handshakes and
// they stall for a retransmission (200 ms to seconds). The accept loop takes connections as
// fast as they come and queues them for the workers, so a deep backlog only absorbs bursts.
// (511 is also what nginx uses.)
inline constexpr int kListenBacklog = 511;

// How long the accept loop waits for a connection before it looks at the keys again.
inline constexpr int kAcceptWaitMs = 1000;
// Pause between two looks at the threads while shutting down, and the longest the shutdown
// waits for them before it saves and closes anyway (a worker may be busy with a slow client).
inline constexpr int kShutdownPollMs = 1000;
inline constexpr int kShutdownWaitMs = 15000;

// Pitch and length of the beep for an accepted connection and for the shutdown.
inline constexpr int kBeepHertz = 1000;
inline constexpr int kBeepMs = 250;

// Exit statuses: bad usage or configuration, counter file or digit images (1); the
// listening socket or the accept loop (2).
inline constexpr int kExitConfig = 1;
inline constexpr int kExitSocket = 2;

// Source-module name of the server core in error-log entries.
inline constexpr char kServerModule[] = "tallix";

// Values of a threadStatus slot.
enum ThreadState { kThreadEnded = 0, kThreadRunning = 1, kThreadStopRequested = 2 };

// The settings-and-counter-store object, created by main.
extern ServerInfo* serverInfo;
// The listening socket, created by main before it binds.
extern TCPSocket* listenSocket;
// The two logs (closed until start-up opens them).
extern RequestLog requestLog;
extern ErrorLog errorLog;
// The repeat-visit table, set up before any worker starts.
extern RepeatVisitTable screenTable;
// Carries accepted connections to the workers; created by main and kept to the end (never
// destroyed, so a thread still waiting on it at exit is harmless).
extern RequestQueue* requestQueue;
// Lets connections go after their responses; started with the workers, stopped after them.
extern LingeringCloser* lingeringCloser;
// 1 while the server serves; main clears it once to stop the threads.
extern std::atomic<int> running;
// One slot per thread (0 the save-counter thread, 1..THREAD the workers), ThreadState
// values; each thread writes its own slot, main reads them and writes 2 into slot 0.
extern std::atomic<int>* threadStatus;
