// The repeat-visit screen: repeats within the window, visits told apart by visitor and
// counter name, the purge, a full table forgetting expired visits and then the oldest.
#include "config/RepeatVisitTable.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

time_t g_now = 0;
time_t TestClock() { return g_now; }

constexpr uint32_t kClientA = 0x0A000001;  // 10.0.0.1
constexpr uint32_t kClientB = 0x0A000002;
constexpr int kMinutes = 30;
constexpr time_t kWindow = kMinutes * 60;
constexpr time_t kStart = 1000000;

class RepeatVisitTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = kStart;
    table_.SetClock(TestClock);
    table_.Init(8, kMinutes);
  }

  // A visit of `client` to the counter `name` (row index 0: the screen does not use it).
  bool Visit(uint32_t client, const char* name) { return table_.IsRepeatVisit(client, 0, name); }

  // The time of the latest visit remembered, -1 when none is.
  int64_t Last(uint32_t client, const char* name) {
    int64_t time = -1;
    return table_.LastVisit(client, name, &time) ? time : -1;
  }

  RepeatVisitTable table_;
};

TEST_F(RepeatVisitTableTest, InitSetsTheWindow) {
  EXPECT_EQ(table_.Capacity(), 8);
  EXPECT_EQ(table_.Size(), 0);
  EXPECT_EQ(table_.WindowSeconds(), kWindow);
}

TEST_F(RepeatVisitTableTest, SecondVisitWithinTheWindowIsARepeat) {
  EXPECT_FALSE(Visit(kClientA, "PAGE"));
  g_now += 100;
  EXPECT_TRUE(Visit(kClientA, "PAGE"));
  EXPECT_EQ(table_.Size(), 1);
  EXPECT_EQ(Last(kClientA, "PAGE"), kStart + 100);  // the window runs from here
  // Coming back again and again keeps the visitor a repeat visitor past the first window.
  g_now = kStart + 100 + kWindow - 1;
  EXPECT_TRUE(Visit(kClientA, "PAGE"));
  EXPECT_EQ(table_.Size(), 1);
}

TEST_F(RepeatVisitTableTest, EachVisitorAndCounterIsRememberedApart) {
  EXPECT_FALSE(Visit(kClientA, "ONE"));
  EXPECT_FALSE(Visit(kClientA, "TWO"));  // another counter
  EXPECT_FALSE(Visit(kClientB, "ONE"));  // another visitor
  EXPECT_EQ(table_.Size(), 3);
  EXPECT_TRUE(Visit(kClientA, "TWO"));
  EXPECT_TRUE(Visit(kClientB, "ONE"));
  EXPECT_TRUE(Visit(kClientA, "ONE"));
}

// Counters are told apart by name, as the screen in Redis tells them apart, never by their
// row: a visitor of row 1 is still counted on row 257, and the same name is one counter
// whatever index comes with it.
TEST_F(RepeatVisitTableTest, CountersAreKnownByNameNotByRow) {
  EXPECT_FALSE(table_.IsRepeatVisit(kClientA, 1, "FIRST"));
  EXPECT_FALSE(table_.IsRepeatVisit(kClientA, 257, "OTHER"));
  EXPECT_FALSE(table_.IsRepeatVisit(kClientA, 1 + 256 * 3, "THIRD"));
  EXPECT_TRUE(table_.IsRepeatVisit(kClientA, 257, "FIRST"));
  EXPECT_TRUE(table_.IsRepeatVisit(kClientA, 1, "OTHER"));
  EXPECT_EQ(table_.Size(), 3);
}

TEST_F(RepeatVisitTableTest, NamesAreKeptAsTheStoreKeepsThem) {
  const std::string kLong = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // kept as its first 23 letters
  struct Case {
    const char* first;
    const char* again;
    bool repeat;
  } cases[] = {
      {"", "DEFAULT", true},
      {nullptr, "", true},
      {"DEFAULT", nullptr, true},
      {kLong.c_str(), "ABCDEFGHIJKLMNOPQRSTUVW", true},
      {"page", "PAGE", false},  // names are compared exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first != nullptr ? c.first : "(null)") + " then " +
                 (c.again != nullptr ? c.again : "(null)"));
    table_.Init(8, kMinutes);
    EXPECT_FALSE(Visit(kClientA, c.first));
    EXPECT_EQ(Visit(kClientA, c.again), c.repeat);
  }
}

TEST_F(RepeatVisitTableTest, WindowBoundary) {
  EXPECT_FALSE(Visit(kClientA, "PAGE"));
  g_now = kStart + 10;
  EXPECT_FALSE(Visit(kClientB, "PAGE"));
  // At exactly lastVisit + window the visit is no repeat and the purge keeps it.
  g_now = kStart + kWindow;
  table_.PurgeExpired();
  EXPECT_EQ(Last(kClientA, "PAGE"), kStart);
  // One second later the purge forgets it; the other visit is still inside its window.
  g_now = kStart + kWindow + 1;
  table_.PurgeExpired();
  EXPECT_EQ(Last(kClientA, "PAGE"), -1);
  EXPECT_EQ(Last(kClientB, "PAGE"), kStart + 10);
  EXPECT_EQ(table_.Size(), 1);
  EXPECT_FALSE(Visit(kClientA, "PAGE"));
}

// A visit after the window is no repeat and starts a new window: the next visit within it is
// a repeat, before or after a purge.
TEST_F(RepeatVisitTableTest, AnExpiredVisitStartsANewWindow) {
  EXPECT_FALSE(Visit(kClientA, "PAGE"));
  g_now = kStart + kWindow;
  EXPECT_FALSE(Visit(kClientA, "PAGE"));
  EXPECT_EQ(Last(kClientA, "PAGE"), kStart + kWindow);
  g_now += 5;
  EXPECT_TRUE(Visit(kClientA, "PAGE"));
  table_.PurgeExpired();
  g_now += 5;
  EXPECT_TRUE(Visit(kClientA, "PAGE"));
  EXPECT_EQ(table_.Size(), 1);
}

TEST_F(RepeatVisitTableTest, FullTableForgetsTheOldestVisit) {
  table_.Init(3, kMinutes);
  for (const char* name : {"P0", "P1", "P2"}) {
    EXPECT_FALSE(Visit(kClientA, name));
    g_now += 10;
  }
  // P0 is the oldest until its repeat makes P1 the oldest.
  EXPECT_TRUE(Visit(kClientA, "P0"));
  g_now += 10;
  EXPECT_FALSE(Visit(kClientB, "P9"));
  EXPECT_EQ(table_.Size(), 3);
  EXPECT_EQ(Last(kClientA, "P1"), -1);
  EXPECT_EQ(Last(kClientA, "P0"), kStart + 30);
  EXPECT_FALSE(Visit(kClientA, "P1"));  // its visit was forgotten
}

TEST_F(RepeatVisitTableTest, FullTableForgetsExpiredVisitsFirst) {
  table_.Init(3, kMinutes);
  EXPECT_FALSE(Visit(kClientA, "P0"));
  g_now += 1;
  EXPECT_FALSE(Visit(kClientA, "P1"));
  g_now = kStart + kWindow + 5;  // both visits have expired
  EXPECT_FALSE(Visit(kClientB, "P2"));
  // The table is full: both expired visits go (forgetting the oldest alone would free one).
  EXPECT_FALSE(Visit(kClientB, "P3"));
  EXPECT_EQ(table_.Size(), 2);
  EXPECT_EQ(Last(kClientA, "P0"), -1);
  EXPECT_EQ(Last(kClientA, "P1"), -1);
  EXPECT_TRUE(Visit(kClientB, "P2"));
  EXPECT_TRUE(Visit(kClientB, "P3"));
}

TEST_F(RepeatVisitTableTest, EqualTimesForgetTheFirstRecorded) {
  table_.Init(2, kMinutes);
  EXPECT_FALSE(Visit(kClientA, "P0"));
  EXPECT_FALSE(Visit(kClientA, "P1"));
  EXPECT_FALSE(Visit(kClientB, "P2"));
  EXPECT_EQ(Last(kClientA, "P0"), -1);
  EXPECT_EQ(Last(kClientA, "P1"), kStart);
}

TEST_F(RepeatVisitTableTest, NoRoomRecordsNothing) {
  table_.Init(0, kMinutes);
  EXPECT_FALSE(Visit(kClientA, "PAGE"));
  EXPECT_FALSE(Visit(kClientA, "PAGE"));
  EXPECT_EQ(table_.Size(), 0);
  table_.PurgeExpired();
  EXPECT_EQ(Last(kClientA, "PAGE"), -1);
}

TEST_F(RepeatVisitTableTest, ConcurrentVisitorsEachGetOneVisit) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  table_.Init(64, kMinutes);
  std::vector<std::thread> threads;
  std::vector<int> repeats(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) repeats[t] += Visit(kClientA + t, "PAGE") ? 1 : 0;
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) table_.PurgeExpired();
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(table_.Size(), kThreads);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(repeats[t], kRounds - 1) << "client " << t;
}

// New visitors from several threads push each other out: the table ends full, no fuller, and
// still answers.
TEST_F(RepeatVisitTableTest, ConcurrentNewVisitorsFillTheTableToItsCapacity) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 5000;
  table_.Init(16, kMinutes);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) Visit(kClientB + t * kRounds + i, "PAGE");
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(table_.Size(), 16);
  EXPECT_FALSE(Visit(kClientA, "PAGE"));
  EXPECT_TRUE(Visit(kClientA, "PAGE"));
}

}  // namespace
