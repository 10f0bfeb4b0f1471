// Connection: how the worker takes the request text off a connection and how it lets the
// connection go after the response, so that a client never loses its response.
#pragma once

#include <memory>

class LingeringCloser;
class TCPSocket;

// Longest the worker lingers after a response for the client to close its side.
inline constexpr int kLingerMs = 1000;
// Most bytes of further input the worker reads and drops per connection.
inline constexpr int kDiscardMax = 64 * 1024;


// Reads and drops what the client has sent beyond the request and is already here (the
// rest of long header lines), without waiting. Unread input at the close would make the
// system reset the connection, and a reset can destroy a response the client has not read.
// Returns the bytes dropped.
int DiscardPendingInput(TCPSocket* socket);

// The first receive of a connection: takes what has already arrived, up to `size` bytes,
// without waiting. Returns the byte count, 0 at the client's end of input, or -1 with the
// error in socket->LastError() (EAGAIN or EWOULDBLOCK when nothing has arrived yet). A
// client usually sends its request with the connection, so a worker mostly finds it here.
int ReceiveArrived(TCPSocket* socket, char* buffer, int size);

// True when the request text (`length` bytes) ends with the empty line that closes an HTTP
// request's header: a client that sent it has nothing more to send, so its connection can
// be closed at once after the response, without the lingering close.
bool EndsWithEmptyLine(const char* text, int length);

// Ends a connection whose response has been sent: signals the end of the response (which
// also sends what a cork holds), reads and drops the client's input until the client closes
// (at most kLingerMs), then closes the socket. The waiting is handed to `closer` when one is
// given and takes the connection; otherwise it happens here. This is the one place where a
// connection that was answered is closed.
void CloseAfterResponse(std::unique_ptr<TCPSocket> socket, LingeringCloser* closer);
