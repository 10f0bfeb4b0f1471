// Colour texts to ColorSpec and colour values back to names.
#include "request/Colors.h"

#include "request/TextScan.h"

namespace {

constexpr int kMaxComponent = 255;

// The three components of a colour text before they are checked and stored.
struct Components {
  int red;
  int green;
  int blue;
};

// "%d;%d;%d": three decimal numbers separated by ";" (no blank before a ";").
bool ScanDecimalTriple(const char* text, Components* c) {
  text = ScanDecimal(text, &c->red);
  if (text == nullptr || *text++ != ';') return false;
  text = ScanDecimal(text, &c->green);
  if (text == nullptr || *text++ != ';') return false;
  return ScanDecimal(text, &c->blue) != nullptr;
}

// "%02x%02x%02x": three hexadecimal numbers of one or two digits each, run together.
bool ScanHexTriple(const char* text, Components* c) {
  text = ScanHexByte(text, &c->red);
  if (text == nullptr) return false;
  text = ScanHexByte(text, &c->green);
  if (text == nullptr) return false;
  return ScanHexByte(text, &c->blue) != nullptr;
}

// "#%02x%02x%02x": the same after a "#".
bool ScanHashHexTriple(const char* text, Components* c) {
  return text[0] == '#' && ScanHexTriple(text + 1, c);
}

char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whole-text comparison that ignores the case of ASCII letters.
bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (LowerCase(*a) != LowerCase(*b)) return false;
  }
  return *a == *b;
}

bool LookUpName(const char* text, Components* c) {
  for (const ColorNameEntry* row = kColorTable; row->name[0] != '\0'; ++row) {
    if (EqualIgnoringCase(row->name, text)) {
      *c = {row->red, row->green, row->blue};
      return true;
    }
  }
  return false;
}

bool InRange(int component) { return component >= 0 && component <= kMaxComponent; }

}  // namespace

bool ParseColor(const char* text, ColorSpec* color) {
  Components c{};
  // The first form that matches decides; an out-of-range number is not retried as another form.
  bool matched = ScanDecimalTriple(text, &c) || ScanHexTriple(text, &c) ||
                 ScanHashHexTriple(text, &c) || LookUpName(text, &c);
  if (!matched || !InRange(c.red) || !InRange(c.green) || !InRange(c.blue)) {
    color->isSet = 0;
    return false;
  }
  color->isSet = 1;
  color->red = static_cast<uint8_t>(c.red);
  color->green = static_cast<uint8_t>(c.green);
  color->blue = static_cast<uint8_t>(c.blue);
  return true;
}

const char* ColorName(const ColorSpec& color) {
  for (const ColorNameEntry* row = kColorTable; row->name[0] != '\0'; ++row) {
    if (row->red == color.red && row->green == color.green && row->blue == color.blue) {
      return row->name;
    }
  }
  return "";
}
