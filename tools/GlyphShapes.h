// GlyphShapes: the shapes of the 14 digit-set characters ("0"-"9", "-", ":", "A", "P"),
// as pen strokes for the stroked designs and as lit segments for the seven-segment ones.
#pragma once

#include <vector>

// A point of a stroke in the glyph box: x runs 0 (left) .. kGlyphBoxWidth, y runs
// 0 (top) .. kGlyphBoxHeight. Strokes may be drawn with any pen over a box of any size.
struct GlyphPoint {
  double x;
  double y;
};
constexpr double kGlyphBoxWidth = 100.0;
constexpr double kGlyphBoxHeight = 160.0;

// One pen stroke: the pen is put down at the first point and drawn through the others.
// A stroke of one point is a dot.
using GlyphStroke = std::vector<GlyphPoint>;

// The strokes of the character in digit-set cell `cell` (0..13); none for other cells.
std::vector<GlyphStroke> GlyphStrokes(int cell);

// The seven segments, in the usual lettering: a top, b upper right, c lower right,
// d bottom, e lower left, f upper left, g middle.
enum SevenSegment {
  kSegmentA = 1 << 0,
  kSegmentB = 1 << 1,
  kSegmentC = 1 << 2,
  kSegmentD = 1 << 3,
  kSegmentE = 1 << 4,
  kSegmentF = 1 << 5,
  kSegmentG = 1 << 6,
};
constexpr int kSegmentCount = 7;
constexpr int kAllSegments = (1 << kSegmentCount) - 1;

// The lit segments of cell `cell` on a seven-segment display (0 for ":" and unknown cells;
// the colon is drawn as two dots instead).
int LitSegments(int cell);

// Where the segments of one cell lie, in picture pixels: the outer box of the display, the
// thickness of a segment, the gap left between neighbouring segments, and the slant (how
// far x moves right per pixel upwards, 0 for upright digits).
struct SegmentLayout {
  double left;
  double top;
  double right;
  double bottom;
  double thickness;
  double gap;
  double slant;
};

// The outline of one segment (a single kSegment* bit) as a pointed hexagon.
std::vector<GlyphPoint> SegmentPolygon(int segment, const SegmentLayout& layout);

// The two square dots of a colon, centred in the layout's box and laid on whole pixels.
std::vector<std::vector<GlyphPoint>> ColonDots(const SegmentLayout& layout);

// The outline of a box in picture pixels whose top corners are rounded with radius
// `topRadius` and bottom corners with `bottomRadius` (0 for square corners).
std::vector<GlyphPoint> RoundedBox(double left, double top, double right, double bottom,
                                   double topRadius, double bottomRadius);
