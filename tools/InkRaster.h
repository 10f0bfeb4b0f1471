// InkRaster: a raster of ink bits with the scanline polygon fill that the glyph masks of
// tallix-digits are drawn with (GlyphPainter.h).
#pragma once

#include <cstdint>
#include <vector>

// A corner of a polygon, in raster pixels.
struct RasterPoint {
  int x;
  int y;
};

// A width x height raster, every pixel without ink at first. Ink outside the raster is
// dropped.
class InkRaster {
 public:
  InkRaster(int width, int height);

  // Inks the polygon through `corners` (closed back to the first one) row by row: on each
  // row the edges' crossings (rounded to the nearest pixel) are sorted and every pixel from
  // the first crossing to the second, the third to the fourth and so on takes ink, and so
  // does every pixel of a horizontal edge. An edge covers its upper end but not its lower
  // one, so a corner shared by two edges counts once; the lowest row takes the edges that
  // end on it. No corners, no ink.
  void FillPolygon(const std::vector<RasterPoint>& corners);
  // True when (x, y) lies inside the raster and has ink.
  bool Ink(int x, int y) const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void InkRun(int y, int x1, int x2);

  int width_;
  int height_;
  std::vector<uint8_t> ink_;    // row by row
  std::vector<int> crossings_;  // one row's crossings, kept for the next row and polygon
};
