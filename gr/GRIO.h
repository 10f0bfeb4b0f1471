// GRIO: the byte sink that the GIF encoder writes to (a file, a socket, a memory buffer).
#pragma once

// Abstract byte-output sink. The base versions only print a trace line and write nothing;
// real sinks (FileGRIO, SocketGRIO) override all four.
class GRIO {
 public:
  virtual ~GRIO() = default;

  // Writes one byte (the low 8 bits of b).
  virtual void PutBYTE(int b);
  // Writes w as two bytes, low byte first.
  virtual void PutWORD(int w);
  // Writes n bytes from data.
  virtual void PutNUM(const unsigned char* data, int n);
  // Pushes out anything the sink holds back.
  virtual void Flush();
};
