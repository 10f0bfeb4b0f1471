// FileGRIO: byte output to a stdio stream.

#include "gr/FileGRIO.h"

void FileGRIO::PutBYTE(int b) { std::fputc(b & 0xFF, file_); }

// Low byte first, so 0x1234 goes out as 0x34 and then 0x12; bits above the low 16 are dropped.
void FileGRIO::PutWORD(int w) {
  std::fputc(w & 0xFF, file_);
  std::fputc((w >> 8) & 0xFF, file_);
}

void FileGRIO::PutNUM(const unsigned char* data, int n) {
  // A zero or negative count writes nothing, so a negative n is never cast to a huge size_t.
  if (n > 0) std::fwrite(data, 1, static_cast<size_t>(n), file_);
}

void FileGRIO::Flush() { std::fflush(file_); }
