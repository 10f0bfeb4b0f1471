// Colour texts (decimal triples, hexadecimal, names) and the built-in colour-name table.
#pragma once

#include <cstdint>

#include "common/Color.h"

// One row of the colour-name table.
struct ColorNameEntry {
  const char* name;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// The colour-name table: kColorTableRows rows followed by an end row with an empty name.
extern const ColorNameEntry kColorTable[];
constexpr int kColorTableRows = 651;

// Parses "r;g;b", "rrggbb", "#rrggbb" or a table name (any case). On success sets the
// components and isSet and returns true; otherwise leaves *color not set (isSet 0, the
// components unchanged) and returns false.
bool ParseColor(const char* text, ColorSpec* color);

// The name of the first table row with the colour's components, or "" (isSet not looked at).
const char* ColorName(const ColorSpec& color);
