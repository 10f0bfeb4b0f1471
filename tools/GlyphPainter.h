// GlyphPainter: draws glyph shapes smoothly into a digit picture. Shapes are filled into a
// mask at kSupersample times the picture's resolution with InkRaster's polygon fill, and
// each picture pixel then takes the ink in proportion to how much of it the shape covers.
#pragma once

#include <vector>

#include "gr/GRImage.h"
#include "tools/GlyphShapes.h"
#include "tools/InkRaster.h"

// Mask pixels per picture pixel, in each direction.
constexpr int kSupersample = 6;
// Coverage is counted in quarters of a pixel by default: 0 (untouched) .. kFullCoverage
// (covered). The smooth designs count it in finer steps (more edge shades).
constexpr int kFullCoverage = 4;

// A colour of the picture's palette.
struct Rgb {
  int red;
  int green;
  int blue;
};

// Where the glyph box (GlyphShapes.h) lands in a cell, in picture pixels: the centre line
// of the pen runs inside this rectangle.
struct GlyphFrame {
  double left;
  double top;
  double right;
  double bottom;
};

// The coverage mask of one cell of width x height picture pixels.
class GlyphMask {
 public:
  GlyphMask(int width, int height);
  GlyphMask(const GlyphMask&) = delete;
  GlyphMask& operator=(const GlyphMask&) = delete;

  // Draws the strokes with a round pen `pen` picture pixels wide, the glyph box mapped
  // onto `frame`.
  void DrawStrokes(const std::vector<GlyphStroke>& strokes, const GlyphFrame& frame, double pen);
  // Fills a polygon whose corners are given in picture pixels.
  void FillShape(const std::vector<GlyphPoint>& corners);
  // How much of picture pixel (x, y) is covered, in steps of 1/levels: 0 .. levels.
  int Coverage(int x, int y, int levels = kFullCoverage) const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void FillDisc(double cx, double cy, double radius);
  void FillBar(GlyphPoint a, GlyphPoint b, double radius);

  int width_;
  int height_;
  InkRaster mask_;  // kSupersample times the cell's size in each direction
};

// How partly covered pixels are painted.
enum class EdgeStyle {
  kHard,  // ink from half coverage on, otherwise the pixel is left alone
  kSoft,  // ink blended with what lies below in proportion to the coverage; over the
          // transparent colour only from half coverage on, blended with that slot's colour
};

// Paints `ink` into picture over the cell whose first column is `left`, as the mask says,
// with coverage counted in `levels` steps (so kSoft edges take up to levels - 1 shades).
void PaintMask(GRImage* picture, int left, const GlyphMask& mask, Rgb ink, EdgeStyle edges,
               int levels = kFullCoverage);

// Sets the pixels that the mask covers at least half to palette slot `index` (for example
// the transparent one, to cut a shape out of what is drawn).
void EraseMask(GRImage* picture, int left, const GlyphMask& mask, int index);

// The palette index for colour in picture: an equal colour already there, else a new
// slot, else the closest colour.
int PictureColor(GRImage* picture, Rgb color);
