/*
 * Wraps one synchronous hiredis context to the Redis server named by a StoreLocation. Connect
 * opens it, sends AUTH and SELECT when the location asks for them, and uses timeoutMs_ both for
 * connecting and for each command. Command sends one argument vector and returns the reply. Any
 * failure closes the context and keeps a message in lastError_, so IsConnected turns false until
 * Connect succeeds again.
 */
#include "store/RedisConnection.h"

#include <hiredis/hiredis.h>
#include <sys/time.h>

namespace {

constexpr int kMsPerSecond = 1000;
constexpr int kUsPerMs = 1000;

// For example, 2500 ms becomes 2 s and 500000 µs.
timeval ToTimeval(int ms) {
  timeval tv;
  tv.tv_sec = ms / kMsPerSecond;
  tv.tv_usec = (ms % kMsPerSecond) * kUsPerMs;
  return tv;
}

}  // namespace

void RedisReplyDeleter::operator()(redisReply* reply) const { freeReplyObject(reply); }

RedisConnection::RedisConnection(StoreLocation location, int timeoutMs)
    : location_(std::move(location)), timeoutMs_(timeoutMs) {}

RedisConnection::~RedisConnection() { Close(); }

void RedisConnection::Close() {
  if (context_ != nullptr) redisFree(context_);
  context_ = nullptr;
}

bool RedisConnection::IsConnected() const { return context_ != nullptr; }

Status RedisConnection::Connect() {
  Close();
  const timeval timeout = ToTimeval(timeoutMs_);
  context_ = redisConnectWithTimeout(location_.host.c_str(), location_.port, timeout);
  if (context_ == nullptr || context_->err != 0) {
    lastError_ = context_ != nullptr ? context_->errstr : "out of memory";
    Close();
    return Status::Error(lastError_);
  }
  // The connect timeout covers only connecting. Setting it again makes each later command's reads
  // and writes give up after the same time.
  redisSetTimeout(context_, timeout);
  if (!location_.password.empty()) {
    RedisReply reply = Command({"AUTH", location_.password});
    if (reply == nullptr || reply->type == REDIS_REPLY_ERROR) {
      // A null reply has already left Command's message in lastError_.
      if (reply != nullptr) lastError_ = std::string("AUTH: ") + reply->str;
      Close();
      return Status::Error(lastError_);
    }
  }
  if (location_.database != 0) {
    RedisReply reply = Command({"SELECT", std::to_string(location_.database)});
    if (reply == nullptr || reply->type == REDIS_REPLY_ERROR) {
      if (reply != nullptr) lastError_ = std::string("SELECT: ") + reply->str;
      Close();
      return Status::Error(lastError_);
    }
  }
  return Status::OK();
}

RedisReply RedisConnection::Command(const std::vector<std::string>& args) {
  if (context_ == nullptr) {
    lastError_ = "not connected";
    return nullptr;
  }
  // Each argument goes with its length, so a password or name that holds blanks or NUL bytes is
  // sent unchanged as one argument.
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  argv.reserve(args.size());
  lengths.reserve(args.size());
  for (const std::string& arg : args) {
    argv.push_back(arg.data());
    lengths.push_back(arg.size());
  }
  void* raw = redisCommandArgv(context_, static_cast<int>(args.size()), argv.data(),
                               lengths.data());
  if (raw == nullptr) {
    lastError_ = context_->errstr[0] != '\0' ? context_->errstr : "no reply";
    // hiredis cannot use a context after an I/O or protocol error.
    Close();
    return nullptr;
  }
  return RedisReply(static_cast<redisReply*>(raw));
}
