// ServerThread starts detached threads that run their entry with the given argument on a
// stack large enough for the platform, independent of the object's lifetime.

#include "platform/ServerThread.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the entry functions saw, collected across threads.
struct Record {
  int arg;
  pthread_t self;
  size_t stackSize;
};

std::mutex recordMutex;
std::condition_variable recordAdded;
std::vector<Record> records;

size_t OwnStackSize() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

void RecordingEntry(int arg) {
  Record record{arg, pthread_self(), OwnStackSize()};
  // Notifying under the mutex: the waiter cannot return (and the process cannot exit and
  // destroy these globals) before this detached thread is done with them.
  std::lock_guard<std::mutex> lock(recordMutex);
  records.push_back(record);
  recordAdded.notify_all();
}

class ServerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearRecords(); }

  static void ClearRecords() {
    std::lock_guard<std::mutex> lock(recordMutex);
    records.clear();
  }

  // The records once `count` entries have run (fewer if they do not come within 10 s).
  std::vector<Record> WaitForRecords(size_t count) {
    std::unique_lock<std::mutex> lock(recordMutex);
    recordAdded.wait_for(lock, 10s, [count] { return records.size() >= count; });
    return records;
  }
};

TEST_F(ServerThreadTest, EachThreadRunsItsEntryOnceWithItsArgument) {
  ServerThread saver(RecordingEntry, 8192);
  ServerThread worker1(RecordingEntry, 64000);
  ServerThread worker2(RecordingEntry, 64000);
  saver.Start(0);
  worker1.Start(1);
  worker2.Start(2);

  std::vector<Record> seen = WaitForRecords(3);
  std::vector<int> args;
  for (const Record& r : seen) args.push_back(r.arg);
  std::sort(args.begin(), args.end());
  EXPECT_EQ(args, (std::vector<int>{0, 1, 2}));
}

TEST_F(ServerThreadTest, ThreadIdIsTheStartedThreads) {
  ServerThread thread(RecordingEntry, 64000);
  thread.Start(5);
  std::vector<Record> seen = WaitForRecords(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(pthread_equal(seen[0].self, thread.ThreadId()));
}

TEST_F(ServerThreadTest, ThreadOutlivesItsObject) {
  ServerThread* thread = new ServerThread(RecordingEntry, 8192);
  thread->Start(42);
  delete thread;  // neither stops nor waits for the thread
  std::vector<Record> seen = WaitForRecords(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].arg, 42);
}

TEST_F(ServerThreadTest, StackIsAtLeastTheRequestAndThePlatformMinimum) {
  const int kLargeRequest = 4 * 1024 * 1024;
  const int requests[] = {8192, 64000, kLargeRequest};
  for (int request : requests) {
    ClearRecords();
    ServerThread thread(RecordingEntry, request);
    thread.Start(request);
    std::vector<Record> seen = WaitForRecords(1);
    ASSERT_EQ(seen.size(), 1u) << request;
    EXPECT_GE(seen[0].stackSize, static_cast<size_t>(request));
    EXPECT_GE(seen[0].stackSize, kMinThreadStackSize);
    EXPECT_GE(seen[0].stackSize, static_cast<size_t>(PTHREAD_STACK_MIN));
  }
}

TEST(EffectiveStackSizeTest, RaisedToTheFloorAndRoundedToPages) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const int requests[] = {-1, 0, 8192, 64000, 3 * 1024 * 1024 + 1};
  for (int request : requests) {
    size_t size = EffectiveStackSize(request);
    EXPECT_GE(size, kMinThreadStackSize) << request;
    EXPECT_GE(size, static_cast<size_t>(PTHREAD_STACK_MIN)) << request;
    EXPECT_EQ(size % page, 0u) << request;
    if (request > 0) {
      EXPECT_GE(size, static_cast<size_t>(request));
      EXPECT_LT(size, std::max(static_cast<size_t>(request), kMinThreadStackSize) + page);
    }
  }
}

}  // namespace
