// The shared repeat-visit screen: one visit screens the next on every server, per address
// and counter name, for the window; answered from memory while Redis is away.
#include "store/RedisVisitScreen.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "tests/store/RedisServer.h"

namespace {

uint32_t Address(const char* dotted) { return inet_addr(dotted); }

class RedisVisitScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(redis_.Start()); }

  std::unique_ptr<RedisLink> OpenLink() {
    RedisLinkOptions options;
    options.timeoutMs = 500;
    auto link = std::make_unique<RedisLink>(redis_.Location(), options, nullptr);
    Status opened = link->Open({});
    EXPECT_TRUE(opened.ok()) << opened.message();
    return link;
  }

  RedisServer redis_;
};

TEST_F(RedisVisitScreenTest, AVisitScreensTheNextOnEveryServer) {
  auto linkA = OpenLink(), linkB = OpenLink();
  RedisVisitScreen serverA(linkA.get(), "tallix", 1800), serverB(linkB.get(), "tallix", 1800);
  const uint32_t visitor = Address("192.0.2.7");
  EXPECT_FALSE(serverA.IsRepeatVisit(visitor, 0, "PAGE"));
  EXPECT_TRUE(serverB.IsRepeatVisit(visitor, 0, "PAGE"));
  EXPECT_TRUE(serverA.IsRepeatVisit(visitor, 0, "PAGE"));
  // Another visitor, another counter (even one whose index shares its low 8 bits).
  EXPECT_FALSE(serverB.IsRepeatVisit(Address("192.0.2.8"), 0, "PAGE"));
  EXPECT_FALSE(serverB.IsRepeatVisit(visitor, 256, "OTHER"));
  // An empty name is DEFAULT, as in the store.
  EXPECT_FALSE(serverA.IsRepeatVisit(visitor, 1, ""));
  EXPECT_TRUE(serverB.IsRepeatVisit(visitor, 1, "DEFAULT"));
  // Redis ends the window: the key expires SCRTIME after the latest visit.
  const int ttl = std::stoi(redis_.Query({"TTL", "tallix:seen:192.0.2.7:PAGE"}));
  EXPECT_GT(ttl, 1790);
  EXPECT_LE(ttl, 1800);
}

TEST_F(RedisVisitScreenTest, NoWindowScreensNothing) {
  auto link = OpenLink();
  RedisVisitScreen screen(link.get(), "tallix", 0);
  EXPECT_FALSE(screen.IsRepeatVisit(Address("192.0.2.7"), 0, "PAGE"));
  EXPECT_FALSE(screen.IsRepeatVisit(Address("192.0.2.7"), 0, "PAGE"));
}

time_t g_now = 1000;
time_t TestClock() { return g_now; }

TEST_F(RedisVisitScreenTest, ScreensFromMemoryWhileRedisIsAway) {
  auto link = OpenLink();
  RedisVisitScreen screen(link.get(), "tallix", 60, TestClock);
  redis_.Stop();
  const uint32_t visitor = Address("192.0.2.7");
  EXPECT_FALSE(screen.IsRepeatVisit(visitor, 0, "PAGE"));
  g_now += 59;
  EXPECT_TRUE(screen.IsRepeatVisit(visitor, 0, "PAGE"));  // the window starts again
  g_now += 61;
  screen.PurgeExpired();
  EXPECT_FALSE(screen.IsRepeatVisit(visitor, 0, "PAGE"));
}

}  // namespace
