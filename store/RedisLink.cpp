/*
 * Pools RedisConnection objects: Acquire blocks on poolFree_ until one is free, and Release
 * returns it and wakes one waiter. Run borrows a connection, reconnects when needed, and moves the
 * link between available and lost through MarkLost and MarkBack, which keep the back-off and send
 * one notice per change. RunScript sends EVALSHA with the SHA that Open stored, and falls back to
 * EVAL with the full source when no SHA is known or Redis answers NOSCRIPT.
 */
#include "store/RedisLink.h"

#include <hiredis/hiredis.h>

#include <cstring>

namespace {

constexpr const char kNoScriptPrefix[] = "NOSCRIPT";

bool IsNoScript(const RedisReply& reply) {
  return reply != nullptr && reply->type == REDIS_REPLY_ERROR &&
         std::strncmp(reply->str, kNoScriptPrefix, sizeof(kNoScriptPrefix) - 1) == 0;
}

}  // namespace

RedisLink::RedisLink(StoreLocation location, RedisLinkOptions options, StoreNotice notice)
    : location_(std::move(location)),
      options_(options),
      notice_(std::move(notice)),
      description_(DescribeStore(location_)) {
  if (options_.connections < 1) options_.connections = 1;
  for (int i = 0; i < options_.connections; ++i) {
    connections_.push_back(std::make_unique<RedisConnection>(location_, options_.timeoutMs));
    free_.push_back(connections_.back().get());
  }
}

RedisLink::~RedisLink() = default;

Status RedisLink::Open(const std::vector<const RedisScript*>& scripts) {
  RedisConnection* connection = Acquire();
  Status connected = connection->Connect();
  std::string reason = connected.message();
  bool ok = connected.ok();
  // Scripts load in order on the one connection; the first failure stops the loop, and the SHAs
  // stored so far stay.
  for (size_t i = 0; ok && i < scripts.size(); ++i) {
    RedisReply reply = connection->Command({"SCRIPT", "LOAD", scripts[i]->source});
    if (reply == nullptr || reply->type != REDIS_REPLY_STRING) {
      // No reply gives the connection's error and an error reply gives Redis's text; a reply of
      // any other type gives only the prefix.
      reason = reply == nullptr ? connection->LastError()
                                : std::string("SCRIPT LOAD: ") +
                                      (reply->type == REDIS_REPLY_ERROR ? reply->str : "");
      ok = false;
      break;
    }
    MutexLock lock(&shaMutex_);
    shas_.emplace_back(scripts[i], std::string(reply->str, reply->len));
  }
  Release(connection);
  if (!ok) return Status::Error("Cannot reach the counter store " + description_ + ": " + reason);
  return Status::OK();
}

RedisConnection* RedisLink::Acquire() {
  MutexLock lock(&poolMutex_);
  while (free_.empty()) poolFree_.Wait();
  RedisConnection* connection = free_.back();
  free_.pop_back();
  return connection;
}

void RedisLink::Release(RedisConnection* connection) {
  {
    MutexLock lock(&poolMutex_);
    free_.push_back(connection);
  }
  poolFree_.Signal();
}

// While lost, one caller at a time may try once the back-off has passed; the others fail
// at once so that no request waits on an unreachable Redis.
bool RedisLink::MayTry() {
  if (available_.load()) return true;
  MutexLock lock(&stateMutex_);
  // Checked again under the lock, because another caller may have brought the link back in the
  // meantime.
  if (available_.load()) return true;
  // While a probe runs, or before nextAttempt_, callers fail at once.
  if (probing_ || std::chrono::steady_clock::now() < nextAttempt_) return false;
  probing_ = true;
  return true;
}

bool RedisLink::EnsureConnected(RedisConnection* connection) {
  if (connection->IsConnected()) return true;
  return connection->Connect().ok();
}

void RedisLink::MarkLost(const std::string& reason) {
  MutexLock lock(&stateMutex_);
  // Each failed probe doubles the wait up to maxBackoffMs: with the defaults, 100, 200, 400 and so
  // on up to 5000 ms. A loss that is not a probe starts again at firstBackoffMs.
  if (probing_) {
    probing_ = false;
    backoffMs_ = backoffMs_ * 2 > options_.maxBackoffMs ? options_.maxBackoffMs : backoffMs_ * 2;
  } else {
    backoffMs_ = options_.firstBackoffMs;
  }
  nextAttempt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(backoffMs_);
  // exchange returns the old value, so only the change from available to lost sends the notice.
  if (available_.exchange(false) && notice_) {
    notice_("Counter store " + description_ + " lost: " + reason +
            "; hits are held and applied when it is back");
  }
}

void RedisLink::MarkBack() {
  if (available_.load()) return;
  MutexLock lock(&stateMutex_);
  probing_ = false;
  backoffMs_ = 0;
  // Only a change from lost to available raises comeBack_ and sends the notice.
  if (!available_.exchange(true)) {
    comeBack_.store(true);
    if (notice_) notice_("Counter store " + description_ + " is back");
  }
}

RedisReply RedisLink::Run(const std::vector<std::string>& args) {
  if (!MayTry()) return nullptr;
  RedisConnection* connection = Acquire();
  RedisReply reply;
  if (EnsureConnected(connection)) {
    reply = connection->Command(args);
    // A connection left over from before a restart of Redis fails once; a fresh one tells
    // whether Redis itself is gone. The command is not sent again: it may have been applied.
    if (reply == nullptr && !EnsureConnected(connection)) MarkLost(connection->LastError());
  } else {
    MarkLost(connection->LastError());
  }
  // Read before Release, because another caller may take the connection right after.
  const bool connected = connection->IsConnected();
  Release(connection);
  // An error reply from Redis still counts as reachable, and so does a connection that stayed
  // open.
  if (reply != nullptr || connected) MarkBack();
  return reply;
}

std::string RedisLink::ShaOf(const RedisScript& script) {
  MutexLock lock(&shaMutex_);
  for (const auto& [known, sha] : shas_) {
    if (known == &script) return sha;
  }
  return "";
}

RedisReply RedisLink::RunScript(const RedisScript& script, const std::vector<std::string>& keys,
                                const std::vector<std::string>& args) {
  std::vector<std::string> command = {"EVALSHA", ShaOf(script), std::to_string(keys.size())};
  command.insert(command.end(), keys.begin(), keys.end());
  command.insert(command.end(), args.begin(), args.end());
  // When Open stored no SHA for this script, the source is sent with EVAL.
  if (command[1].empty()) {
    command[0] = "EVAL";
    command[1] = script.source;
    return Run(command);
  }
  RedisReply reply = Run(command);
  // Any reply other than NOSCRIPT, null included, is returned as it is; only NOSCRIPT is retried,
  // once, with EVAL.
  if (!IsNoScript(reply)) return reply;
  command[0] = "EVAL";
  command[1] = script.source;
  return Run(command);
}
