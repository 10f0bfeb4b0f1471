// Bounded copies into the fixed-size, NUL-terminated text fields of the server's records.
// Every copy into such a field goes through these helpers: a longer value keeps its first
// characters and is never an error.
#pragma once

#include <cstddef>
#include <cstring>

// Copies at most `max` characters of `src` into `dst` and terminates it; `dst` must hold
// max + 1 bytes. A null `src` gives the empty text.
inline void CopyText(char* dst, const char* src, size_t max) {
  size_t n = 0;
  if (src != nullptr) {
    while (n < max && src[n] != '\0') ++n;
    std::memcpy(dst, src, n);
  }
  dst[n] = '\0';
}

// Copies into a character array, keeping at most its size - 1 characters.
template <size_t N>
inline void CopyText(char (&dst)[N], const char* src) {
  static_assert(N > 0, "field needs room for the terminator");
  CopyText(&dst[0], src, N - 1);
}
