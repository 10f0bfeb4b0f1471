// MemoryGRIO: byte output into a vector.

#include "gr/MemoryGRIO.h"

void MemoryGRIO::PutBYTE(int b) { bytes_.push_back(static_cast<unsigned char>(b & 0xFF)); }

// Low byte first, as GIF stores its words: 320 (0x0140) appends 0x40, then 0x01.
void MemoryGRIO::PutWORD(int w) {
  bytes_.push_back(static_cast<unsigned char>(w & 0xFF));
  bytes_.push_back(static_cast<unsigned char>((w >> 8) & 0xFF));
}

void MemoryGRIO::PutNUM(const unsigned char* data, int n) {
  // A count of zero or less appends nothing.
  if (n > 0) bytes_.insert(bytes_.end(), data, data + n);
}
