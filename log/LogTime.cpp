// Log timestamps: local time from the log clock, month names from a fixed table, and the
// standard zone offset taken when the time-zone setting is read.

#include "log/LogTime.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/CopyText.h"
#include "common/Months.h"

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;
// Room for a timestamp with fields outside their usual ranges (years past 9999), before it
// is cut to kLogTimeSize.
constexpr int kWideTimeSize = 64;

time_t SystemClock() { return time(nullptr); }

std::atomic<LogClock> logClock{SystemClock};
std::atomic<bool> zoneRead{false};
std::atomic<int> zoneOffset{0};
// Counts the readings of the time-zone setting, so that a thread's remembered timestamp
// from before a new reading is not used after it.
std::atomic<unsigned> zoneReadings{0};

// The last timestamp one thread formatted. A busy server writes many entries within one
// second, and converting the time (localtime_r takes the C library's time-zone lock) costs
// more than the rest of a request-log line.
struct RecentStamp {
  time_t second = 0;
  unsigned readings = 0;
  bool valid = false;
  char text[kLogTimeSize] = {};
};

// `timezone` (set by tzset) holds the seconds of standard time west of UTC.
int StandardOffsetFromTzset() {
  long eastMinutes = -timezone / kSecondsPerMinute;
  long magnitude = eastMinutes < 0 ? -eastMinutes : eastMinutes;
  long hhmm = magnitude / kMinutesPerHour * 100 + magnitude % kMinutesPerHour;
  return static_cast<int>(eastMinutes < 0 ? -hhmm : hhmm);
}

}  // namespace

void SetLogClock(LogClock clock) { logClock.store(clock != nullptr ? clock : SystemClock); }

void ReadLogTimeZone() {
  tzset();
  zoneOffset.store(StandardOffsetFromTzset());
  zoneRead.store(true);
  zoneReadings.fetch_add(1);
}

int LogZoneOffset() {
  if (!zoneRead.load()) ReadLogTimeZone();
  return zoneOffset.load();
}

char* FormatLogTime(char* buf) {
  time_t now = logClock.load()();
  const unsigned readings = zoneReadings.load();
  thread_local RecentStamp recent;
  if (recent.valid && recent.second == now && recent.readings == readings) {
    std::memcpy(buf, recent.text, std::strlen(recent.text) + 1);
    return buf;
  }
  struct tm local;
  std::memset(&local, 0, sizeof local);
  localtime_r(&now, &local);
  int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
  char wide[kWideTimeSize];
  snprintf(wide, sizeof wide, "[%02d/%s/%d:%02d:%02d:%02d %0+5d]", local.tm_mday,
           kMonthAbbreviations[month], local.tm_year + 1900, local.tm_hour, local.tm_min,
           local.tm_sec, LogZoneOffset());
  CopyText(buf, wide, kLogTimeSize - 1);
  std::memcpy(recent.text, buf, std::strlen(buf) + 1);
  recent.second = now;
  recent.readings = readings;
  recent.valid = true;
  return buf;
}
