// RedisLink: the connections of one server to its Redis, whether Redis can be reached, the
// reconnection with back-off, and the Lua scripts run there.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "platform/Mutex.h"
#include "store/RedisConnection.h"
#include "store/StoreUrl.h"

// Receives the store's notices for the operator (one line each, no line end): the store
// was lost, the store is back. The server passes them to its error log.
using StoreNotice = std::function<void(const std::string& message)>;

// A Lua script run with EVALSHA, falling back to EVAL when Redis does not know it (after a
// restart, or on a replica that took over).
struct RedisScript {
  const char* source;
};

// Tuning of a link.
struct RedisLinkOptions {
  int connections = 4;          // connections kept; callers beyond that wait for one
  int timeoutMs = 1000;         // connecting and each command
  int firstBackoffMs = 100;     // wait after the first failed reconnection
  int maxBackoffMs = 5000;      // longest wait between reconnection attempts
};

// A small pool of connections shared by the threads of one server. A connection is used by
// one caller at a time. When Redis cannot be reached the link is "lost": commands fail at
// once without touching the network, except one caller at a time once the back-off has
// passed, which tries to reconnect. The notice gets one line when the link is lost and one
// when it is back.
class RedisLink {
 public:
  RedisLink(StoreLocation location, RedisLinkOptions options, StoreNotice notice);
  ~RedisLink();
  RedisLink(const RedisLink&) = delete;
  RedisLink& operator=(const RedisLink&) = delete;

  // Connects one connection and loads the scripts. Fails with the operator's one-line
  // message ("Cannot reach the counter store redis://...: reason").
  Status Open(const std::vector<const RedisScript*>& scripts)
      EXCLUDES(poolMutex_, stateMutex_, shaMutex_);
  // Runs a command. Null when Redis cannot be reached now (the link is then lost).
  RedisReply Run(const std::vector<std::string>& args)
      EXCLUDES(poolMutex_, stateMutex_, shaMutex_);
  // Runs `script` with its keys and arguments. Null as for Run.
  RedisReply RunScript(const RedisScript& script, const std::vector<std::string>& keys,
                       const std::vector<std::string>& args)
      EXCLUDES(poolMutex_, stateMutex_, shaMutex_);
  // True unless the link is lost.
  bool Available() const { return available_.load(); }
  // True once after each change from lost to available; the caller then sends what it held.
  bool TakeComeBack() { return comeBack_.exchange(false); }
  // The store's URL for messages (password masked).
  const std::string& Description() const { return description_; }

 private:
  RedisConnection* Acquire() EXCLUDES(poolMutex_);
  void Release(RedisConnection* connection) EXCLUDES(poolMutex_);
  bool MayTry() EXCLUDES(stateMutex_);
  bool EnsureConnected(RedisConnection* connection);
  void MarkLost(const std::string& reason) EXCLUDES(stateMutex_);
  void MarkBack() EXCLUDES(stateMutex_);
  std::string ShaOf(const RedisScript& script) EXCLUDES(shaMutex_);

  // Set by the constructor and read-only after it.
  StoreLocation location_;
  RedisLinkOptions options_;
  StoreNotice notice_;
  std::string description_;
  std::vector<std::unique_ptr<RedisConnection>> connections_;  // owns the connections

  Mutex poolMutex_;
  CondVar poolFree_{&poolMutex_};  // signalled when a connection goes back to free_
  std::vector<RedisConnection*> free_ GUARDED_BY(poolMutex_);  // connections not in use

  std::atomic<bool> available_{true};
  std::atomic<bool> comeBack_{false};
  Mutex stateMutex_;  // the back-off state; held while a notice is sent, to keep their order
  std::chrono::steady_clock::time_point nextAttempt_ GUARDED_BY(stateMutex_);
  int backoffMs_ GUARDED_BY(stateMutex_) = 0;
  bool probing_ GUARDED_BY(stateMutex_) = false;  // a caller is trying to reconnect

  Mutex shaMutex_;
  std::vector<std::pair<const RedisScript*, std::string>> shas_ GUARDED_BY(shaMutex_);
};
