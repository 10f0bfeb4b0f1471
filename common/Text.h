// ASCII case conversion of names and keywords (counter, style and digit-set names, URL tags,
// parameter keywords). Only the letters a..z change, whatever the locale, so a name is the
// same on every machine and bytes above 127 pass through as they are.
#pragma once

// The upper case of an ASCII letter a..z; any other byte as it is.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Upper-cases the ASCII letters of the NUL-terminated `text` in place.
inline void UpperCaseInPlace(char* text) {
  for (; *text != '\0'; ++text) *text = AsciiUpper(*text);
}
