// RedisServer: a redis-server of the tests' own, on a reserved test port of 127.0.0.1
// (tests/net/TestPort.h) in a temporary directory (no snapshots, the append-only file on,
// so a restart keeps what it had).
#pragma once

#include <hiredis/hiredis.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "store/StoreUrl.h"
#include "tests/net/TestPort.h"
#include "tests/platform/WaitUntil.h"

class RedisServer {
 public:
  RedisServer() {
    char pattern[] = "/tmp/tallix-redis-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~RedisServer() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  // Starts the server and waits until it answers PING; false when it does not within 10 s.
  // Should another program hold the port at the first start, the server moves to another
  // one; later starts keep the port, which the reservation keeps for it meanwhile.
  bool Start() {
    for (;;) {
      if (port_.Number() == 0) return false;
      if (!started_) std::filesystem::remove(LogPath());  // only this attempt's lines
      const size_t readyBefore = ReadyLines();
      pid_ = fork();
      if (pid_ == 0) {
        const std::string port = std::to_string(port_.Number());
        const std::string log = LogPath();
        execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1",
               "--dir", dir_.c_str(), "--save", "", "--appendonly", "yes", "--logfile",
               log.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      bool ended = false;
      // A PING answered before this server says it is ready is another program's.
      const bool ready = testwait::WaitUntil(
          [&] {
            ended = ended || waitpid(pid_, nullptr, WNOHANG) == pid_;
            return ended || (ReadyLines() > readyBefore && Ping());
          },
          std::chrono::seconds(10));
      if (ready && !ended) {
        started_ = true;
        return true;
      }
      if (!ended) return false;
      pid_ = -1;
      if (started_ || Log().find("Address already in use") == std::string::npos) return false;
      port_.Move();
    }
  }

  // Stops the server by its process id (SIGTERM: it writes its append-only file and ends).
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  int Port() const { return port_.Number(); }
  pid_t Pid() const { return pid_; }
  StoreLocation Location() const {
    StoreLocation location;
    location.kind = StoreLocation::Kind::kRedis;
    location.host = "127.0.0.1";
    location.port = port_.Number();
    return location;
  }

  // Runs one command on a connection of its own; the reply as text ("" for nil).
  std::string Query(const std::vector<std::string>& args) const {
    redisContext* context = redisConnect("127.0.0.1", port_.Number());
    std::string text;
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const std::string& arg : args) {
      argv.push_back(arg.data());
      lengths.push_back(arg.size());
    }
    auto* reply = static_cast<redisReply*>(
        redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data()));
    if (reply != nullptr) {
      if (reply->type == REDIS_REPLY_INTEGER) text = std::to_string(reply->integer);
      if (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS ||
          reply->type == REDIS_REPLY_ERROR) {
        text.assign(reply->str, reply->len);
      }
      freeReplyObject(reply);
    }
    redisFree(context);
    return text;
  }

 private:
  std::string LogPath() const { return dir_ + "/redis.log"; }
  std::string Log() const {
    std::ostringstream text;
    text << std::ifstream(LogPath()).rdbuf();
    return text.str();
  }
  // How many times the log says the server is ready to accept connections.
  size_t ReadyLines() const {
    const std::string log = Log();
    size_t count = 0;
    for (size_t at = log.find(kReady); at != std::string::npos; at = log.find(kReady, at + 1)) {
      ++count;
    }
    return count;
  }
  static constexpr const char* kReady = "Ready to accept connections";

  bool Ping() const {
    timeval timeout{0, 200000};
    redisContext* context = redisConnectWithTimeout("127.0.0.1", port_.Number(), timeout);
    bool ok = false;
    if (context != nullptr && context->err == 0) {
      auto* reply = static_cast<redisReply*>(redisCommand(context, "PING"));
      ok = reply != nullptr && reply->type == REDIS_REPLY_STATUS;
      if (reply != nullptr) freeReplyObject(reply);
    }
    if (context != nullptr) redisFree(context);
    return ok;
  }

  nettest::ReservedPort port_;
  std::string dir_;
  pid_t pid_ = -1;
  bool started_ = false;
};
