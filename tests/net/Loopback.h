// Test helpers: a real loopback connection between an accepted TCPSocket and a plain POSIX
// client, and bounded reads that cannot hang a failing test.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "net/TCPSocket.h"

namespace nettest {

// Longest a test waits for bytes that should already be on their way.
constexpr int kReadTimeoutMs = 5000;

// The local port a socket handle is bound to.
inline uint16_t LocalPort(int handle) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
  return ntohs(a.sin_port);
}

// A plain client socket connected to 127.0.0.1:port, or -1.
inline int ConnectClient(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when everything sent on the client socket fd has reached its peer's socket (the
// peer acknowledged every byte), whether or not the peer has accepted the connection.
inline bool Delivered(int fd) {
  int unacknowledged = 0;
  return ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
}

// Waits until a listening socket has a connection to accept; false when none comes within
// kReadTimeoutMs.
inline bool ConnectionPending(int listener) {
  pollfd p{listener, POLLIN, 0};
  return poll(&p, 1, kReadTimeoutMs) == 1;
}

// Reads from fd until the peer closes or nothing arrives for kReadTimeoutMs.
// `closed` tells which of the two ended the read.
inline std::string ReadUntilClosed(int fd, bool* closed = nullptr) {
  std::string data;
  if (closed != nullptr) *closed = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kReadTimeoutMs) <= 0) return data;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (closed != nullptr) *closed = (n == 0);
      return data;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
}

// A listening TCPSocket on a free port, a plain client connected to it and the accepted
// server-side TCPSocket. No threads: the connection completes in the listen backlog.
class Loopback {
 public:
  Loopback() {
    listener.Bind(0);
    listener.Listen(4);
    port = LocalPort(listener.Handle());
    client = ConnectClient(port);
    server = std::make_unique<TCPSocket>();
    listener.Accept(*server);
  }
  ~Loopback() { CloseClient(); }

  void CloseClient() {
    if (client >= 0) close(client);
    client = -1;
  }
  // Closes the server side and returns everything the client received.
  std::string ServerOutput() {
    server->Close();
    bool closed = false;
    std::string data = ReadUntilClosed(client, &closed);
    EXPECT_TRUE(closed) << "the connection was not closed within the read timeout";
    return data;
  }

  TCPSocket listener;
  uint16_t port = 0;
  int client = -1;
  std::unique_ptr<TCPSocket> server;
};

}  // namespace nettest
