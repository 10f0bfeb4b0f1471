// ConnectionIntake on real loopback connections: a queued connection comes before a pending
// one, a connection accepted with its request is served with it, one accepted before its
// request goes to the waiter and comes back through the queue, a sleeping intake wakes for a
// queued connection and for a new one, and a failed listening socket asks for the stop and is
// no longer used.
#include "server/ConnectionIntake.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/TCPSocket.h"
#include "server/RequestWaiter.h"
#include "server/StopRequest.h"
#include "tests/net/Loopback.h"
#include "tests/platform/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kBufferSize = 64;

class ConnectionIntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_.Bind(0);
    listener_.Listen(16);
    port_ = nettest::LocalPort(listener_.Handle());
    ASSERT_EQ(fcntl(listener_.Handle(), F_SETFL, O_NONBLOCK), 0);
    ASSERT_TRUE(queue_.Open());
    ASSERT_TRUE(waiter_.Open().ok());
  }
  void TearDown() override {
    for (int fd : clients_) close(fd);
  }

  // An intake of the test's listening socket, as the server makes one for each worker.
  std::unique_ptr<ConnectionIntake> MakeIntake() {
    auto intake =
        std::make_unique<ConnectionIntake>(&queue_, &waiter_, AcceptPolicy{false, &stop_});
    EXPECT_TRUE(intake->Open(listener_).ok());
    return intake;
  }

  // True while a connection waits in the listening socket's backlog, not yet accepted.
  bool Pending() { return listener_.WaitReadable(0) == 1; }

  // A client of the listening socket that sends `text` (nothing when empty).
  int Connect(const std::string& text) {
    const int fd = nettest::ConnectClient(port_);
    EXPECT_GE(fd, 0);
    clients_.push_back(fd);
    if (!text.empty()) {
      EXPECT_EQ(send(fd, text.data(), text.size(), 0), ssize_t(text.size()));
    }
    return fd;
  }

  // Queues the server side of a connection (of another listener) whose request has arrived.
  void QueueArrived(const std::string& text) {
    auto pair = std::make_unique<nettest::Loopback>();
    ASSERT_EQ(send(pair->client, text.data(), text.size(), 0), ssize_t(text.size()));
    pollfd look{pair->server->Handle(), POLLIN, 0};
    ASSERT_EQ(poll(&look, 1, nettest::kReadTimeoutMs), 1);
    queue_.Write(std::move(pair->server));
    pairs_.push_back(std::move(pair));
  }

  // Calls Next until it gives a connection or `limit` passes; returns its request text.
  std::string NextRequest(ConnectionIntake* intake, milliseconds limit = milliseconds(3000)) {
    const auto start = Clock::now();
    while (Clock::now() - start < limit) {
      Arrival next;
      if (!intake->Next(100, buffer_, kBufferSize, &next)) continue;
      EXPECT_NE(next.socket, nullptr);
      return next.received > 0 ? std::string(buffer_, next.received) : std::string();
    }
    ADD_FAILURE() << "no connection within the limit";
    return "";
  }

  TCPSocket listener_;
  uint16_t port_ = 0;
  RequestQueue queue_;
  RequestWaiter waiter_{60000, 8, 8};
  StopRequest stop_;
  char buffer_[kBufferSize];
  std::vector<int> clients_;
  std::vector<std::unique_ptr<nettest::Loopback>> pairs_;
};

TEST_F(ConnectionIntakeTest, QueuedConnectionsComeBeforePendingOnes) {
  auto intake = MakeIntake();
  const int pending = Connect("GET /PENDING");
  QueueArrived("GET /QUEUED");
  // The pending connection's request is there before the intake looks.
  ASSERT_TRUE(nettest::ConnectionPending(listener_.Handle()));
  ASSERT_TRUE(testwait::WaitUntil([&] { return nettest::Delivered(pending); },
                                  milliseconds(nettest::kReadTimeoutMs)));

  EXPECT_EQ(NextRequest(intake.get()), "GET /QUEUED");
  EXPECT_TRUE(Pending());
  EXPECT_EQ(NextRequest(intake.get()), "GET /PENDING");
  EXPECT_EQ(waiter_.Waiting(), 0);

  // With neither, Next gives nothing. The queued connection was taken without a wake-up, so
  // its wake call is still pending and ends the first sleep at once; then Next sleeps its
  // time.
  Arrival none;
  EXPECT_FALSE(intake->Next(200, buffer_, kBufferSize, &none));
  const auto start = Clock::now();
  EXPECT_FALSE(intake->Next(200, buffer_, kBufferSize, &none));
  EXPECT_GE(Clock::now() - start, milliseconds(150));
  EXPECT_EQ(none.socket, nullptr);
}

// A connection whose client has not sent yet goes to the waiter after a moment (the intake
// holds no silent client), and once the request arrives the waiter queues it for the workers.
TEST_F(ConnectionIntakeTest, SilentConnectionGoesThroughTheWaiter) {
  auto intake = MakeIntake();
  const int silent = Connect("");
  ASSERT_TRUE(nettest::ConnectionPending(listener_.Handle()));  // the handshake is complete

  Arrival next;
  const auto start = Clock::now();
  EXPECT_FALSE(intake->Next(5000, buffer_, kBufferSize, &next));
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  EXPECT_FALSE(Pending());
  EXPECT_EQ(waiter_.Waiting(), 1);

  ASSERT_EQ(send(silent, "GET /LATE", 9, 0), 9);
  const RequestWaiter::ReadyFunction toQueue = [this](std::unique_ptr<TCPSocket> socket) {
    queue_.Write(std::move(socket));
  };
  for (int i = 0; i < 50 && queue_.Size() == 0; ++i) waiter_.Wait(100, toQueue);
  EXPECT_EQ(NextRequest(intake.get()), "GET /LATE");
  EXPECT_EQ(waiter_.Waiting(), 0);
}

// A sleeping intake wakes for a queued connection and for a new one, long before its sleep
// is up; the stop's empty element ends Next without a connection.
TEST_F(ConnectionIntakeTest, SleepEndsForAQueuedOrANewConnection) {
  auto intake = MakeIntake();
  const auto sleepEnds = [&](const std::function<void()>& arrive) {
    std::thread later([&] {
      // Arrives a moment after Next has begun, so that Next is most likely asleep by then;
      // one that arrives sooner is taken the same way, so the test holds either way.
      std::this_thread::sleep_for(milliseconds(100));
      arrive();
    });
    const auto start = Clock::now();
    Arrival next;
    // A request slower than the intake's moment of waiting comes through the waiter.
    while (!intake->Next(10000, buffer_, kBufferSize, &next) &&
           Clock::now() - start < milliseconds(5000)) {
      waiter_.Wait(100, [this](std::unique_ptr<TCPSocket> s) { queue_.Write(std::move(s)); });
    }
    const auto took = Clock::now() - start;
    later.join();
    EXPECT_LT(took, milliseconds(5000));
    return next.received > 0 ? std::string(buffer_, next.received) : std::string();
  };
  EXPECT_EQ(sleepEnds([&] { QueueArrived("GET /Q"); }), "GET /Q");
  // The new connection's request comes with it, as most clients send it.
  EXPECT_EQ(sleepEnds([&] { Connect("GET /NEW"); }), "GET /NEW");

  queue_.Write(nullptr);
  Arrival stop;
  const auto start = Clock::now();
  EXPECT_FALSE(intake->Next(5000, buffer_, kBufferSize, &stop));
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

// A failed listening socket (here one that does not listen: accept fails with EINVAL) asks
// for the stop with its error and is dropped: the intake does not accept from it again,
// even once it listens, and still serves the queue.
TEST_F(ConnectionIntakeTest, FailedListenerAsksForTheStopAndIsNoLongerUsed) {
  TCPSocket notListening;
  ASSERT_EQ(notListening.Bind(0), 0);
  ASSERT_EQ(fcntl(notListening.Handle(), F_SETFL, O_NONBLOCK), 0);
  ConnectionIntake intake(&queue_, &waiter_, AcceptPolicy{false, &stop_});
  ASSERT_TRUE(intake.Open(notListening).ok());

  Arrival next;
  EXPECT_FALSE(intake.Next(50, buffer_, kBufferSize, &next));
  EXPECT_EQ(stop_.ListenError(), EINVAL);
  EXPECT_EQ(stop_.RequestedStatus(), kExitSocket);

  ASSERT_EQ(notListening.Listen(4), 0);
  const int fd = nettest::ConnectClient(nettest::LocalPort(notListening.Handle()));
  ASSERT_GE(fd, 0);
  clients_.push_back(fd);
  EXPECT_FALSE(intake.Next(50, buffer_, kBufferSize, &next));
  EXPECT_EQ(notListening.WaitReadable(0), 1) << "the dropped listening socket was used";
  QueueArrived("GET /Q");
  EXPECT_EQ(NextRequest(&intake), "GET /Q");
}

}  // namespace
