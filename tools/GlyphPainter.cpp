// GlyphPainter: supersampled glyph masks and their painting into the digit picture.
#include "tools/GlyphPainter.h"

#include <cmath>

namespace {

// Fills shapes into a supersampled InkRaster, scaling picture-pixel corners by kSupersample. Discs
// and bars are built from polygons so that strokes get round ends and joints. Each picture pixel's
// kSupersample by kSupersample samples are reduced to a coverage level, and PaintMask turns that
// level into a palette colour, blended with the pixel below for soft edges and taken through
// PictureColor as it goes.
constexpr int kDiscCorners = 24;  // a disc is drawn as a polygon of this many corners
constexpr double kPi = 3.14159265358979323846;

// Rounds to the nearest mask sample: x = 2.5 with kSupersample 6 gives 15.
RasterPoint MaskPoint(double x, double y) {
  return {static_cast<int>(std::lround(x * kSupersample)),
          static_cast<int>(std::lround(y * kSupersample))};
}

Rgb SlotColor(const GRImage& picture, int index) {
  return {picture.paletteRed[index], picture.paletteGreen[index], picture.paletteBlue[index]};
}

// The colour `level` / `levels` of the way from `below` to `ink`.
Rgb Blend(Rgb below, Rgb ink, int level, int levels) {
  auto mix = [level, levels](int a, int b) {
    // Adding levels / 2 rounds to nearest: below 0, ink 255, level 1 of 4 gives (0 * 3 + 255 + 2)
    // / 4 = 64.
    return (a * (levels - level) + b * level + levels / 2) / levels;
  };
  return {mix(below.red, ink.red), mix(below.green, ink.green), mix(below.blue, ink.blue)};
}

}  // namespace

GlyphMask::GlyphMask(int width, int height)
    : width_(width), height_(height), mask_(width * kSupersample, height * kSupersample) {}

void GlyphMask::FillShape(const std::vector<GlyphPoint>& corners) {
  std::vector<RasterPoint> points;
  for (const GlyphPoint& c : corners) points.push_back(MaskPoint(c.x, c.y));
  mask_.FillPolygon(points);
}

void GlyphMask::FillDisc(double cx, double cy, double radius) {
  std::vector<GlyphPoint> corners;
  for (int i = 0; i < kDiscCorners; ++i) {
    double a = 2 * kPi * i / kDiscCorners;
    corners.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  FillShape(corners);
}

// The straight part of a stroke between two points: a bar of the pen's width.
void GlyphMask::FillBar(GlyphPoint a, GlyphPoint b, double radius) {
  double length = std::hypot(b.x - a.x, b.y - a.y);
  if (length == 0) return;
  // The unit normal scaled by the pen radius puts the four corners one radius off each side of the
  // segment; the zero-length return above keeps this from dividing by zero.
  double nx = -(b.y - a.y) / length * radius;
  double ny = (b.x - a.x) / length * radius;
  FillShape({{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny},
             {a.x - nx, a.y - ny}});
}

void GlyphMask::DrawStrokes(const std::vector<GlyphStroke>& strokes, const GlyphFrame& frame,
                            double pen) {
  // Scale factors from glyph box units to picture pixels; the pen is not scaled, so it stays `pen`
  // pixels wide whatever the frame size.
  double sx = (frame.right - frame.left) / kGlyphBoxWidth;
  double sy = (frame.bottom - frame.top) / kGlyphBoxHeight;
  double radius = pen / 2;
  for (const GlyphStroke& stroke : strokes) {
    std::vector<GlyphPoint> points;
    for (const GlyphPoint& p : stroke) {
      points.push_back({frame.left + p.x * sx, frame.top + p.y * sy});
    }
    // Round joints and ends: a disc at every point, bars between them.
    for (size_t i = 0; i < points.size(); ++i) {
      FillDisc(points[i].x, points[i].y, radius);
      if (i > 0) FillBar(points[i - 1], points[i], radius);
    }
  }
}

int GlyphMask::Coverage(int x, int y, int levels) const {
  int covered = 0;
  for (int i = 0; i < kSupersample; ++i) {
    for (int j = 0; j < kSupersample; ++j) {
      if (mask_.Ink(x * kSupersample + i, y * kSupersample + j)) ++covered;
    }
  }
  constexpr int kSamples = kSupersample * kSupersample;
  // Rounds the sample fraction to the nearest level: 20 of 36 samples at 4 levels gives (80 + 18)
  // / 36 = 2.
  return (covered * levels + kSamples / 2) / kSamples;
}

int PictureColor(GRImage* picture, Rgb color) {
  int index = picture->FindExactColor(color.red, color.green, color.blue);
  if (index < 0) index = picture->AllocateColor(color.red, color.green, color.blue);
  // A full palette falls back to the closest existing colour, so painted colours may differ from
  // the requested ones.
  if (index < 0) index = picture->FindClosestColor(color.red, color.green, color.blue);
  return index;
}

void PaintMask(GRImage* picture, int left, const GlyphMask& mask, Rgb ink, EdgeStyle edges,
               int levels) {
  // half rounds down: at 4 levels, level 1 is skipped and level 2 is drawn under kHard or over
  // transparent pixels.
  int half = levels / 2;
  for (int y = 0; y < mask.height(); ++y) {
    for (int x = 0; x < mask.width(); ++x) {
      int level = mask.Coverage(x, y, levels);
      if (level == 0) continue;
      // Reading the pixel before writing lets shapes painted later blend with ink painted earlier,
      // so the order of PaintMask calls changes the result.
      int below = picture->GetPixel(left + x, y);
      bool overTransparent = below == picture->transparentIndex;
      if ((edges == EdgeStyle::kHard || overTransparent) && level < half) continue;
      Rgb color = ink;
      if (edges == EdgeStyle::kSoft) {
        // Over the transparent slot this blends with that slot's own palette colour.
        color = Blend(SlotColor(*picture, below), ink, level, levels);
      }
      picture->SetPixel(left + x, y, PictureColor(picture, color));
    }
  }
}

void EraseMask(GRImage* picture, int left, const GlyphMask& mask, int index) {
  for (int y = 0; y < mask.height(); ++y) {
    for (int x = 0; x < mask.width(); ++x) {
      // Uses the default kFullCoverage levels, so 2 of 4 quarters is enough to erase a pixel.
      if (mask.Coverage(x, y) >= kFullCoverage / 2) picture->SetPixel(left + x, y, index);
    }
  }
}
