// RequestWaiter on real loopback connections: a connection is handed on when its input
// arrives, a silent one is closed after the wait, and the bounds close the oldest first.
#include "server/RequestWaiter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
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
  ASSERT_TRUE(waiter.Open(listener_.Handle()));
  const int talking = Connect(&waiter, 1);
  const int silent = Connect(&waiter, 1);
  ASSERT_EQ(waiter.Waiting(), 2);

  // The listening socket is reported with the connections.
  const int pending = nettest::ConnectClient(port_);
  clients_.push_back(pending);
  EXPECT_EQ(waiter.Wait(1000, [](std::unique_ptr<TCPSocket>) { FAIL(); }), 1);
  TCPSocket extra(TCPSocket::ForAccept{});
  listener_.Accept(extra);

  ASSERT_EQ(send(talking, "GET /", 5, 0), 5);
  std::vector<std::unique_ptr<TCPSocket>> handed;
  const auto start = Clock::now();
  while (handed.empty() && Clock::now() - start < std::chrono::seconds(2)) {
    waiter.Wait(100, [&](std::unique_ptr<TCPSocket> s) { handed.push_back(std::move(s)); });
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
  ASSERT_TRUE(waiter.Open(-1));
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
}

}  // namespace
