// Log timestamps: local time in the common log format with the standard zone offset.

#include "log/LogTime.h"

#include <gtest/gtest.h>

#include <string>

#include "LogTestSupport.h"
#include "log/LogFile.h"

namespace {

using logtest::FixClock;
using logtest::ScopedZone;
using logtest::UtcTime;

class LogTimeTest : public ::testing::Test {
 protected:
  void TearDown() override { SetLogClock(nullptr); }

  // The timestamp a log constructed under zone `tz` writes at `when`.
  static std::string StampIn(const char* tz, time_t when) {
    ScopedZone zone(tz);
    RequestLog log;  // reads the zone
    FixClock(when);
    char buf[kLogTimeSize];
    return FormatLogTime(buf);
  }
};

struct StampCase {
  const char* tz;
  time_t when;
  const char* expected;
};

TEST_F(LogTimeTest, LocalTimeAndStandardOffset) {
  const StampCase cases[] = {
      {"UTC0", UtcTime(1997, 3, 5, 14, 7, 9), "[05/Mar/1997:14:07:09 +0000]"},
      {"EST5", UtcTime(1997, 3, 5, 19, 7, 9), "[05/Mar/1997:14:07:09 -0500]"},
      {"EST5", UtcTime(2000, 1, 1, 4, 59, 59), "[31/Dec/1999:23:59:59 -0500]"},
      {"IST-5:30", UtcTime(1997, 3, 5, 8, 37, 9), "[05/Mar/1997:14:07:09 +0530]"},
      {"NST3:30", UtcTime(2001, 6, 15, 12, 0, 0), "[15/Jun/2001:08:30:00 -0330]"},
      // Summer in a zone with daylight saving time: the clock shows daylight time, the
      // offset stays the standard one.
      {"EST5EDT,M3.2.0,M11.1.0", UtcTime(1997, 7, 4, 16, 0, 0), "[04/Jul/1997:12:00:00 -0500]"},
      {"EST5EDT,M3.2.0,M11.1.0", UtcTime(1997, 1, 4, 17, 0, 0), "[04/Jan/1997:12:00:00 -0500]"},
  };
  for (const StampCase& c : cases) {
    EXPECT_EQ(StampIn(c.tz, c.when), c.expected) << c.tz;
  }
}

TEST_F(LogTimeTest, ZoneFromTheTimeZoneDatabase) {
  if (!logtest::FileExists("/usr/share/zoneinfo/America/New_York")) {
    GTEST_SKIP() << "no time-zone database";
  }
  EXPECT_EQ(StampIn("America/New_York", UtcTime(2023, 7, 14, 18, 30, 5)),
            "[14/Jul/2023:14:30:05 -0500]");
  EXPECT_EQ(StampIn("America/New_York", UtcTime(2023, 12, 1, 18, 30, 5)),
            "[01/Dec/2023:13:30:05 -0500]");
}

TEST_F(LogTimeTest, SameSecondAfterANewZoneReadingShowsTheNewZone) {
  const time_t when = UtcTime(1997, 3, 5, 19, 7, 9);
  EXPECT_EQ(StampIn("UTC0", when), "[05/Mar/1997:19:07:09 +0000]");
  EXPECT_EQ(StampIn("EST5", when), "[05/Mar/1997:14:07:09 -0500]");
  EXPECT_EQ(StampIn("EST5", when + 1), "[05/Mar/1997:14:07:10 -0500]");
}

TEST_F(LogTimeTest, FiveDigitYearIsCutToTheBuffer) {
  // 12000-01-01: one character more than a timestamp holds.
  EXPECT_EQ(StampIn("UTC0", UtcTime(12000, 1, 1, 0, 0, 0)), "[01/Jan/12000:00:00:00 +0000");
}

TEST_F(LogTimeTest, EnglishMonthNames) {
  const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int month = 1; month <= 12; ++month) {
    std::string expected = std::string("[15/") + kMonths[month - 1] + "/2020:00:00:00 +0000]";
    EXPECT_EQ(StampIn("UTC0", UtcTime(2020, month, 15, 0, 0, 0)), expected);
  }
}

}  // namespace
