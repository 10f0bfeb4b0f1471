// InkRaster: ink bits and the scanline polygon fill.
#include "tools/InkRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

InkRaster::InkRaster(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      ink_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0) {}

bool InkRaster::Ink(int x, int y) const {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return false;
  // Pixels are stored row by row, so (x, y) is byte y * width_ + x; for example (3, 2) on a
  // 10-wide raster is byte 23.
  return ink_[static_cast<size_t>(y) * width_ + x] != 0;
}

// Inks the pixels between x1 and x2 (either way round, both included) of row y, clipped
// to the raster.
void InkRaster::InkRun(int y, int x1, int x2) {
  if (y < 0 || y >= height_) return;
  const int left = std::max(std::min(x1, x2), 0);
  // On a zero-width raster right becomes -1, so the check below drops the run.
  const int right = std::min(std::max(x1, x2), width_ - 1);
  if (left > right) return;
  std::memset(&ink_[static_cast<size_t>(y) * width_ + left], 1,
              static_cast<size_t>(right - left + 1));
}

void InkRaster::FillPolygon(const std::vector<RasterPoint>& corners) {
  const int n = static_cast<int>(corners.size());
  if (n == 0) return;
  int minY = corners[0].y;
  int maxY = corners[0].y;
  for (const RasterPoint& p : corners) {
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // Rows outside the raster take no ink: only the rows inside are walked.
  const int firstRow = std::max(minY, 0);
  // When the polygon lies wholly above or below the raster, firstRow passes lastRow and no row is
  // walked.
  const int lastRow = std::min(maxY, height_ - 1);
  for (int y = firstRow; y <= lastRow; ++y) {
    crossings_.clear();
    for (int i = 0; i < n; ++i) {
      RasterPoint a = corners[i == 0 ? n - 1 : i - 1];
      RasterPoint b = corners[i];
      if (a.y == b.y) continue;
      if (a.y > b.y) std::swap(a, b);
      // An edge covers rows a.y up to b.y - 1; the second case also gives edges that end on the
      // lowest row a crossing there, so that row is not left without ink. An edge from y 2 to y 5
      // crosses rows 2, 3 and 4, and row 5 as well when 5 is maxY.
      const bool crosses = (y >= a.y && y < b.y) || (y == maxY && b.y == maxY);
      if (!crosses) continue;
      // t runs from 0 at the upper end; for a = (0, 0), b = (10, 4) and y = 1, t is 0.25 and x is
      // lround(2.5) = 3.
      const double t = static_cast<double>(y - a.y) / (b.y - a.y);
      crossings_.push_back(a.x + static_cast<int>(std::lround(t * (b.x - a.x))));
    }
    std::sort(crossings_.begin(), crossings_.end());
    // Crossings are inked in pairs; an odd last crossing takes no ink.
    for (size_t i = 0; i + 1 < crossings_.size(); i += 2) {
      InkRun(y, crossings_[i], crossings_[i + 1]);
    }
  }
  // Horizontal edges, skipped when crossings are found, are inked whole here; InkRun clips them to
  // the raster.
  for (int i = 0; i < n; ++i) {
    const RasterPoint& a = corners[i == 0 ? n - 1 : i - 1];
    const RasterPoint& b = corners[i];
    if (a.y == b.y) InkRun(a.y, a.x, b.x);
  }
}
