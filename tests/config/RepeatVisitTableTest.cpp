// The repeat-visit screen: repeats within the window, new slots for new pairs and for
// expired visits, the purge, eviction of the oldest visit and the 8-bit counter number.
#include "config/RepeatVisitTable.h"

#include <gtest/gtest.h>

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

  VisitRecord Slot(int index) {
    VisitRecord v = {};
    EXPECT_TRUE(table_.SlotAt(index, &v)) << "slot " << index;
    return v;
  }

  RepeatVisitTable table_;
};

TEST_F(RepeatVisitTableTest, InitSetsTheWindow) {
  EXPECT_EQ(table_.Capacity(), 8);
  EXPECT_EQ(table_.Used(), 0);
  EXPECT_EQ(table_.WindowSeconds(), kWindow);
}

TEST_F(RepeatVisitTableTest, SecondVisitWithinTheWindowIsARepeat) {
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 5), 0);
  g_now += 100;
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 5), 1);
  EXPECT_EQ(table_.Used(), 1);
  EXPECT_EQ(Slot(0).lastVisit, kStart + 100);  // the window now runs from here
  // Coming back again and again keeps the client a repeat visitor past the first window.
  g_now = kStart + 100 + kWindow - 1;
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 5), 1);
  EXPECT_EQ(table_.Used(), 1);
}

TEST_F(RepeatVisitTableTest, EachClientAndCounterPairHasItsOwnSlot) {
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 2), 0);  // another counter
  EXPECT_EQ(table_.IsRepeatVisit(kClientB, 1), 0);  // another client
  EXPECT_EQ(table_.Used(), 3);
  EXPECT_EQ(Slot(1).clientAddress, kClientA);
  EXPECT_EQ(Slot(1).counterNumber, 2);
  EXPECT_EQ(Slot(2).clientAddress, kClientB);
  EXPECT_EQ(Slot(2).counterNumber, 1);
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 2), 1);
  EXPECT_EQ(table_.IsRepeatVisit(kClientB, 1), 1);
}

TEST_F(RepeatVisitTableTest, CounterNumbersAreEightBits) {
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 257), 1);
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 256), 0);
  EXPECT_EQ(Slot(1).counterNumber, 0);
}

TEST_F(RepeatVisitTableTest, WindowBoundary) {
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);
  // At exactly lastVisit + window the visit is no repeat and the purge keeps the slot.
  g_now = kStart + kWindow;
  table_.PurgeExpired();
  EXPECT_EQ(Slot(0).clientAddress, kClientA);
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);
  EXPECT_EQ(table_.Used(), 2);
  // One second later the first visit is purged; the second one is still inside its window.
  g_now = kStart + kWindow + 1;
  table_.PurgeExpired();
  EXPECT_EQ(Slot(0).clientAddress, 0u);
  EXPECT_EQ(Slot(1).clientAddress, kClientA);
  EXPECT_EQ(table_.Used(), 2);  // used never shrinks
}

TEST_F(RepeatVisitTableTest, ExpiredVisitIsFoundFirstUntilThePurge) {
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);
  g_now = kStart + kWindow + 10;
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);  // expired: a second slot
  EXPECT_EQ(table_.Used(), 2);
  g_now += 5;
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);  // the stale slot still answers first
  EXPECT_EQ(table_.Used(), 3);
  EXPECT_EQ(Slot(0).lastVisit, kStart);              // and stays as it was

  table_.PurgeExpired();
  EXPECT_EQ(Slot(0).clientAddress, 0u);
  g_now += 5;
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 1);  // the newer slot is found now
  EXPECT_EQ(Slot(1).lastVisit, g_now);
  EXPECT_EQ(table_.Used(), 3);
}

TEST_F(RepeatVisitTableTest, FreedSlotsAreReusedBeforeNewOnes) {
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 2), 0);
  g_now = kStart + kWindow + 1;
  table_.PurgeExpired();
  EXPECT_EQ(table_.IsRepeatVisit(kClientB, 3), 0);
  EXPECT_EQ(Slot(0).clientAddress, kClientB);
  EXPECT_EQ(table_.Used(), 2);
}

TEST_F(RepeatVisitTableTest, FullTableEvictsTheOldestVisit) {
  table_.Init(3, kMinutes);
  for (int counter = 0; counter < 3; ++counter) {
    EXPECT_EQ(table_.IsRepeatVisit(kClientA, counter), 0);
    g_now += 10;
  }
  // Slot 0 is the oldest until its refresh makes slot 1 the oldest.
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 0), 1);
  g_now += 10;
  EXPECT_EQ(table_.IsRepeatVisit(kClientB, 9), 0);
  EXPECT_EQ(table_.Used(), 3);
  EXPECT_EQ(Slot(1).clientAddress, kClientB);
  EXPECT_EQ(Slot(1).counterNumber, 9);
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);  // its visit was forgotten
}

TEST_F(RepeatVisitTableTest, FullTablePurgesBeforeEvicting) {
  table_.Init(3, kMinutes);
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 0), 0);
  g_now += 1;
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);
  g_now = kStart + kWindow + 5;  // both visits have expired
  EXPECT_EQ(table_.IsRepeatVisit(kClientB, 2), 0);
  // The table is full: the purge frees both expired slots (eviction alone would free one).
  EXPECT_EQ(table_.IsRepeatVisit(kClientB, 3), 0);
  EXPECT_EQ(Slot(0).clientAddress, kClientB);
  EXPECT_EQ(Slot(0).counterNumber, 3);
  EXPECT_EQ(Slot(1).clientAddress, 0u);
  EXPECT_EQ(Slot(2).counterNumber, 2);
  EXPECT_EQ(table_.IsRepeatVisit(kClientB, 2), 1);
}

TEST_F(RepeatVisitTableTest, EqualTimesEvictTheLowestSlot) {
  table_.Init(2, kMinutes);
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 0), 0);
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);
  EXPECT_EQ(table_.IsRepeatVisit(kClientB, 2), 0);
  EXPECT_EQ(Slot(0).clientAddress, kClientB);
  EXPECT_EQ(Slot(1).counterNumber, 1);
}

TEST_F(RepeatVisitTableTest, NoSlotsRecordNothing) {
  table_.Init(0, kMinutes);
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);
  EXPECT_EQ(table_.IsRepeatVisit(kClientA, 1), 0);
  EXPECT_EQ(table_.Used(), 0);
  table_.PurgeExpired();
  VisitRecord v;
  EXPECT_FALSE(table_.SlotAt(0, &v));
}

TEST_F(RepeatVisitTableTest, ConcurrentClientsEachGetOneSlot) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  table_.Init(64, kMinutes);
  std::vector<std::thread> threads;
  std::vector<int> repeats(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) repeats[t] += table_.IsRepeatVisit(kClientA + t, 7);
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) table_.PurgeExpired();
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(table_.Used(), kThreads);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(repeats[t], kRounds - 1) << "client " << t;
}

}  // namespace
