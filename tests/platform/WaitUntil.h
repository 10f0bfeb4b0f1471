// WaitUntil: what a test waits for (a count reached, a server answering, bytes delivered),
// asked again and again until it holds or a deadline passes, in place of a fixed sleep that
// is too short on a loaded machine and too long on an idle one.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testwait {

// Calls `done` until it returns true (then true) or `timeout` has passed (then false, after
// one last call), with `pause` between calls.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace testwait
