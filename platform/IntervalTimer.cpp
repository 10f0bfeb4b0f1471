// IntervalTimer on the steady clock or an injected tick source.

#include "platform/IntervalTimer.h"

#include <chrono>
#include <climits>

namespace {

uint64_t SteadyTicks() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

// floor(ticks * 1000 / frequency), limited to INT_MAX, without forming the product: split
// ticks into whole seconds and a remainder smaller than one second.
int TicksToMs(uint64_t ticks, uint32_t frequency) {
  uint64_t seconds = ticks / frequency;
  if (seconds > static_cast<uint64_t>(INT_MAX / 1000)) return INT_MAX;
  uint64_t rest = ticks % frequency;
  uint64_t ms = seconds * 1000 + rest * 1000 / frequency;
  return ms > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

IntervalTimer::IntervalTimer() : frequency(kSteadyTicksPerSecond), ticks(SteadyTicks) {}

IntervalTimer::IntervalTimer(TickSource ticks, uint32_t frequency)
    : frequency(frequency), ticks(ticks) {}

void IntervalTimer::Start() {
  stopTime = 0;
  startTime = ticks();
}

void IntervalTimer::Stop() { stopTime = ticks(); }

int IntervalTimer::ElapsedMs() const {
  if (startTime == 0) return kTimerNotStarted;
  if (stopTime == 0) return kTimerNotStopped;
  if (frequency == 0) return 0;
  bool backwards = stopTime < startTime;
  uint64_t span = backwards ? startTime - stopTime : stopTime - startTime;
  int ms = TicksToMs(span, frequency);
  return backwards ? -ms : ms;
}
