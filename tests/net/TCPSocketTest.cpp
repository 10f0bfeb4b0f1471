// TCPSocket over real loopback connections.
#include "net/TCPSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/net/Loopback.h"

namespace {

using nettest::ConnectClient;
using nettest::LocalPort;
using nettest::Loopback;
using nettest::ReadUntilClosed;

bool HandleIsValid(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Runs `operation` and returns the text it threw, or nullptr when it threw nothing.
template <typename F>
const char* ThrownText(F operation) {
  try {
    operation();
  } catch (const char* text) {
    return text;
  }
  return nullptr;
}

// ---- Close and destruction ----

TEST(TCPSocketClose, SecondCloseDoesNotTouchAReusedHandleNumber) {
  TCPSocket socket;
  int old = socket.Handle();
  ASSERT_GE(old, 0);
  EXPECT_TRUE(socket.IsOpen());

  socket.Close();
  EXPECT_FALSE(socket.IsOpen());
  EXPECT_EQ(socket.LastError(), 0);
  EXPECT_FALSE(HandleIsValid(old));
  EXPECT_EQ(socket.Handle(), -1);

  // The system hands out the lowest free number, so this takes over the closed one.
  int other = dup(STDERR_FILENO);
  ASSERT_EQ(other, old);
  socket.Close();
  EXPECT_TRUE(HandleIsValid(other)) << "a second Close closed someone else's handle";
  EXPECT_EQ(socket.LastError(), 0);
  close(other);
}

TEST(TCPSocketClose, FailingCloseThrowsOrOnlyRecordsTheError) {
  for (int throwOnError : {1, 0}) {
    SCOPED_TRACE(throwOnError);
    TCPSocket socket;
    socket.SetThrowOnError(throwOnError);
    close(socket.Handle());  // closed behind the object's back: its own close must fail
    const char* thrown = ThrownText([&] { socket.Close(); });
    if (throwOnError) {
      ASSERT_NE(thrown, nullptr);
      EXPECT_STREQ(thrown, "Close()");
    } else {
      EXPECT_EQ(thrown, nullptr);
    }
    EXPECT_EQ(socket.LastError(), EBADF);
    EXPECT_EQ(socket.Handle(), -1);
    EXPECT_FALSE(socket.IsOpen());
  }
}

TEST(TCPSocketClose, DestructorSurvivesAFailingCloseEvenWhenThrowingIsOn) {
  for (int throwOnError : {0, 1}) {
    auto* socket = new TCPSocket;
    socket->SetThrowOnError(throwOnError);
    close(socket->Handle());
    delete socket;  // an exception escaping here would end the test program
  }
  SUCCEED();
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

TEST(TCPSocketBind, PortInUseFailsWithBindAndKeepsTheErrorCode) {
  TCPSocket holder;
  holder.Bind(0);
  holder.Listen(1);
  uint16_t port = LocalPort(holder.Handle());
  ASSERT_NE(port, 0);

  for (int throwOnError : {1, 0}) {
    SCOPED_TRACE(throwOnError);
    TCPSocket second;
    second.SetThrowOnError(throwOnError);
    const char* thrown = ThrownText([&] { second.Bind(port); });
    if (throwOnError) {
      ASSERT_NE(thrown, nullptr);
      EXPECT_STREQ(thrown, "Bind()");
    } else {
      EXPECT_EQ(thrown, nullptr);
    }
    EXPECT_EQ(second.LastError(), EADDRINUSE);
  }
}

TEST(TCPSocketBind, SuccessClearsAnEarlierError) {
  TCPSocket holder;
  holder.Bind(0);
  holder.Listen(1);
  TCPSocket socket;
  socket.SetThrowOnError(0);
  socket.Bind(LocalPort(holder.Handle()));
  ASSERT_EQ(socket.LastError(), EADDRINUSE);
  socket.Bind(0);
  EXPECT_EQ(socket.LastError(), 0);
  socket.SetReuseAddress();
  EXPECT_EQ(socket.LastError(), 0);
  socket.Listen(1);
  EXPECT_EQ(socket.LastError(), 0);
}

TEST(TCPSocketBind, PrintSocketErrorNamesTheLatestFailure) {
  TCPSocket holder;
  holder.Bind(0);
  holder.Listen(1);
  TCPSocket second;
  EXPECT_STREQ(ThrownText([&] { second.Bind(LocalPort(holder.Handle())); }), "Bind()");
  testing::internal::CaptureStderr();
  PrintSocketError("Bind()");
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, std::string("Bind(): ") + std::strerror(EADDRINUSE) + "\n");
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
  listener.Accept(client);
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
    listener.Accept(client);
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
  for (int throwOnError : {1, 0}) {
    SCOPED_TRACE(throwOnError);
    TCPSocket notListening;
    notListening.SetThrowOnError(throwOnError);
    TCPSocket client;
    const char* thrown = ThrownText([&] { notListening.Accept(client); });
    if (throwOnError) {
      ASSERT_NE(thrown, nullptr);
      EXPECT_STREQ(thrown, "Accept()");
    } else {
      EXPECT_EQ(thrown, nullptr);
    }
    EXPECT_EQ(notListening.LastError(), EINVAL);
    EXPECT_EQ(client.LastError(), EINVAL);
    EXPECT_EQ(client.Handle(), -1);
    EXPECT_TRUE(client.IsOpen());
  }
}

// ---- Connect ----

TEST(TCPSocketConnect, ReachesAListenerByAddressAndByName) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    TCPSocket listener;
    listener.Bind(0);
    listener.Listen(1);
    TCPSocket outgoing;
    outgoing.Connect(host, LocalPort(listener.Handle()));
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
  EXPECT_STREQ(ThrownText([&] { refused.Connect("127.0.0.1", port); }), "Connect()");
  EXPECT_EQ(refused.LastError(), ECONNREFUSED);

  // Starts with a digit, so it is taken as a dotted address and never looked up by name.
  TCPSocket bad;
  bad.SetThrowOnError(0);
  bad.Connect("999.1.2.3", port);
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
  for (int throwOnError : {1, 0}) {
    SCOPED_TRACE(throwOnError);
    Loopback link;
    link.server->SetThrowOnError(throwOnError);
    link.CloseClient();

    // The first sends may still be accepted; the reset that answers them makes a later
    // one fail (and, without protection, raise SIGPIPE).
    const char* thrown = nullptr;
    int result = 0;
    for (int i = 0; i < 1000 && thrown == nullptr && result >= 0; ++i) {
      thrown = ThrownText([&] { result = link.server->Send("data", 0, 0); });
    }
    if (throwOnError) {
      ASSERT_NE(thrown, nullptr);
      EXPECT_STREQ(thrown, "Send()");
    } else {
      EXPECT_EQ(thrown, nullptr);
      EXPECT_LT(result, 0);
    }
    int error = link.server->LastError();
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << std::strerror(error);

    // Once broken, every further send reports EPIPE, the case that raises the signal.
    link.server->SetThrowOnError(0);
    EXPECT_LT(link.server->Send("more", 0, 0), 0);
    EXPECT_EQ(link.server->LastError(), EPIPE);
  }
}

TEST(TCPSocketSend, OnAClosedObjectFails) {
  TCPSocket socket;
  socket.Close();
  EXPECT_STREQ(ThrownText([&] { socket.Send("x", 0, 0); }), "Send()");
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

TEST(TCPSocketRecv, FailureThrowsOrReturnsMinusOne) {
  for (int throwOnError : {1, 0}) {
    SCOPED_TRACE(throwOnError);
    TCPSocket unconnected;
    unconnected.SetThrowOnError(throwOnError);
    char buffer[4];
    int result = 0;
    const char* thrown = ThrownText([&] { result = unconnected.Recv(buffer, 4, 0); });
    if (throwOnError) {
      EXPECT_STREQ(thrown, "Recv()");
    } else {
      EXPECT_EQ(thrown, nullptr);
      EXPECT_EQ(result, -1);
    }
    EXPECT_EQ(unconnected.LastError(), ENOTCONN);
  }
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

TEST(TCPSocketWaitReadable, NeverThrows) {
  TCPSocket socket;
  socket.Close();
  // No handle any more: nothing can become readable.
  EXPECT_EQ(socket.WaitReadable(0), 0);
}

}  // namespace
