// MemoryGRIO: a GRIO byte sink that collects the bytes in memory. The tests, benchmarks and
// the GIF fuzz target check the encoder's bytes with it; the server's sink is
// net/ResponseBuffer.
#pragma once

#include <cstddef>
#include <vector>

#include "gr/GRIO.h"

// Appends every byte to a growing buffer; Flush does nothing.
class MemoryGRIO : public GRIO {
 public:
  MemoryGRIO() = default;

  // Appends the low 8 bits of b.
  void PutBYTE(int b) override;
  // Appends w & 0xFF, then (w >> 8) & 0xFF.
  void PutWORD(int w) override;
  // Appends n bytes of data.
  void PutNUM(const unsigned char* data, int n) override;
  void Flush() override {}

  // The bytes written so far.
  const std::vector<unsigned char>& Bytes() const { return bytes_; }
  // Number of bytes written so far.
  size_t Size() const { return bytes_.size(); }
  // Forgets the bytes (keeping the buffer's capacity for the next image).
  void Clear() { bytes_.clear(); }

 private:
  std::vector<unsigned char> bytes_;
};
