// FileGRIO: a GRIO byte sink that writes to an open stdio file stream. tallix-digits writes
// its pictures through it (so do tests and benchmarks); the server writes to sockets.
#pragma once

#include <cstdio>

#include "gr/GRIO.h"

// Writes every byte straight to the stream (not owned; the caller opens and closes it).
// Errors of the stream are not checked: callers look at the stream afterwards if they care.
class FileGRIO : public GRIO {
 public:
  explicit FileGRIO(FILE* file) : file_(file) {}

  // Writes the low 8 bits of b.
  void PutBYTE(int b) override;
  // Writes w & 0xFF, then (w >> 8) & 0xFF.
  void PutWORD(int w) override;
  // Writes n bytes of data.
  void PutNUM(const unsigned char* data, int n) override;
  // Flushes the stream.
  void Flush() override;

 private:
  FILE* file_;
};
