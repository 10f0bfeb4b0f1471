// WakingQueue: one wake call per write, readable on the handle while calls are pending, and
// every element reaching exactly one of several readers that sleep in epoll sets, as the
// workers do.
#include "platform/WakingQueue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

bool Readable(int handle) {
  pollfd p{handle, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(WakingQueueTest, OneWakeCallPerWriteAndFirstInFirstOut) {
  WakingQueue<int> queue;
  ASSERT_TRUE(queue.Open());
  int element = -1;
  EXPECT_FALSE(queue.TryRead(&element));
  EXPECT_FALSE(Readable(queue.Handle()));

  for (int i = 1; i <= 3; ++i) queue.Write(i);
  EXPECT_EQ(queue.Size(), 3u);
  EXPECT_TRUE(Readable(queue.Handle()));
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(queue.TryRead(&element));
    EXPECT_EQ(element, i);
  }
  EXPECT_FALSE(queue.TryRead(&element));
  // The calls outlive the elements taken without them, one per write, then none.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Readable(queue.Handle()));
    EXPECT_TRUE(queue.TakeWake());
  }
  EXPECT_FALSE(queue.TakeWake());
  EXPECT_FALSE(Readable(queue.Handle()));
}

// Readers that sleep on the handle (each in its own epoll set, exclusive, taking one call per
// wake-up) and also look without being woken; writers in several threads. Every element
// reaches exactly one reader, and a null element ends each reader.
TEST(WakingQueueTest, EveryElementReachesExactlyOneSleepingReader) {
  constexpr int kReaders = 6;
  constexpr int kWriters = 3;
  constexpr int kPerWriter = 3000;
  WakingQueue<int> queue;
  ASSERT_TRUE(queue.Open());
  std::vector<std::vector<int>> taken(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      const int set = epoll_create1(EPOLL_CLOEXEC);
      epoll_event event{};
      event.events = EPOLLIN | EPOLLEXCLUSIVE;
      ASSERT_EQ(epoll_ctl(set, EPOLL_CTL_ADD, queue.Handle(), &event), 0);
      for (;;) {
        int element;
        if (queue.TryRead(&element)) {
          if (element == 0) break;
          taken[r].push_back(element);
          continue;
        }
        // A long timeout: a lost wake-up shows as a test that takes minutes.
        if (epoll_wait(set, &event, 1, 60000) == 1) queue.TakeWake();
      }
      close(set);
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 1; i <= kPerWriter; ++i) queue.Write(w * kPerWriter + i);
    });
  }
  for (std::thread& t : writers) t.join();
  for (int r = 0; r < kReaders; ++r) queue.Write(0);
  for (std::thread& t : readers) t.join();

  std::vector<int> all;
  for (const std::vector<int>& mine : taken) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kWriters * kPerWriter));
  for (int i = 0; i < kWriters * kPerWriter; ++i) ASSERT_EQ(all[i], i + 1);
  EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
