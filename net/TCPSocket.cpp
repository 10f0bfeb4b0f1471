#include "net/TCPSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Fills an IPv4 socket address for the port (host order) and address (network order).
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = address;
  return a;
}

}  // namespace

TCPSocket::TCPSocket() : isOpen(true), handle(-1), lastError(0) {
  std::memset(&peer, 0, sizeof peer);
  handle = socket(AF_INET, SOCK_STREAM, 0);
  if (handle < 0) Fail();
}

TCPSocket::TCPSocket(ForAccept) : isOpen(true), handle(-1), lastError(0) {
  std::memset(&peer, 0, sizeof peer);
}

TCPSocket::~TCPSocket() { Close(); }

int TCPSocket::Fail() {
  lastError = errno;
  return -1;
}

int TCPSocket::Close() {
  lastError = 0;
  if (!isOpen) return 0;
  isOpen = false;
  int closing = handle;
  // The handle number is forgotten in any case: after a close the system may give the same
  // number to another connection, which this object must never touch.
  handle = -1;
  return close(closing) == 0 ? 0 : Fail();
}

int TCPSocket::Bind(uint16_t port) {
  sockaddr_in local = MakeAddress(htonl(INADDR_ANY), port);
  lastError = 0;
  return bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 ? 0 : Fail();
}

int TCPSocket::SetReuseAddress() {
  int on = 1;
  lastError = 0;
  return setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : Fail();
}

int TCPSocket::Listen(int backlog) {
  lastError = 0;
  return listen(handle, backlog) == 0 ? 0 : Fail();
}

int TCPSocket::Accept(TCPSocket& client) {
  // The client's own socket from its construction is not needed: the accepted one
  // takes its place. The object stays open.
  if (client.handle >= 0) close(client.handle);
  client.handle = -1;

  socklen_t length = sizeof client.peer;
  client.handle = accept(handle, reinterpret_cast<sockaddr*>(&client.peer), &length);
  lastError = 0;
  client.lastError = 0;
  if (client.handle >= 0) return client.handle;

  client.handle = -1;
  client.lastError = errno;
  return Fail();
}

int TCPSocket::Connect(const char* host, uint16_t port) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // A text starting with a digit is a dotted address and is never looked up by name.
  if (std::isdigit(static_cast<unsigned char>(host[0]))) hints.ai_flags = AI_NUMERICHOST;

  addrinfo* found = nullptr;
  int lookup = getaddrinfo(host, nullptr, &hints, &found);
  if (lookup != 0) {
    lastError = lookup;
    return -1;
  }
  uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);

  sockaddr_in remote = MakeAddress(address, port);
  lastError = 0;
  return connect(handle, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 ? 0 : Fail();
}

int TCPSocket::Recv(char* buffer, int size, int flags) {
  lastError = 0;
  ssize_t n = recv(handle, buffer, size, flags);
  return n < 0 ? Fail() : static_cast<int>(n);
}

int TCPSocket::Send(const char* data, int length, int flags) {
  if (length == 0) length = static_cast<int>(std::strlen(data));
  lastError = 0;
  // MSG_NOSIGNAL: a peer that has gone away makes the send fail instead of killing the
  // process with SIGPIPE.
  ssize_t n = send(handle, data, length, flags | MSG_NOSIGNAL);
  return n < 0 ? Fail() : static_cast<int>(n);
}

int TCPSocket::SendFormatted(const char* format, ...) {
  char text[kFormatBufferSize];
  va_list args;
  va_start(args, format);
  int formatted = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (formatted < 0) text[0] = '\0';  // an encoding error sends nothing

  return Send(text, 0, 0);
}

int TCPSocket::WaitReadable(int milliseconds) { return WaitFor(POLLIN, milliseconds); }

int TCPSocket::WaitWritable(int milliseconds) { return WaitFor(POLLOUT, milliseconds); }

int TCPSocket::WaitFor(short events, int milliseconds) {
  pollfd watched;
  watched.fd = handle;
  watched.events = events;
  watched.revents = 0;
  lastError = 0;
  int ready = poll(&watched, 1, milliseconds);
  return ready < 0 ? Fail() : ready;
}

const char* TCPSocket::PeerAddress(char* buffer) const {
  if (inet_ntop(AF_INET, &peer.sin_addr, buffer, kAddressTextSize) == nullptr) buffer[0] = '\0';
  return buffer;
}

Status SocketFailure(const char* call, int error) {
  return Status::Error(std::string(call) + ": " + std::strerror(error));
}
