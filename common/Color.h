// A colour as given in a style or a request.
#pragma once

#include <cstdint>

// Four bytes in this order: isSet (0 = no colour given), then the components 0..255.
struct ColorSpec {
  uint8_t isSet;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};
