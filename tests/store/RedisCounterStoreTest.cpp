// The Redis counter store against a real redis-server: the file store's semantics, exact
// totals and MAXCNTRS across servers, an outage with held hits, the journal, the first-start
// copy and the start-up failure.
#include "store/RedisCounterStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "config/CounterFile.h"
#include "store/HitJournal.h"
#include "tests/config/CounterRows.h"
#include "tests/platform/WaitUntil.h"
#include "tests/store/RedisServer.h"

namespace {

using countertest::LocalNoon;
using countertest::Row;
using countertest::Rows;

// Worked out once: mktime re-reads the time zone on every call, which is not safe while
// other threads stamp dates.
const time_t kJul9 = LocalNoon(2024, 7, 9);
time_t Jul9() { return kJul9; }  // stamps "Jul 09 2024"

class RedisCounterStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(redis_.Start());
    char pattern[] = "/tmp/tallix-store-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A store as one server would have it; notices go to `notices` when given.
  std::unique_ptr<RedisCounterStore> OpenStore(int maxCounters = 10,
                                               std::vector<std::string>* notices = nullptr,
                                               const std::string& prefix = "tallix") {
    RedisStoreOptions options;
    options.location = redis_.Location();
    options.keyPrefix = prefix;
    options.maxCounters = maxCounters;
    options.link.connections = 4;
    options.link.timeoutMs = 500;
    options.link.maxBackoffMs = 200;
    options.now = Jul9;
    if (notices != nullptr) {
      options.notice = [notices](const std::string& line) { notices->push_back(line); };
    }
    auto store = std::make_unique<RedisCounterStore>(options);
    Status opened = store->Open();
    EXPECT_TRUE(opened.ok()) << opened.message();
    return store;
  }

  // Saves until the store holds nothing (the back-off decides when it tries again).
  static bool DrainHeld(RedisCounterStore* store) {
    return testwait::WaitUntil(
        [&] {
          store->Save();
          return store->HeldHitCount() == 0;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
  }

  RedisServer redis_;
  std::string dir_;
};

// The same requests against the counter file and the Redis store give the same rows.
TEST_F(RedisCounterStoreTest, BehavesAsTheCounterFile) {
  CounterFile file;
  file.SetClock(Jul9);
  file.LoadCounterValues((dir_ + "/tqcount").c_str(), 3, 1);
  auto redis = OpenStore(3);
  CounterStore* stores[] = {&file, redis.get()};

  struct Step {
    const char* name;
    CounterLookup lookup;
    CounterUpdate update;
    int32_t preset;
  };
  const Step steps[] = {
      {"A", CounterLookup::kCreate, CounterUpdate::kIncrement, 0},   // stamps, 1
      {"", CounterLookup::kCreate, CounterUpdate::kNone, 0},         // DEFAULT: 0, stamped
      {"A", CounterLookup::kFind, CounterUpdate::kPreset, 500},      // 500, date cleared
      {"B", CounterLookup::kCreateStamped, CounterUpdate::kPreset, 0},
      {"B", CounterLookup::kFind, CounterUpdate::kPreset, -7},       // keeps the date
      {"B", CounterLookup::kFind, CounterUpdate::kIncrement, 0},     // -6
      {"C", CounterLookup::kCreate, CounterUpdate::kIncrement, 0},   // the table is full
      {"DEFAULT", CounterLookup::kFind, CounterUpdate::kPreset, INT32_MAX},
      {"DEFAULT", CounterLookup::kFind, CounterUpdate::kIncrement, 0},  // stays at the top
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", CounterLookup::kFind, CounterUpdate::kIncrement, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    int results[2];
    for (int s = 0; s < 2; ++s) {
      int index = stores[s]->FindCounter(step.name, step.lookup);
      results[s] = index < 0 ? -100 : stores[s]->UpdateCounter(index, step.update, step.preset);
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(Rows(*redis), Rows(file));
  }
  char fileDate[kStartDateMax + 1] = "", redisDate[kStartDateMax + 1] = "";
  ASSERT_TRUE(file.CounterStartDate(0, fileDate));  // stamps A again
  ASSERT_TRUE(redis->CounterStartDate(0, redisDate));
  EXPECT_STREQ(redisDate, fileDate);
  EXPECT_EQ(Rows(*redis), Rows(file));
  EXPECT_EQ(redis->CounterCount(), 3);
  EXPECT_EQ(redis->UpdateCounter(3, CounterUpdate::kIncrement, 0), -1);
}

// Three servers of 16 threads each: every hit is one step in Redis, so the counts handed
// out are 1..N exactly once and every server reports the total.
TEST_F(RedisCounterStoreTest, ThreeServersGiveExactTotals) {
  constexpr int kServers = 3, kThreads = 16, kHits = 150;
  std::vector<std::unique_ptr<RedisCounterStore>> servers;
  for (int s = 0; s < kServers; ++s) servers.push_back(OpenStore());
  std::vector<std::vector<int>> seen(kServers * kThreads);
  std::vector<std::thread> threads;
  for (int s = 0; s < kServers; ++s) {
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, s, t] {
        RedisCounterStore& store = *servers[s];
        for (int i = 0; i < kHits; ++i) {
          const char* name = (i % 3 == 0) ? "OTHER" : "PAGE";
          int index = store.FindCounter(name, CounterLookup::kFind);
          if (index < 0) index = store.FindCounter(name, CounterLookup::kCreate);
          const int count = store.UpdateCounter(index, CounterUpdate::kIncrement, 0);
          if (name[0] == 'P') seen[s * kThreads + t].push_back(count);
        }
      });
    }
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<int> counts;
  for (const auto& list : seen) counts.insert(counts.end(), list.begin(), list.end());
  std::sort(counts.begin(), counts.end());
  const int pageHits = static_cast<int>(counts.size());
  ASSERT_EQ(pageHits, kServers * kThreads * (kHits - kHits / 3));
  for (int i = 0; i < pageHits; ++i) ASSERT_EQ(counts[i], i + 1);
  for (auto& server : servers) {
    std::vector<Row> rows = Rows(*server);
    ASSERT_EQ(rows.size(), 2u);
    int total = rows[0].count + rows[1].count;
    EXPECT_EQ(total, kServers * kThreads * kHits);
  }
}

// However many servers create counters at once, MAXCNTRS counters exist, indexed 0..max-1.
TEST_F(RedisCounterStoreTest, MaxCountersHoldsAcrossServers) {
  constexpr int kMax = 10;
  std::vector<std::unique_ptr<RedisCounterStore>> servers;
  for (int s = 0; s < 3; ++s) servers.push_back(OpenStore(kMax));
  std::mutex mutex;
  std::set<int> indexes;
  int refused = 0;
  std::vector<std::thread> threads;
  for (int s = 0; s < 3; ++s) {
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, s, t] {
        for (int i = 0; i < 5; ++i) {
          std::string name = "C" + std::to_string(s) + "_" + std::to_string(t) + "_" +
                             std::to_string(i);
          int index = servers[s]->FindCounter(name.c_str(), CounterLookup::kCreate);
          std::lock_guard<std::mutex> lock(mutex);
          if (index < 0) ++refused; else indexes.insert(index);
        }
      });
    }
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(indexes.size(), static_cast<size_t>(kMax));
  EXPECT_EQ(*indexes.rbegin(), kMax - 1);
  EXPECT_EQ(refused, 3 * 8 * 5 - kMax);
  EXPECT_EQ(redis_.Query({"LLEN", "tallix:names"}), "10");
  for (auto& server : servers) EXPECT_EQ(Rows(*server).size(), static_cast<size_t>(kMax));
}

// Redis stops while hits go on: each is answered with the last count plus the hits held,
// the error log gets one line when the store is lost and one when it is back, and the held
// hits reach Redis. A new counter cannot be created meanwhile.
TEST_F(RedisCounterStoreTest, OutageHoldsHitsUntilRedisIsBack) {
  std::vector<std::string> notices;
  auto store = OpenStore(10, &notices);
  const int index = store->FindCounter("PAGE", CounterLookup::kCreate);
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(store->UpdateCounter(index, CounterUpdate::kIncrement, 0), i);

  redis_.Stop();
  for (int i = 11; i <= 35; ++i) {
    ASSERT_EQ(store->UpdateCounter(index, CounterUpdate::kIncrement, 0), i);
  }
  EXPECT_EQ(store->HeldHitCount(), 25);
  EXPECT_EQ(store->FindCounter("NEW", CounterLookup::kCreate), -1);
  EXPECT_EQ(store->FindCounter("PAGE", CounterLookup::kFind), index);
  EXPECT_EQ(Rows(*store), (std::vector<Row>{{"PAGE", 35, "Jul 09 2024"}}));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("lost"), std::string::npos) << notices[0];

  ASSERT_TRUE(redis_.Start());  // the append-only file brings back the 10 hits
  ASSERT_TRUE(DrainHeld(store.get()));
  EXPECT_EQ(redis_.Query({"HGET", "tallix:counter:PAGE", "count"}), "35");
  EXPECT_EQ(store->UpdateCounter(index, CounterUpdate::kIncrement, 0), 36);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[1].find("is back"), std::string::npos) << notices[1];
  auto other = OpenStore();
  EXPECT_EQ(Rows(*other), (std::vector<Row>{{"PAGE", 36, "Jul 09 2024"}}));
}

// Hits still held at a stop go to the journal; the next start applies them, presets too.
TEST_F(RedisCounterStoreTest, JournalCarriesHeldHitsToTheNextStart) {
  const std::string journal = HitJournalPath(dir_ + "/tqcount");
  {
    auto store = OpenStore();
    const int page = store->FindCounter("PAGE", CounterLookup::kCreate);
    const int reset = store->FindCounter("RESET", CounterLookup::kCreate);
    store->UpdateCounter(page, CounterUpdate::kIncrement, 0);
    store->UpdateCounter(reset, CounterUpdate::kIncrement, 0);
    redis_.Stop();
    for (int i = 0; i < 7; ++i) store->UpdateCounter(page, CounterUpdate::kIncrement, 0);
    EXPECT_EQ(store->UpdateCounter(reset, CounterUpdate::kPreset, 100), 100);
    EXPECT_EQ(store->UpdateCounter(reset, CounterUpdate::kIncrement, 0), 101);
    Status written = store->WriteJournal(journal);
    ASSERT_TRUE(written.ok()) << written.message();
    ASSERT_TRUE(std::filesystem::exists(journal));
  }
  ASSERT_TRUE(redis_.Start());
  auto store = OpenStore();
  Status applied = store->ApplyJournal(journal);
  ASSERT_TRUE(applied.ok()) << applied.message();
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(Rows(*store), (std::vector<Row>{{"PAGE", 8, "Jul 09 2024"},
                                            {"RESET", 101, "Jul 09 2024"}}));
  // Applied once: a second start finds no journal.
  applied = store->ApplyJournal(journal);
  ASSERT_TRUE(applied.ok()) << applied.message();
  EXPECT_EQ(Rows(*OpenStore())[0].count, 8);
}

// The first start against an empty namespace copies the counter file, counts and dates, in
// order; later starts and other namespaces are not touched.
TEST_F(RedisCounterStoreTest, FirstStartCopiesTheCounterFileOnce) {
  const std::string path = dir_ + "/tqcount";
  std::ofstream(path) << "HOME 1234 Mar 05 2021\nDEFAULT 7\nNEWS -3 Dec 31 1999\n";
  CounterFile file;
  file.LoadCounterValues(path.c_str(), 10, 0);

  auto store = OpenStore();
  int copied = -1;
  Status imported = store->ImportCounters(file, &copied);
  ASSERT_TRUE(imported.ok()) << imported.message();
  EXPECT_EQ(copied, 3);
  // The dates as the file loader reads them.
  const std::vector<Row> expected = {{"HOME", 1234, "Mar 5  2021"},
                                     {"DEFAULT", 7, ""},
                                     {"NEWS", -3, "Dec 31 1999"}};
  EXPECT_EQ(Rows(*store), expected);
  EXPECT_EQ(store->UpdateCounter(store->FindCounter("NEWS", CounterLookup::kFind),
                                 CounterUpdate::kIncrement, 0), -2);

  auto second = OpenStore();
  imported = second->ImportCounters(file, &copied);
  ASSERT_TRUE(imported.ok()) << imported.message();
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(Rows(*second)[2].count, -2);
  auto elsewhere = OpenStore(10, nullptr, "othersite");
  EXPECT_TRUE(Rows(*elsewhere).empty());
  EXPECT_EQ(elsewhere->FindCounter("HOME", CounterLookup::kFind), -1);
}

TEST_F(RedisCounterStoreTest, OpenFailsWithOneLineNamingTheStore) {
  redis_.Stop();
  RedisStoreOptions options;
  options.location = redis_.Location();
  options.location.password = "secret";
  RedisCounterStore store(options);
  Status opened = store.Open();
  EXPECT_FALSE(opened.ok());
  const std::string& error = opened.message();
  const std::string named = "redis://:********@127.0.0.1:" + std::to_string(redis_.Port()) + "/0";
  EXPECT_NE(error.find(named), std::string::npos) << error;
  EXPECT_EQ(error.find("secret"), std::string::npos);
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

}  // namespace
