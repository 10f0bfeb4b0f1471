// StrokedDesigns: designs whose characters are drawn with a round pen along the glyph
// strokes of GlyphShapes.h: on drums, on a transparent or solid background, as outlines,
// and on cards (flip-clock cards, framed boxes, glowing tubes).
#pragma once

#include <cstdint>

#include "config/DigitSet.h"
#include "gr/GRImage.h"
#include "tools/GlyphPainter.h"

// The size of a stroked design and the pen its characters are drawn with.
struct StrokedLook {
  int height;
  int16_t widths[kMaxDigitCells];
  double pen;      // pen width in pixels
  double marginX;  // free columns left and right of the pen's outer edge
  double marginY;  // free rows above and below it
  Rgb ink;
  EdgeStyle edges;
  int levels = kFullCoverage;  // coverage steps of the edges (edge shades + 1)
};

// Light digits on dark drums, each shaded darker towards its top and bottom edge, with a
// faint highlight down its left side and a black separator line down its right side.
Status DrawDrumDesign(GRImage* picture, const StrokedLook& look);

// The characters alone on a transparent background of the colour `page`.
Status DrawTransparentDesign(GRImage* picture, const StrokedLook& look, Rgb page);

// The characters on an opaque background.
Status DrawSolidDesign(GRImage* picture, const StrokedLook& look, Rgb background);

// Hollow characters: the strokes drawn with the look's pen, then their middle, as wide as
// `innerPen`, cut out again to the transparent background of the colour `page`.
Status DrawOutlineDesign(GRImage* picture, const StrokedLook& look, double innerPen, Rgb page);

// A card with rounded corners behind every character but the colon, on a transparent
// background. The colon's dots stand on the background between the cards.
struct CardLook {
  Rgb page;             // the transparent background's colour
  Rgb upper;            // the card's upper half
  Rgb lower;            // the card's lower half
  double inset;         // background columns left and right of each card
  double radius;        // corner radius
  bool bordered;        // a one-pixel border of `border` around the card
  Rgb border;
  int splitRows;        // rows of `split` across the card's middle (not over the character)
  Rgb split;
  double glowPen;       // a wider pen drawn first in `glow` (0: none)
  Rgb glow;
};
Status DrawCardDesign(GRImage* picture, const StrokedLook& look, const CardLook& card);
