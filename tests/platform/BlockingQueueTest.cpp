// BlockingQueue hands elements from one writer to several blocked readers: first in, first
// out, each element to exactly one reader, empty elements (0 here) included.

#include "platform/BlockingQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using RequestQueue = BlockingQueue<int>;
int Element(int i) { return i; }
int Number(int p) { return p; }

TEST(BlockingQueueTest, FirstInFirstOutWithNullElements) {
  RequestQueue queue;
  int none = 0;
  EXPECT_FALSE(queue.TryRead(&none));
  queue.Write(Element(1));
  queue.Write(0);
  queue.Write(Element(2));
  EXPECT_EQ(queue.Size(), 3u);
  EXPECT_EQ(queue.Read(), Element(1));
  EXPECT_EQ(queue.Read(), 0);
  ASSERT_TRUE(queue.TryRead(&none));
  EXPECT_EQ(none, Element(2));
  EXPECT_EQ(queue.Size(), 0u);
}

TEST(BlockingQueueTest, ReadWaitsForAWrite) {
  RequestQueue queue;
  std::atomic<bool> returned{false};
  int got = 0;
  std::thread reader([&] {
    got = queue.Read();
    returned = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(returned.load());
  queue.Write(Element(7));
  reader.join();
  EXPECT_EQ(got, Element(7));
}

TEST(BlockingQueueTest, EveryElementReachesExactlyOneOfManyReaders) {
  constexpr int kReaders = 8;
  constexpr int kElements = 4000;
  RequestQueue queue;
  std::vector<std::vector<int>> taken(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      // A null element ends a reader, as the shutdown's wake-up elements end the workers.
      for (int p; (p = queue.Read()) != 0;) taken[r].push_back(Number(p));
    });
  }
  for (int i = 1; i <= kElements; ++i) queue.Write(Element(i));
  for (int r = 0; r < kReaders; ++r) queue.Write(0);
  for (std::thread& t : readers) t.join();

  std::vector<int> all;
  for (const std::vector<int>& mine : taken) {
    // Each reader sees its elements in the order they were written.
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kElements));
  for (int i = 0; i < kElements; ++i) EXPECT_EQ(all[i], i + 1);
  EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
