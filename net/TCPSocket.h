// TCPSocket: one IPv4 stream socket (the listening socket or an accepted connection). Each
// operation returns what the system call it wraps returns and keeps the error code of a
// failure in the object; nothing throws.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "common/Status.h"

// Size of a buffer that holds a dotted IPv4 address text with its terminator.
constexpr int kAddressTextSize = 16;
// Size of the buffer SendFormatted formats into; longer texts are cut to one byte less.
constexpr int kFormatBufferSize = 1000;

// An IPv4 stream socket that owns its handle (deleting the object closes it).
// Every operation returns as its system call does: a count or 0 on success, -1 on failure
// with the error code in LastError() (0 after a success). The caller handles the failure
// where it is. An object is used by one thread at a time.
class TCPSocket {
 public:
  // Creates the stream socket. When the system refuses one, Handle() is -1 and LastError()
  // tells why; every later operation then fails.
  TCPSocket();
  // Tag of the constructor below.
  struct ForAccept {};
  // An object for Accept to fill, without a socket of its own (the handle is -1 until
  // Accept succeeds): an accepting worker so saves creating a socket only for Accept to close it.
  explicit TCPSocket(ForAccept);
  // Closes the socket; a failing close has nothing left to report to.
  ~TCPSocket();
  TCPSocket(const TCPSocket&) = delete;
  TCPSocket& operator=(const TCPSocket&) = delete;

  // Closes the handle once; later calls do nothing and return 0. Returns close()'s result.
  int Close();
  // Binds to the port on every local address. Returns bind()'s result.
  int Bind(uint16_t port);
  // Lets a restarted server bind its port again at once. Returns setsockopt()'s result.
  int SetReuseAddress();
  // Starts listening with the given backlog. Returns listen()'s result.
  int Listen(int backlog);
  // Takes a connection off this listening socket and makes `client` its owner: the handle
  // created by the client's construction is closed first, then replaced by the accepted
  // one, and the client's peer address is filled in. Returns accept()'s result, the new
  // handle or -1; a failure leaves the error code in both objects and -1 in the client.
  int Accept(TCPSocket& client);
  // Connects to a host given by name or dotted address. Returns 0 or -1; a failed host
  // lookup leaves the resolver's code in LastError.
  int Connect(const char* host, uint16_t port);
  // One receive of up to `size` bytes. Returns the byte count, 0 when the peer has
  // closed, -1 on failure.
  int Recv(char* buffer, int size, int flags);
  // One send of `length` bytes, or of the zero-terminated text `data` when `length` is 0.
  // Returns the count the system reported (a short count is not retried) or -1. A closed
  // peer never raises a signal.
  int Send(const char* data, int length, int flags);
  // Formats as printf does and sends the text with one Send, whose result it returns. A
  // text of kFormatBufferSize bytes or more is cut to its first kFormatBufferSize - 1 bytes.
  int SendFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Waits up to `milliseconds` for the socket to become readable (for a listening socket:
  // a connection is pending). Returns poll()'s result: 1 when readable, 0 on timeout, -1.
  int WaitReadable(int milliseconds);
  // Waits up to `milliseconds` for the socket to take more output. Returns 1 when it will,
  // 0 on timeout, -1 on failure.
  int WaitWritable(int milliseconds);

  // Writes the peer's dotted address into `buffer` (kAddressTextSize bytes) and returns
  // it. The peer is set by Accept; before that the text is "0.0.0.0".
  const char* PeerAddress(char* buffer) const;
  // The peer's IPv4 address in network byte order, as accepted.
  uint32_t PeerAddressValue() const { return peer.sin_addr.s_addr; }
  // The system handle, -1 when there is none.
  int Handle() const { return handle; }
  // 0 after a successful call, else the error code of the latest failed call.
  int LastError() const { return lastError; }
  // True until Close has run.
  bool IsOpen() const { return isOpen; }

 private:
  // Records the calling thread's error code and returns -1, the result of a failed call.
  int Fail();
  // poll() for `events` on the handle; the result of WaitReadable and WaitWritable.
  int WaitFor(short events, int milliseconds);

  bool isOpen;
  int handle;
  int lastError;
  sockaddr_in peer;
};

// The failure of the socket call named `call` (e.g. "Bind()") with error code `error`, as
// the operator reads it: "Bind(): Address already in use".
Status SocketFailure(const char* call, int error);
