// EscapeLogText.

#include "log/LogEscape.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

bool NeedsEscape(unsigned char c) {
  return c < kFirstPrintable || c >= kDelete || c == '"' || c == '\\';
}

}  // namespace

char* EscapeLogText(const char* text, char* out, size_t size) {
  if (size == 0) return out;
  size_t n = 0;
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!NeedsEscape(c)) {
      // A plain byte needs its slot plus the terminator; with size 4 the loop stops at n = 3,
      // leaving three bytes and '\0'.
      if (n + 1 >= size) break;
      out[n++] = static_cast<char>(c);
      continue;
    }
    // An escape needs four slots plus the terminator: with size 5 at n = 0 it fits, since 4 < 5.
    if (n + kLogEscapeWidth >= size) break;
    out[n++] = '\\';
    out[n++] = 'x';
    // High then low nibble: 0x1B becomes "\x1B".
    out[n++] = kHexDigits[c >> 4];
    out[n++] = kHexDigits[c & 0xF];
  }
  out[n] = '\0';
  return out;
}
