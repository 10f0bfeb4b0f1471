// GRIO: the byte sink that the GIF encoder writes to (a file, a socket, a memory buffer).
#pragma once

// Abstract byte-output sink; FileGRIO, MemoryGRIO and the server's ResponseBuffer are the
// real ones.
class GRIO {
 public:
  virtual ~GRIO() = default;

  // Writes one byte (the low 8 bits of b).
  virtual void PutBYTE(int b) = 0;
  // Writes w as two bytes, low byte first.
  virtual void PutWORD(int w) = 0;
  // Writes n bytes from data.
  virtual void PutNUM(const unsigned char* data, int n) = 0;
  // Pushes out anything the sink holds back.
  virtual void Flush() = 0;
};
