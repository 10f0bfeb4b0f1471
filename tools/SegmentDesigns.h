// SegmentDesigns: seven-segment displays (LED and LCD) drawn from the segment outlines of
// GlyphShapes.h.
#pragma once

#include <cstdint>

#include "config/DigitSet.h"
#include "gr/GRImage.h"
#include "tools/GlyphPainter.h"

struct SegmentLook {
  int height;
  int16_t widths[kMaxDigitCells];
  double marginX;
  double marginY;
  double thickness;
  double gap;
  double slant;
  Rgb lit;
  bool showUnlit;  // draw the segments that are off, faintly, as on a real display
  Rgb unlit;
  Rgb page = {255, 255, 255};  // the transparent background's colour
  bool solid = false;          // an opaque background of `background` instead
  Rgb background = {};
};

// Draws the 14 cells: the lit segments (and the unlit ones faintly, if asked) with hard
// edges, the colon as two square dots.
Status DrawSegmentDesign(GRImage* picture, const SegmentLook& look);
