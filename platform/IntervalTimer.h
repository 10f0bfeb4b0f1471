// IntervalTimer: a stopwatch on a monotonic high-resolution tick counter, read in whole
// milliseconds for the verbose per-request timing line.
#pragma once

#include <cstdint>

// Reads the current tick count of a monotonic clock.
using TickSource = uint64_t (*)();

// Ticks per second of the default tick source (nanoseconds of the steady clock).
inline constexpr uint32_t kSteadyTicksPerSecond = 1000000000u;

// ElapsedMs of a timer that was never started.
inline constexpr int kTimerNotStarted = -1;
// ElapsedMs of a timer started but not stopped since.
inline constexpr int kTimerNotStopped = -2;

// A reusable stopwatch. Each object is used by one thread.
class IntervalTimer {
 public:
  // A timer on the steady clock; both times 0.
  IntervalTimer();
  // A timer on another tick source with `frequency` ticks per second (used by tests to
  // control time). A tick count of 0 is taken as "no reading", so the source should not
  // return 0; a frequency of 0 makes every span read 0 ms.
  IntervalTimer(TickSource ticks, uint32_t frequency);

  // Forgets any previous reading and starts timing now.
  void Start();
  // Records the end of the timed span.
  void Stop();
  // The span between Start and Stop in whole milliseconds, truncated toward zero and limited
  // to the int range; kTimerNotStarted or kTimerNotStopped when there is no span.
  int ElapsedMs() const;

 private:
  uint64_t startTime = 0;
  uint64_t stopTime = 0;
  uint32_t frequency;
  TickSource ticks;
};
