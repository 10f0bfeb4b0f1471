// RedisServer: a redis-server of the tests' own, on a free port of 127.0.0.1 in a temporary
// directory (no snapshots, the append-only file on, so a restart keeps what it had).
#pragma once

#include <arpa/inet.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "store/StoreUrl.h"

class RedisServer {
 public:
  RedisServer() : port_(FreePort()) {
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
  bool Start() {
    pid_ = fork();
    if (pid_ == 0) {
      const std::string port = std::to_string(port_);
      const std::string log = dir_ + "/redis.log";
      execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1",
             "--dir", dir_.c_str(), "--save", "", "--appendonly", "yes", "--logfile",
             log.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      if (Ping()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Stops the server by its process id (SIGTERM: it writes its append-only file and ends).
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  StoreLocation Location() const {
    StoreLocation location;
    location.kind = StoreLocation::Kind::kRedis;
    location.host = "127.0.0.1";
    location.port = port_;
    return location;
  }

  // Runs one command on a connection of its own; the reply as text ("" for nil).
  std::string Query(const std::vector<std::string>& args) const {
    redisContext* context = redisConnect("127.0.0.1", port_);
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
  static int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
  }

  bool Ping() const {
    timeval timeout{0, 200000};
    redisContext* context = redisConnectWithTimeout("127.0.0.1", port_, timeout);
    bool ok = false;
    if (context != nullptr && context->err == 0) {
      auto* reply = static_cast<redisReply*>(redisCommand(context, "PING"));
      ok = reply != nullptr && reply->type == REDIS_REPLY_STATUS;
      if (reply != nullptr) freeReplyObject(reply);
    }
    if (context != nullptr) redisFree(context);
    return ok;
  }

  int port_;
  std::string dir_;
  pid_t pid_ = -1;
};
