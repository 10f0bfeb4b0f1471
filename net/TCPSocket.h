// TCPSocket: one IPv4 stream socket (the listening socket or an accepted connection) whose
// operations record their outcome in the object and report failures by throwing a text.
#pragma once

#include <netinet/in.h>

#include <cstdint>

// Size of a buffer that holds a dotted IPv4 address text with its terminator.
constexpr int kAddressTextSize = 16;
// Size of the buffer SendFormatted formats into; longer texts are cut to one byte less.
constexpr int kFormatBufferSize = 1000;

// An IPv4 stream socket that owns its handle (deleting the object closes it).
// A failing operation stores the error code in the object and, while throw-on-error is on
// (the default), throws a constant text: the operation's name followed by "()".
// An object is used by one thread at a time.
class TCPSocket {
 public:
  // Creates the stream socket; throws "Socket()" when the system refuses one.
  TCPSocket();
  // Tag of the constructor below.
  struct ForAccept {};
  // An object for Accept to fill, without a socket of its own (the handle is -1 until
  // Accept succeeds): an accepting worker so saves creating a socket only for Accept to close it.
  explicit TCPSocket(ForAccept);
  // Closes the socket. Never throws, whatever the throw-on-error setting.
  ~TCPSocket();
  TCPSocket(const TCPSocket&) = delete;
  TCPSocket& operator=(const TCPSocket&) = delete;

  // Closes the handle once; later calls do nothing. Fails with "Close()".
  void Close();
  // Binds to the port on every local address. Fails with "Bind()".
  void Bind(uint16_t port);
  // Lets a restarted server bind its port again at once. Fails with "setsockopt()".
  void SetReuseAddress();
  // Starts listening with the given backlog. Fails with "Listen()".
  void Listen(int backlog);
  // Waits for a connection on this listening socket and makes `client` its owner: the
  // handle created by the client's construction is closed first, then replaced by the
  // accepted one, and the client's peer address is filled in. Fails with "Accept()",
  // leaving the error code in both objects.
  void Accept(TCPSocket& client);
  // Connects to a host given by name or dotted address. Fails with "Connect()"; a failed
  // host lookup leaves the resolver's code in LastError.
  void Connect(const char* host, uint16_t port);
  // One receive of up to `size` bytes. Returns the byte count, 0 when the peer has
  // closed; fails with "Recv()" and then returns -1.
  int Recv(char* buffer, int size, int flags);
  // One send of `length` bytes, or of the zero-terminated text `data` when `length` is 0.
  // Returns the count the system reported (a short count is not retried); fails with
  // "Send()" and then returns a negative value. A closed peer never raises a signal.
  int Send(const char* data, int length, int flags);
  // Formats as printf does and sends the text with one Send. A text of
  // kFormatBufferSize bytes or more is cut to its first kFormatBufferSize - 1 bytes.
  // Returns the length of the text handed to Send.
  int SendFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Waits up to `milliseconds` for the socket to become readable (for a listening socket:
  // a connection is pending). Returns 1 when readable, 0 on timeout, negative on error.
  // Never throws.
  int WaitReadable(int milliseconds);
  // Waits up to `milliseconds` for the socket to take more output. Returns 1 when it will,
  // 0 on timeout, negative on error. Never throws.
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
  // 1 until Close has run.
  bool IsOpen() const { return isOpen != 0; }
  // 1: failures throw (the default); 0: failures only set LastError.
  void SetThrowOnError(int flag) { throwOnError = flag; }

 private:
  // Records the calling thread's error code and throws `text` when throw-on-error is on.
  void Fail(const char* text);
  // poll() for `events` on the handle; the result of WaitReadable and WaitWritable.
  int WaitFor(short events, int milliseconds);

  uint8_t isOpen;
  int handle;
  int lastError;
  int throwOnError;
  sockaddr_in peer;
};

// Prints `message`, ": ", the text of this thread's latest socket error and a newline to
// standard error (the latest error recorded by a failing TCPSocket operation).
void PrintSocketError(const char* message);
