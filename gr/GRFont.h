// GRFont: a fixed-width bitmap font record, and the one built-in font of the system.
#pragma once

#include <cstdint>

// glyphBits holds charCount glyphs of charWidth x charHeight bytes each; inside a glyph the
// byte of row r and column c is at r * charWidth + c; 1 = ink, 0 = no ink.
struct GRFont {
  int32_t charCount;
  int32_t firstChar;
  int32_t charWidth;
  int32_t charHeight;
  const unsigned char* glyphBits;
};

// 96 glyphs for the codes 32 to 127, 8 x 16 pixels each; read-only and shared by all threads.
extern const GRFont BuiltinFont;
