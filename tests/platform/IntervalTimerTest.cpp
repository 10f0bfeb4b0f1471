// IntervalTimer readings: the "no span" codes, exact truncated milliseconds from an injected
// tick source (also for spans of hours and large tick counts), and the real clock.

#include "platform/IntervalTimer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "platform/ServerThread.h"

namespace {

uint64_t fakeNow = 1;
uint64_t FakeTicks() { return fakeNow; }

TEST(IntervalTimerTest, NoSpanCodes) {
  IntervalTimer steady;
  EXPECT_EQ(steady.ElapsedMs(), -1);

  IntervalTimer timer(FakeTicks, 1000);
  EXPECT_EQ(timer.ElapsedMs(), -1);
  fakeNow = 50;
  timer.Stop();  // a stop without a start is still "never started"
  EXPECT_EQ(timer.ElapsedMs(), -1);

  timer.Start();
  EXPECT_EQ(timer.ElapsedMs(), -2);
  fakeNow = 1050;
  timer.Stop();
  EXPECT_EQ(timer.ElapsedMs(), 1000);
  EXPECT_EQ(timer.ElapsedMs(), 1000);  // reading changes nothing

  fakeNow = 5000;
  timer.Start();  // forgets the previous reading
  EXPECT_EQ(timer.ElapsedMs(), -2);
  fakeNow = 5250;
  timer.Stop();
  EXPECT_EQ(timer.ElapsedMs(), 250);
}

struct SpanCase {
  const char* name;
  uint32_t frequency;
  uint64_t start;
  uint64_t stop;
  int expectedMs;
};

constexpr uint64_t kNs = 1000000000ull;
constexpr uint32_t kOs2TimerFrequency = 1193180;  // the PC timer chip's rate
constexpr uint32_t kMaxFrequency = 4294967295u;

// Expected values worked out by hand from (stop - start) * 1000 / frequency.
const SpanCase kSpans[] = {
    {"whole second", 1000, 5, 1005, 1000},
    {"just under one ms", kSteadyTicksPerSecond, 1, 1 + 999999, 0},
    {"exactly one ms", kSteadyTicksPerSecond, 1, 1 + 1000000, 1},
    {"truncated third", 3, 10, 11, 333},
    {"three hours and 999.999999 ms", kSteadyTicksPerSecond, 100,
     100 + 3 * 3600 * kNs + 999999999, 10800999},
    {"two hours on the PC timer", kOs2TimerFrequency, 1, 1 + 7200ull * kOs2TimerFrequency,
     7200000},
    {"90 minutes from a large tick count", kSteadyTicksPerSecond, 1ull << 62,
     (1ull << 62) + 5400 * kNs, 5400000},
    // spans and products far beyond 32 bits
    {"two hours at the highest frequency", kMaxFrequency, 1,
     1 + 7200ull * kMaxFrequency + (kMaxFrequency - 1), 7200999},
    {"longer than an int of ms", 1000, 1, 1 + 3000000000ull, INT_MAX},
    // span * 1000 wraps to 0 in 64 bits; the reading saturates instead
    {"span * 1000 beyond 64 bits", 1000, 1, 1 + (1ull << 61), INT_MAX},
};

TEST(IntervalTimerTest, ElapsedMsFromInjectedTicks) {
  for (const SpanCase& c : kSpans) {
    IntervalTimer timer(FakeTicks, c.frequency);
    fakeNow = c.start;
    timer.Start();
    fakeNow = c.stop;
    timer.Stop();
    EXPECT_EQ(timer.ElapsedMs(), c.expectedMs) << c.name;
  }
}

TEST(IntervalTimerTest, SteadyClockMeasuresASleep) {
  IntervalTimer timer;
  timer.Start();
  SleepMs(30);
  timer.Stop();
  EXPECT_GE(timer.ElapsedMs(), 30);
  EXPECT_LT(timer.ElapsedMs(), 60000);
}

}  // namespace
