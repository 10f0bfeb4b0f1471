// GIFStyle: one display style of the counter images (digit set, digit count, frame,
// colours, rotation, mode), as configured in a parameter-file section or built per request.
#pragma once

#include <cstdint>

#include "common/Color.h"

// Style slots of the server: DEFAULT plus at most 29 named sections.
constexpr int kMaxStyles = 30;
// Longest text kept in a style's digitName, styleName, format and hitFormat.
constexpr int kStyleTextMax = 20;
// Name of the default style (slot 0) and of the default digit set.
constexpr const char* kDefaultStyleName = "DEFAULT";

// Values of allowTransparent.
constexpr uint8_t kTransparentNo = 0;
constexpr uint8_t kTransparentYes = 1;
constexpr uint8_t kTransparentNotGiven = 2;

// One display style: the values of a configured style, or the effective style of a request
// (a configured one with the URL's values laid over it). A default-constructed style holds
// the values that the schema gives a style without settings (DefaultStyle, StyleTable.h).
struct GIFStyle {
  uint8_t mode = 0;                                 // mode code; 0 = not given (COUNTER)
  uint8_t allowTransparent = kTransparentNotGiven;  // 0 no, 1 yes, 2 not given
  uint8_t negate = 0;                               // negate the image colours
  uint8_t dontDisplay = 0;                          // count without showing the number
  int32_t frameWidth = 0;                           // frame width in pixels
  int32_t maxDigits = 6;                            // number of digits shown
  int32_t rotate = 0;                               // rotation in degrees
  ColorSpec frameColor = {0, 0, 255, 0};            // not set unless isSet
  ColorSpec transparentColor = {0, 0, 255, 0};
  ColorSpec hitsColor = {0, 0, 0, 0};
  char digitName[kStyleTextMax + 1] = "DEFAULT";  // digit GIF file name without ".GIF"
  char styleName[kStyleTextMax + 1] = "";         // section name; "DEFAULT" for slot 0
  char format[kStyleTextMax + 1] = "";            // format of the time, date and text modes
  char hitFormat[kStyleTextMax + 1] = "";         // format of the hits modes
};
