// TCPSocket over real loopback connections.
#include "net/TCPSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "tests/net/Loopback.h"

namespace {

using nettest::ConnectClient;
using nettest::LocalPort;
using nettest::Loopback;
using nettest::ReadUntilClosed;

bool HandleIsValid(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Lowers the soft limit of open files to the lowest free handle number for the object's
// life, so that the next socket the process asks for is refused (EMFILE).
class NoFreeHandles {
 public:
  NoFreeHandles() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowestFree = dup(STDERR_FILENO);
    close(lowestFree);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~NoFreeHandles() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_;
};

// ---- Creation, Close and destruction ----

TEST(TCPSocketCreate, ARefusedSocketLeavesNoHandleAndTheError) {
  {
    NoFreeHandles full;
    TCPSocket refused;
    EXPECT_EQ(refused.Handle(), -1);
    EXPECT_EQ(refused.LastError(), EMFILE);
    EXPECT_EQ(refused.Bind(0), -1);
    EXPECT_EQ(refused.LastError(), EBADF);
  }
  TCPSocket socket;
  EXPECT_GE(socket.Handle(), 0);
  EXPECT_EQ(socket.LastError(), 0);
}

TEST(TCPSocketClose, SecondCloseDoesNotTouchAReusedHandleNumber) {
  TCPSocket socket;
  int old = socket.Handle();
  ASSERT_GE(old, 0);
  EXPECT_TRUE(socket.IsOpen());

  EXPECT_EQ(socket.Close(), 0);
  EXPECT_FALSE(socket.IsOpen());
  EXPECT_EQ(socket.LastError(), 0);
  EXPECT_FALSE(HandleIsValid(old));
  EXPECT_EQ(socket.Handle(), -1);

  // The system hands out the lowest free number, so this takes over the closed one.
  int other = dup(STDERR_FILENO);
  ASSERT_EQ(other, old);
  EXPECT_EQ(socket.Close(), 0);
  EXPECT_TRUE(HandleIsValid(other)) << "a second Close closed someone else's handle";
  EXPECT_EQ(socket.LastError(), 0);
  close(other);
}

// A failed close is reported once and forgets the handle: neither a second Close nor the
// destructor touches the number, which the system may have given out again.
TEST(TCPSocketClose, FailingCloseReturnsTheErrorAndForgetsTheHandle) {
  auto socket = std::make_unique<TCPSocket>();
  const int old = socket->Handle();
  close(old);  // closed behind the object's back: its own close must fail
  EXPECT_EQ(socket->Close(), -1);
  EXPECT_EQ(socket->LastError(), EBADF);
  EXPECT_EQ(socket->Handle(), -1);
  EXPECT_FALSE(socket->IsOpen());

  const int other = dup(STDERR_FILENO);
  ASSERT_EQ(other, old);
  EXPECT_EQ(socket->Close(), 0);
  EXPECT_EQ(socket->LastError(), 0);
  socket.reset();
  EXPECT_TRUE(HandleIsValid(other)) << "the object closed someone else's handle";
  close(other);
}

TEST(TCPSocketClose, DestructorClosesTheHandle) {
  int handle;
  {
    TCPSocket socket;
    handle = socket.Handle();
    ASSERT_TRUE(HandleIsValid(handle));
  }
  EXPECT_FALSE(HandleIsValid(handle));
}

// ---- Bind, Listen, Accept ----

TEST(TCPSocketBind, PortInUseFailsAndSuccessClearsTheError) {
  TCPSocket holder;
  ASSERT_EQ(holder.Bind(0), 0);
  ASSERT_EQ(holder.Listen(1), 0);
  uint16_t port = LocalPort(holder.Handle());
  ASSERT_NE(port, 0);

  TCPSocket socket;
  EXPECT_EQ(socket.Bind(port), -1);
  ASSERT_EQ(socket.LastError(), EADDRINUSE);
  EXPECT_EQ(socket.Bind(0), 0);
  EXPECT_EQ(socket.LastError(), 0);
  EXPECT_EQ(socket.SetReuseAddress(), 0);
  EXPECT_EQ(socket.LastError(), 0);
  EXPECT_EQ(socket.Listen(1), 0);
  EXPECT_EQ(socket.LastError(), 0);
}

// The text the operator reads when the port is taken.
TEST(TCPSocketBind, SocketFailureNamesTheCallAndTheError) {
  const Status failure = SocketFailure("Bind()", EADDRINUSE);
  EXPECT_FALSE(failure.ok());
  EXPECT_EQ(failure.message(), "Bind(): Address already in use");
}

TEST(TCPSocketAccept, TakesOverTheClientObjectAndRecordsThePeer) {
  Loopback link;
  ASSERT_GE(link.client, 0);
  EXPECT_TRUE(link.server->IsOpen());
  EXPECT_GE(link.server->Handle(), 0);
  EXPECT_EQ(link.server->LastError(), 0);
  EXPECT_EQ(link.listener.LastError(), 0);

  char address[kAddressTextSize];
  EXPECT_EQ(link.server->PeerAddress(address), address);
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(link.server->PeerAddressValue(), htonl(INADDR_LOOPBACK));
}

TEST(TCPSocketAccept, ClosesTheHandleTheClientWasBornWith) {
  TCPSocket listener;
  listener.Bind(0);
  listener.Listen(1);
  int fd = ConnectClient(LocalPort(listener.Handle()));
  ASSERT_GE(fd, 0);
  TCPSocket client;
  int born = client.Handle();
  EXPECT_EQ(listener.Accept(client), born);
  // The system gives out the lowest free number: the accepted connection can only get the
  // client's first number when that socket was closed before accepting, not leaked.
  EXPECT_EQ(client.Handle(), born);
  EXPECT_GE(client.Handle(), 0);
  close(fd);
}

TEST(TCPSocketAccept, AnObjectMadeForAcceptTakesTheConnectionWithoutASocketOfItsOwn) {
  TCPSocket listener;
  listener.Bind(0);
  listener.Listen(1);
  int fd = ConnectClient(LocalPort(listener.Handle()));
  ASSERT_GE(fd, 0);
  int lowestFree = dup(fd);  // the number the next new handle gets
  close(lowestFree);
  {
    TCPSocket client{TCPSocket::ForAccept{}};
    EXPECT_EQ(client.Handle(), -1);
    EXPECT_TRUE(client.IsOpen());
    int probe = dup(fd);  // still the lowest free number: the object took no handle
    EXPECT_EQ(probe, lowestFree);
    close(probe);
    EXPECT_EQ(listener.Accept(client), lowestFree);
    EXPECT_EQ(client.Handle(), lowestFree);
    char address[kAddressTextSize];
    EXPECT_STREQ(client.PeerAddress(address), "127.0.0.1");
    ASSERT_EQ(client.Send("x", 1, 0), 1);
  }
  // The destructor closed the accepted connection: the client reads the byte, then the end.
  bool closed = false;
  EXPECT_EQ(ReadUntilClosed(fd, &closed), "x");
  EXPECT_TRUE(closed);
  close(fd);
}

TEST(TCPSocketAccept, FailureOnANonListeningSocketSetsBothObjects) {
  TCPSocket notListening;
  TCPSocket client;
  EXPECT_EQ(notListening.Accept(client), -1);
  EXPECT_EQ(notListening.LastError(), EINVAL);
  EXPECT_EQ(client.LastError(), EINVAL);
  EXPECT_EQ(client.Handle(), -1);
  EXPECT_TRUE(client.IsOpen());
}

// ---- Connect ----

TEST(TCPSocketConnect, ReachesAListenerByAddressAndByName) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    TCPSocket listener;
    listener.Bind(0);
    listener.Listen(1);
    TCPSocket outgoing;
    EXPECT_EQ(outgoing.Connect(host, LocalPort(listener.Handle())), 0);
    EXPECT_EQ(outgoing.LastError(), 0);

    TCPSocket incoming;
    listener.Accept(incoming);
    EXPECT_EQ(outgoing.Send("ping", 0, 0), 4);
    char buffer[8] = {};
    ASSERT_EQ(incoming.WaitReadable(nettest::kReadTimeoutMs), 1);
    EXPECT_EQ(incoming.Recv(buffer, sizeof buffer - 1, 0), 4);
    EXPECT_STREQ(buffer, "ping");
  }
}

TEST(TCPSocketConnect, RefusedPortAndBadAddressFail) {
  // A port that was free a moment ago: bound, never listened on, so connects are refused.
  TCPSocket unused;
  unused.Bind(0);
  uint16_t port = LocalPort(unused.Handle());

  TCPSocket refused;
  EXPECT_EQ(refused.Connect("127.0.0.1", port), -1);
  EXPECT_EQ(refused.LastError(), ECONNREFUSED);

  // Starts with a digit, so it is taken as a dotted address and never looked up by name.
  TCPSocket bad;
  EXPECT_EQ(bad.Connect("999.1.2.3", port), -1);
  EXPECT_NE(bad.LastError(), 0);
}

// ---- Send, Recv, SendFormatted ----

TEST(TCPSocketSend, LengthZeroMeansTheTextWithoutItsTerminator) {
  Loopback link;
  TCPSocket& s = *link.server;
  EXPECT_EQ(s.Send("", 0, 0), 0);
  EXPECT_EQ(s.Send("abc", 0, 0), 3);
  const char withZero[] = {'x', '\0', 'y'};
  EXPECT_EQ(s.Send(withZero, 3, 0), 3);  // an explicit length sends zero bytes too
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(link.ServerOutput(), std::string("abcx\0y", 6));
}

TEST(TCPSocketSend, ToAClosedPeerFailsWithoutKillingTheProcess) {
  Loopback link;
  link.CloseClient();

  // The first sends may still be accepted; the reset that answers them makes a later
  // one fail (and, without protection, raise SIGPIPE).
  int result = 0;
  for (int i = 0; i < 1000 && result >= 0; ++i) result = link.server->Send("data", 0, 0);
  EXPECT_EQ(result, -1);
  int error = link.server->LastError();
  EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << std::strerror(error);

  // Once broken, every further send reports EPIPE, the case that raises the signal.
  EXPECT_EQ(link.server->Send("more", 0, 0), -1);
  EXPECT_EQ(link.server->LastError(), EPIPE);
}

TEST(TCPSocketSend, OnAClosedObjectFails) {
  TCPSocket socket;
  socket.Close();
  EXPECT_EQ(socket.Send("x", 0, 0), -1);
  EXPECT_EQ(socket.LastError(), EBADF);
}

TEST(TCPSocketRecv, ReturnsDataThenZeroAfterThePeerClosed) {
  Loopback link;
  ASSERT_EQ(send(link.client, "hello", 5, 0), 5);
  link.CloseClient();
  char buffer[16];
  ASSERT_EQ(link.server->WaitReadable(nettest::kReadTimeoutMs), 1);
  EXPECT_EQ(link.server->Recv(buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(link.server->Recv(buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(link.server->LastError(), 0);
}

TEST(TCPSocketRecv, PeerClosedWithoutSendingGivesZero) {
  Loopback link;
  link.CloseClient();
  char buffer[16];
  EXPECT_EQ(link.server->Recv(buffer, sizeof buffer, 0), 0);
}

TEST(TCPSocketRecv, FailureReturnsMinusOneWithTheError) {
  TCPSocket unconnected;
  char buffer[4];
  EXPECT_EQ(unconnected.Recv(buffer, 4, 0), -1);
  EXPECT_EQ(unconnected.LastError(), ENOTCONN);
}

TEST(TCPSocketSendFormatted, FormatsAndSendsTheText) {
  Loopback link;
  EXPECT_EQ(link.server->SendFormatted("%s=%d;%c\n", "count", 42, 'z'), 11);
  EXPECT_EQ(link.ServerOutput(), "count=42;z\n");
}

TEST(TCPSocketSendFormatted, LongTextIsCutToTheBufferLessOne) {
  Loopback link;
  std::string longText(1500, 'a');
  longText[998] = 'b';  // the last byte that fits
  longText[999] = 'c';  // the first one that does not
  EXPECT_EQ(link.server->SendFormatted("%s", longText.c_str()), kFormatBufferSize - 1);
  std::string received = link.ServerOutput();
  ASSERT_EQ(received.size(), 999u);
  EXPECT_EQ(received, longText.substr(0, 999));
}

// ---- WaitReadable ----

TEST(TCPSocketWaitReadable, TimesOutOnAnIdleListener) {
  TCPSocket listener;
  listener.Bind(0);
  listener.Listen(1);
  EXPECT_EQ(listener.WaitReadable(100), 0);
  EXPECT_EQ(listener.LastError(), 0);
}

TEST(TCPSocketWaitReadable, ReportsAPendingConnectionAndArrivingData) {
  TCPSocket listener;
  listener.Bind(0);
  listener.Listen(1);
  int fd = ConnectClient(LocalPort(listener.Handle()));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(listener.WaitReadable(nettest::kReadTimeoutMs), 1);

  TCPSocket accepted;
  listener.Accept(accepted);
  EXPECT_EQ(accepted.WaitReadable(0), 0);
  ASSERT_EQ(send(fd, "x", 1, 0), 1);
  EXPECT_EQ(accepted.WaitReadable(nettest::kReadTimeoutMs), 1);
  close(fd);
}

TEST(TCPSocketWaitReadable, OnAClosedObjectTimesOut) {
  TCPSocket socket;
  socket.Close();
  // No handle any more: nothing can become readable.
  EXPECT_EQ(socket.WaitReadable(0), 0);
  EXPECT_EQ(socket.LastError(), 0);
}

}  // namespace
