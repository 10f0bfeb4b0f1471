#include "store/RedisVisitScreen.h"

#include <arpa/inet.h>
#include <hiredis/hiredis.h>

#include "common/CopyText.h"
#include "config/CounterStore.h"
#include "store/CounterScripts.h"

namespace {

time_t SystemTime() { return time(nullptr); }

// The address as the accepted socket holds it (network byte order), in dotted form.
std::string AddressText(uint32_t clientAddress) {
  in_addr address;
  address.s_addr = clientAddress;
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// The counter's name as the store keeps it (see RedisCounterStore).
std::string CounterName(const char* name) {
  const char* wanted = (name == nullptr || name[0] == '\0') ? kDefaultCounterName : name;
  char key[kCounterNameMax + 1];
  CopyText(key, wanted);
  return key;
}

}  // namespace

RedisVisitScreen::RedisVisitScreen(RedisLink* link, std::string keyPrefix, int windowSeconds,
                                   time_t (*now)())
    : link_(link),
      keyPrefix_(std::move(keyPrefix)),
      windowSeconds_(windowSeconds),
      now_(now != nullptr ? now : SystemTime) {}

bool RedisVisitScreen::IsRepeatVisit(uint32_t clientAddress, int /*counterIndex*/,
                                     const char* counterName) {
  if (windowSeconds_ <= 0) return false;
  const std::string address = AddressText(clientAddress);
  const std::string name = CounterName(counterName);
  // SET ... GET answers the previous value: none means a first visit. Either way the key
  // starts a new window, which is the "visit's time moves to now" of a repeat visit.
  RedisReply reply = link_->Run({"SET", SeenKey(keyPrefix_, address, name), "1", "EX",
                                 std::to_string(windowSeconds_), "GET"});
  if (reply == nullptr || reply->type == REDIS_REPLY_ERROR) {
    return IsRepeatLocally(address, name);
  }
  return reply->type != REDIS_REPLY_NIL;
}

bool RedisVisitScreen::IsRepeatLocally(const std::string& address, const std::string& name) {
  const time_t now = now_();
  MutexLock lock(&localMutex_);
  auto [visit, inserted] = local_.try_emplace({address, name}, now);
  if (inserted) return false;
  const bool repeat = now < visit->second + windowSeconds_;
  visit->second = now;
  return repeat;
}

void RedisVisitScreen::PurgeExpired() {
  const time_t now = now_();
  MutexLock lock(&localMutex_);
  for (auto visit = local_.begin(); visit != local_.end();) {
    if (visit->second + windowSeconds_ < now) {
      visit = local_.erase(visit);
    } else {
      ++visit;
    }
  }
}
