#include "net/SocketGRIO.h"

#include "net/TCPSocket.h"

void SocketGRIO::PutBYTE(int b) {
  const char byte = static_cast<char>(b & 0xFF);
  socket->Send(&byte, 1, 0);
  byteCount += 1;
}

void SocketGRIO::PutWORD(int w) {
  const char bytes[2] = {static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)};
  socket->Send(bytes, 2, 0);
  byteCount += 2;
}

void SocketGRIO::PutNUM(const unsigned char* data, int n) {
  // Send would take a length of 0 to mean a zero-terminated text.
  if (n <= 0) return;
  socket->Send(reinterpret_cast<const char*>(data), n, 0);
  byteCount += n;
}

void SocketGRIO::Flush() {}
