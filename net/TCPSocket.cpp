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

namespace {

// The latest error code of a failed socket call on this thread, kept apart from errno so
// that library calls made while handling the failure cannot overwrite it.
thread_local int threadSocketError = 0;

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

TCPSocket::TCPSocket() : isOpen(1), handle(-1), lastError(0), throwOnError(1) {
  std::memset(&peer, 0, sizeof peer);
  handle = socket(AF_INET, SOCK_STREAM, 0);
  lastError = handle;  // the raw result of the call, as after any other construction step
  if (handle < 0) {
    threadSocketError = errno;
    throw "Socket()";
  }
}

TCPSocket::TCPSocket(ForAccept) : isOpen(1), handle(-1), lastError(0), throwOnError(1) {
  std::memset(&peer, 0, sizeof peer);
}

TCPSocket::~TCPSocket() {
  // An exception leaving a destructor would end the process; a failed close here has
  // nothing left to report to.
  try {
    Close();
  } catch (const char*) {
  }
}

void TCPSocket::Fail(const char* text) {
  lastError = errno;
  threadSocketError = lastError;
  if (throwOnError) throw text;
}

void TCPSocket::Close() {
  if (!isOpen) return;
  isOpen = 0;
  int closing = handle;
  // The handle number is forgotten in any case: after a close the system may give the same
  // number to another connection, which this object must never touch.
  handle = -1;
  lastError = close(closing);
  if (lastError != 0) Fail("Close()");
}

void TCPSocket::Bind(uint16_t port) {
  sockaddr_in local = MakeAddress(htonl(INADDR_ANY), port);
  lastError = 0;
  if (bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) Fail("Bind()");
}

void TCPSocket::SetReuseAddress() {
  int on = 1;
  lastError = 0;
  if (setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) Fail("setsockopt()");
}

void TCPSocket::Listen(int backlog) {
  lastError = 0;
  if (listen(handle, backlog) != 0) Fail("Listen()");
}

void TCPSocket::Accept(TCPSocket& client) {
  // The client's own socket from its construction is not needed: the accepted one
  // takes its place. The object stays open.
  if (client.handle >= 0) close(client.handle);
  client.handle = -1;

  socklen_t length = sizeof client.peer;
  client.handle = accept(handle, reinterpret_cast<sockaddr*>(&client.peer), &length);
  lastError = 0;
  client.lastError = 0;
  if (client.handle >= 0) return;

  client.handle = -1;
  client.lastError = errno;
  Fail("Accept()");
}

void TCPSocket::Connect(const char* host, uint16_t port) {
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
    if (throwOnError) throw "Connect()";
    return;
  }
  uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);

  sockaddr_in remote = MakeAddress(address, port);
  lastError = 0;
  if (connect(handle, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    Fail("Connect()");
  }
}

int TCPSocket::Recv(char* buffer, int size, int flags) {
  lastError = 0;
  ssize_t n = recv(handle, buffer, size, flags);
  if (n < 0) {
    Fail("Recv()");
    return -1;
  }
  return static_cast<int>(n);
}

int TCPSocket::Send(const char* data, int length, int flags) {
  if (length == 0) length = static_cast<int>(std::strlen(data));
  lastError = 0;
  // MSG_NOSIGNAL: a peer that has gone away makes the send fail instead of killing the
  // process with SIGPIPE.
  ssize_t n = send(handle, data, length, flags | MSG_NOSIGNAL);
  if (n < 0) {
    Fail("Send()");
    return -1;
  }
  return static_cast<int>(n);
}

int TCPSocket::SendFormatted(const char* format, ...) {
  char text[kFormatBufferSize];
  va_list args;
  va_start(args, format);
  int formatted = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (formatted < 0) text[0] = '\0';  // an encoding error sends nothing

  Send(text, 0, 0);
  return static_cast<int>(std::strlen(text));
}

int TCPSocket::WaitReadable(int milliseconds) { return WaitFor(POLLIN, milliseconds); }

int TCPSocket::WaitWritable(int milliseconds) { return WaitFor(POLLOUT, milliseconds); }

int TCPSocket::WaitFor(short events, int milliseconds) {
  pollfd watched;
  watched.fd = handle;
  watched.events = events;
  watched.revents = 0;
  int ready = poll(&watched, 1, milliseconds);
  lastError = ready < 0 ? errno : 0;
  if (ready < 0) threadSocketError = lastError;
  return ready;
}

const char* TCPSocket::PeerAddress(char* buffer) const {
  if (inet_ntop(AF_INET, &peer.sin_addr, buffer, kAddressTextSize) == nullptr) buffer[0] = '\0';
  return buffer;
}

void PrintSocketError(const char* message) {
  std::fprintf(stderr, "%s: %s\n", message, std::strerror(threadSocketError));
}
