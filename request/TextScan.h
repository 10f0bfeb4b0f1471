// Small scanners for numbers at the start of a text, shared by the value parsers and the
// colour parser. They read what a formatted scan ("%d", "%2x") reads, without its undefined
// behaviour on values that do not fit an int and without depending on the locale.
#pragma once

#include <climits>

// True for the characters a formatted scan skips before a number (blank, tab, line feed,
// vertical tab, form feed, carriage return).
inline bool IsScanBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal integer at `text`: blanks skipped, an optional sign, one or more digits.
// A magnitude beyond INT_MAX is held at INT_MAX (so the result lies in -INT_MAX..INT_MAX).
// Returns the first character after the number, or nullptr when there is no number.
inline const char* ScanDecimal(const char* text, int* value) {
  while (IsScanBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = (*text++ == '-');
  if (*text < '0' || *text > '9') return nullptr;
  int magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    int digit = *text - '0';
    magnitude = magnitude > (INT_MAX - digit) / 10 ? INT_MAX : magnitude * 10 + digit;
  }
  *value = negative ? -magnitude : magnitude;
  return text;
}

// The value of a hexadecimal digit in either case, or -1.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a hexadecimal number of one or two digits at `text` (blanks skipped), as "%2x" does
// for plain digits. Returns the first character after it, or nullptr when there is no digit.
inline const char* ScanHexByte(const char* text, int* value) {
  while (IsScanBlank(*text)) ++text;
  int high = HexDigitValue(*text);
  if (high < 0) return nullptr;
  ++text;
  int low = HexDigitValue(*text);
  if (low < 0) {
    *value = high;
    return text;
  }
  *value = high * 16 + low;
  return text + 1;
}
