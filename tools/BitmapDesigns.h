// BitmapDesigns: designs drawn from the 5 x 7 pixel font of BitmapFont.h, each font pixel
// a square block (retro pixel style, with an optional drop shadow) or a round lamp of a
// dot-matrix display.
#pragma once

#include "gr/GRImage.h"
#include "tools/GlyphPainter.h"

enum class BitmapPixel {
  kBlock,  // a square of pitch x pitch picture pixels
  kLamp,   // a round lamp of diameter `lamp`, centred in its pitch x pitch square
};

struct BitmapLook {
  int pitch;      // picture pixels per font pixel, each way
  int marginX;    // free columns left and right of the glyph (and its shadow)
  int marginTop;  // free rows above the glyph
  int height;     // of the picture
  BitmapPixel pixel;
  double lamp;
  Rgb ink;
  int shadowOffset;  // picture pixels right and down of the ink (0: no shadow)
  Rgb shadow;
  bool showUnlit;  // lamps that are off drawn in `unlit`, as on a real display
  Rgb unlit;
  bool solid;      // an opaque background of `background`, else a transparent one of it
  Rgb background;
};

// The width of cell `cell` in a picture of this look.
int BitmapCellWidth(const BitmapLook& look, int cell);

// Draws the 14 cells.
Status DrawBitmapDesign(GRImage* picture, const BitmapLook& look);
