// StopRequest: how a thread other than the main one asks the main thread to stop the server,
// and the exit statuses the process ends with.
#pragma once

#include <atomic>

// Exit statuses: a normal stop (0); bad usage or configuration, counter file or digit
// images (1); the listening socket or the main thread's wait (2).
inline constexpr int kExitOK = 0;
inline constexpr int kExitConfig = 1;
inline constexpr int kExitSocket = 2;

// A stop asked for by a worker (its listening socket failed) or the save thread (a save
// failed), read by the main thread between its waits. The first request's status is the one
// the process ends with. Any thread may ask; the requests are atomic.
class StopRequest {
 public:
  StopRequest() = default;
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // Asks for the stop, the process to end with `status` (kept only when none was asked for).
  void Request(int status);
  // The listening socket failed with `error`: keeps the first such error for the main
  // thread's message and asks for the stop with kExitSocket.
  void ListenerFailed(int error);
  // The status asked for, or -1 while none is.
  int RequestedStatus() const { return status_.load(); }
  // The error that failed the listening socket, or 0.
  int ListenError() const { return listenError_.load(); }

 private:
  std::atomic<int> status_{-1};
  std::atomic<int> listenError_{0};
};
