// AcceptPending on a real listening socket: each outcome, its verbose line and beep, and
// which failures skip a connection and which stop the server.
#include "server/AcceptPolicy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "common/Verbose.h"
#include "net/TCPSocket.h"
#include "server/StopRequest.h"
#include "tests/net/Loopback.h"

namespace {

class AcceptPendingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(listener_.Bind(0), 0);
    ASSERT_EQ(listener_.Listen(4), 0);
    ASSERT_EQ(fcntl(listener_.Handle(), F_SETFL, O_NONBLOCK), 0);
  }
  void TearDown() override {
    verbose = 0;
    if (client_ >= 0) close(client_);
  }

  void Connect() {
    client_ = nettest::ConnectClient(nettest::LocalPort(listener_.Handle()));
    ASSERT_GE(client_, 0);
  }

  // Runs AcceptPending in verbose mode; returns what it printed on standard error.
  std::string Accept(TCPSocket* listener, AcceptOutcome* outcome, bool beep = false) {
    verbose = 1;
    testing::internal::CaptureStderr();
    *outcome = AcceptPending(listener, &client, AcceptPolicy{beep, &stop_});
    verbose = 0;
    return testing::internal::GetCapturedStderr();
  }

  TCPSocket listener_;
  StopRequest stop_;
  int client_ = -1;
  std::unique_ptr<TCPSocket> client;
};

// With nothing pending nothing is printed, and the object made to accept into is kept for
// the next call, which fills it.
TEST_F(AcceptPendingTest, AcceptsWithItsLineAndBeepOrFindsNone) {
  AcceptOutcome outcome;
  EXPECT_EQ(Accept(&listener_, &outcome), "");
  EXPECT_EQ(outcome, AcceptOutcome::kNonePending);
  ASSERT_NE(client, nullptr);
  const TCPSocket* made = client.get();
  EXPECT_EQ(made->Handle(), -1);

  Connect();
  EXPECT_EQ(Accept(&listener_, &outcome, true), "Main - Received request from 127.0.0.1\n\a");
  EXPECT_EQ(outcome, AcceptOutcome::kAccepted);
  EXPECT_EQ(client.get(), made);
  EXPECT_GE(client->Handle(), 0);
  EXPECT_EQ(stop_.RequestedStatus(), -1);
}

// Out of descriptors the connection is skipped (and stays pending for a later try); the
// server goes on.
TEST_F(AcceptPendingTest, AShortageSkipsTheConnection) {
  Connect();
  client = std::make_unique<TCPSocket>(TCPSocket::ForAccept{});
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  verbose = 1;
  testing::internal::CaptureStderr();  // its file is open before the limit comes down
  const int lowestFree = dup(STDERR_FILENO);
  close(lowestFree);
  rlimit full = saved;
  full.rlim_cur = static_cast<rlim_t>(lowestFree);
  setrlimit(RLIMIT_NOFILE, &full);
  const AcceptOutcome outcome = AcceptPending(&listener_, &client, AcceptPolicy{false, &stop_});
  setrlimit(RLIMIT_NOFILE, &saved);
  const std::string printed = testing::internal::GetCapturedStderr();

  EXPECT_EQ(outcome, AcceptOutcome::kSkipped);
  EXPECT_EQ(printed, std::string("Main - Accept(): ") + std::strerror(EMFILE) + "\n");
  EXPECT_EQ(stop_.RequestedStatus(), -1);
  EXPECT_EQ(listener_.WaitReadable(0), 1);
}

// Any other failure is the listening socket's: the stop is asked for with its error.
TEST_F(AcceptPendingTest, AFailedListenerAsksForTheStop) {
  TCPSocket notListening;
  AcceptOutcome outcome;
  EXPECT_EQ(Accept(&notListening, &outcome), "");
  EXPECT_EQ(outcome, AcceptOutcome::kListenerFailed);
  EXPECT_EQ(stop_.ListenError(), EINVAL);
  EXPECT_EQ(stop_.RequestedStatus(), kExitSocket);
}

}  // namespace
