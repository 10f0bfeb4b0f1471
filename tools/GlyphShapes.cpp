// GlyphShapes: stroke paths and segment sets of the digit-set characters.
#include "tools/GlyphShapes.h"

#include <cmath>

#include "config/DigitSet.h"

namespace {

constexpr double kArcStepDegrees = 10.0;
constexpr double kPi = 3.14159265358979323846;

// Appends the points of an elliptic arc from angle `from` to angle `to` (degrees, either
// direction, may pass 360). Angles are measured with y pointing down: 0 is the right end,
// 90 the bottom, 180 the left end, 270 the top.
void AddArc(GlyphStroke* stroke, double cx, double cy, double rx, double ry, double from,
            double to) {
  int steps = static_cast<int>(std::ceil(std::fabs(to - from) / kArcStepDegrees));
  if (steps < 1) steps = 1;
  for (int i = 0; i <= steps; ++i) {
    double a = (from + (to - from) * i / steps) * kPi / 180.0;
    stroke->push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
}

GlyphStroke Arc(double cx, double cy, double rx, double ry, double from, double to) {
  GlyphStroke stroke;
  AddArc(&stroke, cx, cy, rx, ry, from, to);
  return stroke;
}

std::vector<GlyphStroke> Zero() { return {Arc(50, 80, 50, 80, 0, 360)}; }

std::vector<GlyphStroke> One() { return {{{24, 30}, {58, 0}, {58, 160}}}; }

std::vector<GlyphStroke> Two() {
  GlyphStroke s = Arc(50, 48, 48, 48, 200, 390);
  s.push_back({0, 160});
  s.push_back({100, 160});
  return {s};
}

std::vector<GlyphStroke> Three() {
  GlyphStroke s = Arc(48, 41, 44, 39, 205, 450);
  AddArc(&s, 48, 120, 52, 40, 270, 515);
  return {s, {{28, 80}, {48, 80}}};
}

std::vector<GlyphStroke> Four() { return {{{72, 160}, {72, 0}, {0, 112}, {100, 112}}}; }

std::vector<GlyphStroke> Five() {
  GlyphStroke s = {{90, 0}, {14, 0}, {8, 74}};
  AddArc(&s, 50, 110, 50, 50, 218, 510);
  return {s};
}

std::vector<GlyphStroke> Six() {
  return {Arc(50, 110, 50, 50, 0, 360), Arc(95, 112, 95, 112, 180, 262)};
}

std::vector<GlyphStroke> Seven() { return {{{0, 0}, {100, 0}, {38, 160}}}; }

std::vector<GlyphStroke> Eight() {
  return {Arc(50, 38, 42, 38, 0, 360), Arc(50, 118, 50, 42, 0, 360)};
}

// A nine is a six turned half a turn.
std::vector<GlyphStroke> Nine() {
  std::vector<GlyphStroke> strokes = Six();
  for (GlyphStroke& s : strokes) {
    for (GlyphPoint& p : s) p = {kGlyphBoxWidth - p.x, kGlyphBoxHeight - p.y};
  }
  return strokes;
}

std::vector<GlyphStroke> Minus() { return {{{14, 84}, {86, 84}}}; }

std::vector<GlyphStroke> Colon() { return {{{50, 44}}, {{50, 116}}}; }

std::vector<GlyphStroke> LetterA() {
  return {{{0, 160}, {50, 0}, {100, 160}}, {{17, 106}, {83, 106}}};
}

std::vector<GlyphStroke> LetterP() {
  GlyphStroke s = {{2, 160}, {2, 0}, {58, 0}};
  AddArc(&s, 58, 42, 40, 42, 270, 450);
  s.push_back({2, 84});
  return {s};
}

}  // namespace

std::vector<GlyphStroke> GlyphStrokes(int cell) {
  switch (cell) {
    case 0: return Zero();
    case 1: return One();
    case 2: return Two();
    case 3: return Three();
    case 4: return Four();
    case 5: return Five();
    case 6: return Six();
    case 7: return Seven();
    case 8: return Eight();
    case 9: return Nine();
    case kCellMinus: return Minus();
    case kCellColon: return Colon();
    case kCellA: return LetterA();
    case kCellP: return LetterP();
    default: return {};
  }
}

int LitSegments(int cell) {
  static const int kDigits[10] = {
      kAllSegments & ~kSegmentG,                                   // 0
      kSegmentB | kSegmentC,                                       // 1
      kSegmentA | kSegmentB | kSegmentG | kSegmentE | kSegmentD,   // 2
      kSegmentA | kSegmentB | kSegmentG | kSegmentC | kSegmentD,   // 3
      kSegmentF | kSegmentG | kSegmentB | kSegmentC,               // 4
      kSegmentA | kSegmentF | kSegmentG | kSegmentC | kSegmentD,   // 5
      kAllSegments & ~kSegmentB,                                   // 6
      kSegmentA | kSegmentB | kSegmentC,                           // 7
      kAllSegments,                                                // 8
      kAllSegments & ~kSegmentE,                                   // 9
  };
  if (cell >= 0 && cell < 10) return kDigits[cell];
  switch (cell) {
    case kCellMinus: return kSegmentG;
    case kCellA: return kAllSegments & ~kSegmentD;
    case kCellP: return kSegmentA | kSegmentB | kSegmentE | kSegmentF | kSegmentG;
    default: return 0;
  }
}

namespace {

// Leans a point of the layout by its slant about the box's middle row.
GlyphPoint Lean(const SegmentLayout& l, double x, double y) {
  double middle = (l.top + l.bottom) / 2;
  return {x + (middle - y) * l.slant, y};
}

// A pointed hexagon of the layout's thickness along the centre line from (x1, y1) to
// (x2, y2), each end pulled back by the gap.
std::vector<GlyphPoint> Hexagon(const SegmentLayout& l, double x1, double y1, double x2,
                                double y2) {
  double length = std::hypot(x2 - x1, y2 - y1);
  double dx = (x2 - x1) / length;
  double dy = (y2 - y1) / length;
  double h = l.thickness / 2;
  double ax = x1 + dx * l.gap, ay = y1 + dy * l.gap;
  double bx = x2 - dx * l.gap, by = y2 - dy * l.gap;
  // The normal (-dy, dx) gives the two long sides.
  return {
      Lean(l, ax, ay),
      Lean(l, ax + dx * h - dy * h, ay + dy * h + dx * h),
      Lean(l, bx - dx * h - dy * h, by - dy * h + dx * h),
      Lean(l, bx, by),
      Lean(l, bx - dx * h + dy * h, by - dy * h - dx * h),
      Lean(l, ax + dx * h + dy * h, ay + dy * h - dx * h),
  };
}

}  // namespace

std::vector<GlyphPoint> SegmentPolygon(int segment, const SegmentLayout& l) {
  double h = l.thickness / 2;
  double x1 = l.left + h, x2 = l.right - h;
  double y1 = l.top + h, y3 = l.bottom - h, y2 = (y1 + y3) / 2;
  switch (segment) {
    case kSegmentA: return Hexagon(l, x1, y1, x2, y1);
    case kSegmentB: return Hexagon(l, x2, y1, x2, y2);
    case kSegmentC: return Hexagon(l, x2, y2, x2, y3);
    case kSegmentD: return Hexagon(l, x1, y3, x2, y3);
    case kSegmentE: return Hexagon(l, x1, y2, x1, y3);
    case kSegmentF: return Hexagon(l, x1, y1, x1, y2);
    case kSegmentG: return Hexagon(l, x1, y2, x2, y2);
    default: return {};
  }
}

std::vector<std::vector<GlyphPoint>> ColonDots(const SegmentLayout& l) {
  constexpr double kDotRows[2] = {0.3, 0.7};  // dot centres, as parts of the box height
  // Upright squares on whole pixels, so that both dots come out the same.
  double side = std::round(l.thickness);
  std::vector<std::vector<GlyphPoint>> dots;
  for (double row : kDotRows) {
    GlyphPoint centre = Lean(l, (l.left + l.right) / 2, l.top + (l.bottom - l.top) * row);
    double x = std::round(centre.x - side / 2);
    double y = std::round(centre.y - side / 2);
    dots.push_back({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
  }
  return dots;
}

std::vector<GlyphPoint> RoundedBox(double left, double top, double right, double bottom,
                                   double topRadius, double bottomRadius) {
  // Clockwise from the top left corner; a corner of radius 0 is a single point.
  GlyphStroke box;
  auto corner = [&box](double cx, double cy, double r, double from) {
    if (r <= 0) {
      box.push_back({cx, cy});
    } else {
      double sx = from == 180 || from == 90 ? r : -r;
      double sy = from == 180 || from == 270 ? r : -r;
      AddArc(&box, cx + sx, cy + sy, r, r, from, from + 90);
    }
  };
  corner(left, top, topRadius, 180);
  corner(right, top, topRadius, 270);
  corner(right, bottom, bottomRadius, 0);
  corner(left, bottom, bottomRadius, 90);
  return box;
}
