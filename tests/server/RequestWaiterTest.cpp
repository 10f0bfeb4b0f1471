// RequestWaiter on real loopback connections: a connection is handed on when its input
// arrives, a silent one is closed after the wait, the bounds close the oldest first, and
// connections added by several threads while another waits are each handed on once.
#include "server/RequestWaiter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/TCPSocket.h"
#include "tests/net/Loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

// A plain client connected from 127.0.0.<host> to 127.0.0.1:port, or -1.
int ConnectFrom(int host, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(host));
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // no bind conflict later
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the server side of fd was closed without sending anything (within waitMs).
bool ClosedByServer(int fd, int waitMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return false;
  char byte;
  return recv(fd, &byte, 1, 0) == 0;
}

class RequestWaiterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_.Bind(0);
    listener_.Listen(64);
    port_ = nettest::LocalPort(listener_.Handle());
  }
  void TearDown() override {
    for (int fd : clients_) close(fd);
  }

  // Connects a client from 127.0.0.<host> and gives the accepted side to the waiter.
  int Connect(RequestWaiter* waiter, int host) {
    int fd = ConnectFrom(host, port_);
    EXPECT_GE(fd, 0);
    clients_.push_back(fd);
    auto accepted = std::make_unique<TCPSocket>(TCPSocket::ForAccept{});
    listener_.Accept(*accepted);
    waiter->Add(std::move(accepted));
    return fd;
  }

  TCPSocket listener_;
  uint16_t port_ = 0;
  std::vector<int> clients_;
};

TEST_F(RequestWaiterTest, HandsOnInputAndClosesSilentClientsAfterTheWait) {
  RequestWaiter waiter(300, 8, 8);
  ASSERT_TRUE(waiter.Open().ok());
  const int talking = Connect(&waiter, 1);
  const int silent = Connect(&waiter, 1);
  ASSERT_EQ(waiter.Waiting(), 2);

  ASSERT_EQ(send(talking, "GET /", 5, 0), 5);
  std::vector<std::unique_ptr<TCPSocket>> handed;
  const auto start = Clock::now();
  while (handed.empty() && Clock::now() - start < std::chrono::seconds(2)) {
    const int n =
        waiter.Wait(100, [&](std::unique_ptr<TCPSocket> s) { handed.push_back(std::move(s)); });
    EXPECT_EQ(n, static_cast<int>(handed.size()));
  }
  ASSERT_EQ(handed.size(), 1u);
  char text[8] = {};
  EXPECT_EQ(handed[0]->Recv(text, sizeof text, MSG_DONTWAIT), 5);
  EXPECT_STREQ(text, "GET /");
  EXPECT_EQ(waiter.Waiting(), 1);

  // The silent one is closed, without a byte, once its wait is up; never handed on.
  while (waiter.Waiting() > 0 && Clock::now() - start < std::chrono::seconds(3)) {
    waiter.Wait(100, [&](std::unique_ptr<TCPSocket> s) { handed.push_back(std::move(s)); });
  }
  EXPECT_EQ(handed.size(), 1u);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_TRUE(ClosedByServer(silent, 1000));
}

TEST_F(RequestWaiterTest, TheOldestMakeRoomPerAddressAndInAll) {
  RequestWaiter waiter(60000, 2, 3);
  ASSERT_TRUE(waiter.Open().ok());
  const int a1 = Connect(&waiter, 2);
  const int a2 = Connect(&waiter, 2);
  const int a3 = Connect(&waiter, 2);  // a1, the oldest of its address, goes
  EXPECT_TRUE(ClosedByServer(a1, 1000));
  EXPECT_EQ(waiter.Waiting(), 2);
  const int b1 = Connect(&waiter, 3);
  const int c1 = Connect(&waiter, 4);  // the bound of 3 in all: a2, the oldest of all, goes
  EXPECT_TRUE(ClosedByServer(a2, 1000));
  EXPECT_EQ(waiter.Waiting(), 3);
  for (int fd : {a3, b1, c1}) EXPECT_FALSE(ClosedByServer(fd, 100));

  // The stop closes the waiting connections and every one added after it.
  waiter.CloseAll();
  EXPECT_EQ(waiter.Waiting(), 0);
  for (int fd : {a3, b1, c1}) EXPECT_TRUE(ClosedByServer(fd, 1000));
  const int late = Connect(&waiter, 5);
  EXPECT_EQ(waiter.Waiting(), 0);
  EXPECT_TRUE(ClosedByServer(late, 1000));
}

// Workers add the connections they accepted while the main thread waits. Every connection
// whose client sends is handed on exactly once, even while the adders close others to make
// room (an event the wait already took may belong to a connection closed since).
TEST_F(RequestWaiterTest, ConnectionsAddedByManyThreadsAreHandedOnOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 40;
  // Per address at most 8: the adders keep closing their own oldest connections.
  RequestWaiter waiter(60000, 8, 1000);
  ASSERT_TRUE(waiter.Open().ok());

  // Accepted and connected up front, in one thread: the listener is not shared.
  struct Pair {
    int client;
    std::unique_ptr<TCPSocket> accepted;
  };
  std::vector<std::vector<Pair>> work(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      const int fd = ConnectFrom(10 + t, port_);
      ASSERT_GE(fd, 0);
      clients_.push_back(fd);
      auto accepted = std::make_unique<TCPSocket>(TCPSocket::ForAccept{});
      listener_.Accept(*accepted);
      ASSERT_GE(accepted->Handle(), 0);
      work[t].push_back(Pair{fd, std::move(accepted)});
    }
  }

  std::atomic<bool> adding{true};
  std::vector<std::unique_ptr<TCPSocket>> handed;
  std::thread waiting([&] {
    const auto give = [&](std::unique_ptr<TCPSocket> s) { handed.push_back(std::move(s)); };
    while (adding.load()) waiter.Wait(5, give);
    for (int idle = 0; idle < 20;) idle = waiter.Wait(20, give) == 0 ? idle + 1 : 0;
  });
  std::vector<std::thread> adders;
  for (int t = 0; t < kThreads; ++t) {
    adders.emplace_back([&, t] {
      for (Pair& p : work[t]) {
        waiter.Add(std::move(p.accepted));
        // Every other client sends at once; the rest stay silent.
        if (p.client % 2 == 0) {
          EXPECT_EQ(send(p.client, "G", 1, 0), 1);
        }
      }
    });
  }
  for (std::thread& a : adders) a.join();
  adding.store(false);
  waiting.join();

  // Each connection handed on is one whose client sent, once; the others were either
  // handed on or closed to make room, never both, and at most 8 per address still wait.
  std::set<uint64_t> peers;
  for (const auto& s : handed) {
    char byte = 0;
    EXPECT_EQ(s->Recv(&byte, 1, MSG_DONTWAIT), 1);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ASSERT_EQ(getpeername(s->Handle(), reinterpret_cast<sockaddr*>(&peer), &length), 0);
    const uint64_t id = uint64_t{ntohl(peer.sin_addr.s_addr)} << 16 | ntohs(peer.sin_port);
    EXPECT_TRUE(peers.insert(id).second);
  }
  EXPECT_LE(waiter.Waiting(), kThreads * 8);
  // (A connection closed with its byte unread is reset: the client sees an error, not the
  // end of input, so "open" here means nothing at all to read.)
  int sentAndOpen = 0;
  for (const auto& list : work) {
    for (const Pair& p : list) {
      pollfd look{p.client, POLLIN, 0};
      if (p.client % 2 == 0 && poll(&look, 1, 0) == 0) ++sentAndOpen;
    }
  }
  // A client that sent and was not closed to make room has been handed on.
  EXPECT_EQ(static_cast<int>(handed.size()), sentAndOpen);
}

}  // namespace
