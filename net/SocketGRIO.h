// SocketGRIO: the byte sink that writes a GIF straight onto a connection while it is
// being encoded.
#pragma once

#include "gr/GRIO.h"

class TCPSocket;

// A GRIO that hands every write to the socket at once, one send per call, holding no data
// of its own. The socket is not owned. A failed send throws the socket's text ("Send()")
// out of the operation, before the byte count changes.
class SocketGRIO : public GRIO {
 public:
  explicit SocketGRIO(TCPSocket* socket) : socket(socket), byteCount(0) {}

  // Sends the low 8 bits of b.
  void PutBYTE(int b) override;
  // Sends the low 16 bits of w as two bytes, low byte first.
  void PutWORD(int w) override;
  // Sends n bytes from data; a count of 0 sends nothing.
  void PutNUM(const unsigned char* data, int n) override;
  // Nothing to do: no data is held back.
  void Flush() override;
  // Bytes handed to the socket so far.
  int ByteCount() const { return byteCount; }

 private:
  TCPSocket* socket;
  int byteCount;
};
