// LingeringCloser: each connection is closed when its client closes, when it has dropped
// enough of the client's input, when its time is up, or when the closer stops; the client's
// late input never turns into a reset that destroys the response.
#include "server/LingeringCloser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/TCPSocket.h"
#include "tests/net/Loopback.h"
#include "tests/platform/WaitUntil.h"

namespace {

using nettest::Loopback;
using nettest::ReadUntilClosed;

// A linger time no test waits for: a connection closed within a test's wait was closed for
// another reason.
constexpr int kLongLingerMs = 60000;
constexpr int kDiscardMax = 64 * 1024;
// Longest a test waits for the closer to act.
constexpr auto kActWithin = std::chrono::seconds(5);

bool WaitFor(const std::function<bool()>& done) {
  return testwait::WaitUntil(done, kActWithin);
}

// Sends the response text and shuts the write side, as the worker does before handing the
// connection over; returns the server side for the closer.
std::unique_ptr<TCPSocket> Respond(Loopback& link, const std::string& response) {
  EXPECT_EQ(link.server->Send(response.data(), static_cast<int>(response.size()), 0),
            static_cast<int>(response.size()));
  shutdown(link.server->Handle(), SHUT_WR);
  return std::move(link.server);
}

// Offers the connection to the closer; one it does not take is closed here.
bool Give(LingeringCloser& closer, std::unique_ptr<TCPSocket> socket) {
  return closer.Add(&socket);
}

TEST(LingeringCloser, ClosesAConnectionOnceItsClientHasClosed) {
  LingeringCloser closer(kLongLingerMs, kDiscardMax);
  ASSERT_TRUE(closer.Start().ok());
  Loopback link;
  ASSERT_TRUE(Give(closer, Respond(link, "response")));
  EXPECT_EQ(closer.Lingering(), 1);
  bool closed = false;
  EXPECT_EQ(ReadUntilClosed(link.client, &closed), "response");
  EXPECT_TRUE(closed);
  link.CloseClient();
  EXPECT_TRUE(WaitFor([&] { return closer.Lingering() == 0; }));
}

TEST(LingeringCloser, ClosesAConnectionWhoseClientStaysWhenItsTimeIsUp) {
  LingeringCloser closer(100, kDiscardMax);
  ASSERT_TRUE(closer.Start().ok());
  Loopback first, second;
  const int handles[] = {first.server->Handle(), second.server->Handle()};
  ASSERT_TRUE(Give(closer, Respond(first, "a")));
  ASSERT_TRUE(Give(closer, Respond(second, "b")));
  EXPECT_TRUE(WaitFor([&] { return closer.Lingering() == 0; }));
  // The handles are closed (nothing else in this test opens one that could take a number).
  for (int handle : handles) EXPECT_EQ(fcntl(handle, F_GETFD), -1) << handle;
}

// The client goes on sending after its request (a browser's long header lines, a body the
// server never reads): the closer drops it, so the close brings no reset, and the client
// reads the whole response and the end of the stream.
TEST(LingeringCloser, LateInputIsDroppedSoTheResponseIsNotReset) {
  LingeringCloser closer(kLongLingerMs, kDiscardMax);
  ASSERT_TRUE(closer.Start().ok());
  Loopback link;
  const std::string response(20000, 'r');
  ASSERT_TRUE(Give(closer, Respond(link, response)));
  const std::string late(30000, 'x');
  ASSERT_EQ(send(link.client, late.data(), late.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(late.size()));
  shutdown(link.client, SHUT_WR);  // the client's end of input: the closer may now close
  EXPECT_TRUE(WaitFor([&] { return closer.Lingering() == 0; }));
  bool closed = false;
  EXPECT_EQ(ReadUntilClosed(link.client, &closed), response);
  EXPECT_TRUE(closed) << "the response ended in a reset";
}

TEST(LingeringCloser, StopsDroppingAfterDiscardMaxBytesAndCloses) {
  LingeringCloser closer(kLongLingerMs, 4096);
  ASSERT_TRUE(closer.Start().ok());
  Loopback link;
  ASSERT_TRUE(Give(closer, Respond(link, "response")));
  const std::string flood(64 * 1024, 'x');
  send(link.client, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  EXPECT_TRUE(WaitFor([&] { return closer.Lingering() == 0; }));
}

TEST(LingeringCloser, StopClosesWhatLingersAndRefusesLaterConnections) {
  LingeringCloser closer(kLongLingerMs, kDiscardMax);
  ASSERT_TRUE(closer.Start().ok());
  std::vector<std::unique_ptr<Loopback>> links;
  for (int i = 0; i < 3; ++i) {
    links.push_back(std::make_unique<Loopback>());
    ASSERT_TRUE(Give(closer, Respond(*links.back(), "r")));
  }
  closer.Stop();
  EXPECT_EQ(closer.Lingering(), 0);
  Loopback late;
  EXPECT_FALSE(closer.Add(&late.server));  // still the caller's
  ASSERT_NE(late.server, nullptr);
  EXPECT_GE(late.server->Handle(), 0);
}

TEST(LingeringCloser, TakesNothingBeforeItHasStarted) {
  LingeringCloser closer(kLongLingerMs, kDiscardMax);
  Loopback link;
  EXPECT_FALSE(closer.Add(&link.server));
  EXPECT_NE(link.server, nullptr);
  EXPECT_EQ(closer.Lingering(), 0);
}

}  // namespace
