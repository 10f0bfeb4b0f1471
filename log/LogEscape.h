// Escaping of client-supplied text for the logs.
#pragma once

#include <cstddef>

// Bytes one input byte may take once escaped ("\xHH").
inline constexpr size_t kLogEscapeWidth = 4;

// Copies text into out (size bytes, always terminated) with '"', '\', control bytes
// (below 0x20, and 0x7F) and bytes from 0x80 on written as "\xHH" (upper-case hex), so that a
// log line stays one line of printable ASCII that a log analyser can split and that carries
// no terminal escape. An escape that does not fit whole is left out with what follows.
// Returns out.
char* EscapeLogText(const char* text, char* out, size_t size);
