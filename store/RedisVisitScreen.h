// RedisVisitScreen: the repeat-visit screen shared by the servers of one Redis.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <utility>

#include "config/VisitScreen.h"
#include "platform/Mutex.h"
#include "store/RedisLink.h"

// A visit is a key PREFIX:seen:ADDRESS:NAME that expires after the window; a visit seen by
// any server screens the next one on every server. Visits are told apart by counter name,
// so no two counters share their screening. While Redis cannot be reached the screen
// remembers visits in this server's memory, for the same window.
class RedisVisitScreen : public VisitScreen {
 public:
  // `link` must outlive the screen. A window of 0 seconds or less screens nothing.
  RedisVisitScreen(RedisLink* link, std::string keyPrefix, int windowSeconds,
                   time_t (*now)() = nullptr);

  bool IsRepeatVisit(uint32_t clientAddress, int counterIndex, const char* counterName) override
      EXCLUDES(localMutex_);
  // Redis expires its keys itself; this forgets the visits remembered while it was away.
  void PurgeExpired() override EXCLUDES(localMutex_);

 private:
  bool IsRepeatLocally(const std::string& address, const std::string& name)
      EXCLUDES(localMutex_);

  // Set by the constructor and read-only after it.
  RedisLink* link_;
  std::string keyPrefix_;
  int windowSeconds_;
  time_t (*now_)();

  Mutex localMutex_;
  // (address, name) -> time of the latest visit, while Redis cannot be reached.
  std::map<std::pair<std::string, std::string>, time_t> local_ GUARDED_BY(localMutex_);
};
