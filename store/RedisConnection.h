// RedisConnection: one connection to a Redis server through hiredis.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "store/StoreUrl.h"

struct redisContext;
struct redisReply;

// Frees a hiredis reply.
struct RedisReplyDeleter {
  void operator()(redisReply* reply) const;
};
// A reply of Redis; null when the command got no reply (the connection failed).
using RedisReply = std::unique_ptr<redisReply, RedisReplyDeleter>;

// A blocking connection with a timeout on connecting and on every command. Not thread-safe:
// one thread at a time uses it (RedisLink hands connections out one caller at a time).
class RedisConnection {
 public:
  RedisConnection(StoreLocation location, int timeoutMs);
  ~RedisConnection();
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;

  // Connects, authenticates (when the location has a password) and selects the database.
  // A connection already open is closed first. Fails with the reason.
  Status Connect();
  // True while the connection is open and no command has failed on it.
  bool IsConnected() const;
  // Sends one command (each argument binary-safe) and waits for its reply. Returns null and
  // closes the connection when the command could not be sent or no reply came; an error
  // reply of Redis is a reply like any other.
  RedisReply Command(const std::vector<std::string>& args);
  // The reason of the latest failure of Connect or Command.
  const std::string& LastError() const { return lastError_; }

 private:
  void Close();

  StoreLocation location_;
  int timeoutMs_;
  redisContext* context_ = nullptr;
  std::string lastError_;
};
