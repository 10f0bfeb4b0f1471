// The global lock: re-entrant for its holder, exclusive against other threads whatever the
// operator's lock flag says.

#include "platform/GlobalLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A flag one thread raises and another waits for, with a time limit.
class Signal {
 public:
  void Raise() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

TEST(GlobalLockTest, OtherThreadsGetTheLockOnlyAfterTheLastRelease) {
  LockGlobal();
  LockGlobal();  // must not deadlock: the holder may take it again

  Signal trying;
  Signal acquired;
  std::thread other([&] {
    trying.Raise();
    LockGlobal();
    acquired.Raise();
    UnlockGlobal();
  });
  ASSERT_TRUE(trying.WaitFor(10s));

  UnlockGlobal();
  EXPECT_FALSE(acquired.WaitFor(200ms)) << "lock was free after one of two releases";

  UnlockGlobal();
  EXPECT_TRUE(acquired.WaitFor(10s)) << "lock still held after both releases";
  other.join();
}

TEST(GlobalLockTest, GuardReleasesOnScopeExit) {
  {
    GlobalLockGuard outer;
    GlobalLockGuard inner;
  }
  Signal acquired;
  std::thread other([&] {
    GlobalLockGuard guard;
    acquired.Raise();
  });
  EXPECT_TRUE(acquired.WaitFor(10s));
  other.join();
}

// Many threads update plain shared data under nested lock holds; a lock that does not
// exclude loses increments (and ThreadSanitizer reports the race).
TEST(GlobalLockExclusionTest, SerialisesUpdatesFromManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&counter] {
      for (int i = 0; i < kRounds; ++i) {
        LockGlobal();
        {
          GlobalLockGuard nested;
          long seen = counter;
          counter = seen + 1;
        }
        UnlockGlobal();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

}  // namespace
