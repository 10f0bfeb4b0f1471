// DigitDesigns: odometer drums, seven-segment LED and LCD displays, and plain digits.
#include "tools/DigitDesigns.h"

#include <cstring>

#include "config/DigitSet.h"
#include "tools/GlyphPainter.h"
#include "tools/GlyphShapes.h"

const char kDigitExtensionIdentifier[] = "TALLIXDG";
const char kDigitExtensionAuthCode[] = "1.0";

namespace {

const Rgb kPageWhite = {255, 255, 255};  // the transparent slot's colour, for viewers that
                                         // ignore transparency

// --- the picture as a whole ---

int TotalWidth(const int16_t* widths) {
  int total = 0;
  for (int i = 0; i < kMaxDigitCells; ++i) total += widths[i];
  return total;
}

int CellLeft(const int16_t* widths, int cell) {
  int left = 0;
  for (int i = 0; i < cell; ++i) left += widths[i];
  return left;
}

// A new picture holding the cells side by side, all pixels palette slot 0.
void StartPicture(GRImage* picture, const int16_t* widths, int height) {
  picture->Allocate(TotalWidth(widths), height);
}

// Makes white the transparent background. Called before any other colour is taken, so it
// gets slot 0, which every pixel of the new picture holds.
void UseTransparentBackground(GRImage* picture) {
  picture->SetTransparent(PictureColor(picture, kPageWhite));
}

void AttachWidths(GRImage* picture, const int16_t* widths) {
  unsigned char data[kWidthExtensionLength];
  PackWidthExtension(kMaxDigitCells, widths, data);
  picture->SetAppExtension(kDigitExtensionIdentifier, kDigitExtensionAuthCode, data,
                           kWidthExtensionLength);
}

// --- stroked designs ---

struct StrokedLook {
  int height;
  int16_t widths[kMaxDigitCells];
  double pen;      // pen width in pixels
  double marginX;  // free columns left and right of the pen's outer edge
  double marginY;  // free rows above and below it
  Rgb ink;
  EdgeStyle edges;
};

void DrawStrokedCells(GRImage* picture, const StrokedLook& look) {
  for (int cell = 0; cell < kMaxDigitCells; ++cell) {
    int width = look.widths[cell];
    GlyphMask mask(width, look.height);
    double half = look.pen / 2;
    GlyphFrame frame = {look.marginX + half, look.marginY + half,
                        width - look.marginX - half, look.height - look.marginY - half};
    mask.DrawStrokes(GlyphStrokes(cell), frame, look.pen);
    PaintMask(picture, CellLeft(look.widths, cell), mask, look.ink, look.edges);
  }
}

// Odometer: light digits on dark drums. Each drum is shaded darker towards its top and
// bottom edge, with a faint highlight down its left side and a black separator line down
// its right side, so that the cells read as separate wheels however they are put together.
const Rgb kDrumShades[] = {{22, 22, 24}, {34, 34, 37}, {46, 46, 50}};  // edge .. middle
const Rgb kDrumHighlight = {70, 70, 76};
const Rgb kDrumSeparator = {0, 0, 0};

void DrawDrum(GRImage* picture, int left, int width, int height) {
  constexpr int kShades = sizeof(kDrumShades) / sizeof(kDrumShades[0]);
  int right = left + width - 1;
  for (int y = 0; y < height; ++y) {
    // Distance from the middle row in parts of the half height: 0 in the middle, 1 at edges.
    double distance = (2.0 * y + 1 - height) / height;
    if (distance < 0) distance = -distance;
    int shade = kShades - 1 - static_cast<int>(distance * kShades);
    if (shade < 0) shade = 0;
    picture->FillRectangle(left, y, right, y, PictureColor(picture, kDrumShades[shade]));
  }
  picture->DrawLine(left, 0, left, height - 1, PictureColor(picture, kDrumHighlight));
  picture->DrawLine(right, 0, right, height - 1, PictureColor(picture, kDrumSeparator));
}

const StrokedLook kOdometer = {
    30, {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 18, 10, 20, 20}, 2.6, 4.0, 5.0,
    {240, 236, 222}, EdgeStyle::kSoft};

void DrawOdometer(GRImage* picture) {
  StartPicture(picture, kOdometer.widths, kOdometer.height);
  for (int cell = 0; cell < kMaxDigitCells; ++cell) {
    DrawDrum(picture, CellLeft(kOdometer.widths, cell), kOdometer.widths[cell], kOdometer.height);
  }
  DrawStrokedCells(picture, kOdometer);
  AttachWidths(picture, kOdometer.widths);
}

// Plain: dark slate digits on a transparent background, for light pages.
const StrokedLook kPlain = {
    20, {12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 10, 6, 12, 12}, 2.0, 1.5, 2.0,
    {31, 41, 55}, EdgeStyle::kSoft};

void DrawPlain(GRImage* picture) {
  StartPicture(picture, kPlain.widths, kPlain.height);
  UseTransparentBackground(picture);
  DrawStrokedCells(picture, kPlain);
  AttachWidths(picture, kPlain.widths);
}

// --- seven-segment designs ---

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
};

void DrawSegmentCell(GRImage* picture, int cell, const SegmentLook& look) {
  int width = look.widths[cell];
  int left = CellLeft(look.widths, cell);
  // The slant moves the top right and the bottom left; keep both inside the cell.
  double lean = look.slant * (look.height - 2 * look.marginY) / 2;
  SegmentLayout layout = {look.marginX + lean, look.marginY, width - look.marginX - lean,
                          look.height - look.marginY, look.thickness, look.gap, look.slant};
  GlyphMask lit(width, look.height);
  GlyphMask unlit(width, look.height);
  if (cell == kCellColon) {
    for (const auto& dot : ColonDots(layout)) lit.FillShape(dot);
  } else {
    int on = LitSegments(cell);
    for (int s = 0; s < kSegmentCount; ++s) {
      int segment = 1 << s;
      (on & segment ? lit : unlit).FillShape(SegmentPolygon(segment, layout));
    }
  }
  if (look.showUnlit) PaintMask(picture, left, unlit, look.unlit, EdgeStyle::kHard);
  PaintMask(picture, left, lit, look.lit, EdgeStyle::kHard);
}

void DrawSegments(GRImage* picture, const SegmentLook& look) {
  StartPicture(picture, look.widths, look.height);
  UseTransparentBackground(picture);
  for (int cell = 0; cell < kMaxDigitCells; ++cell) DrawSegmentCell(picture, cell, look);
  AttachWidths(picture, look.widths);
}

// LED: bright red slanted segments. Only the lit ones are drawn, so the digits read on
// light and dark pages alike.
const SegmentLook kLed = {
    32, {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 8, 20, 20}, 2.0, 2.0, 4.0, 0.5, 0.10,
    {255, 48, 32}, false, {}};

void DrawLed(GRImage* picture) { DrawSegments(picture, kLed); }

// LCD: upright near-black segments with the unlit ones a pale grey, for light pages.
const SegmentLook kLcd = {
    24, {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 6, 14, 14}, 2.0, 2.0, 3.0, 0.5, 0.0,
    {34, 38, 34}, true, {230, 232, 226}};

void DrawLcd(GRImage* picture) { DrawSegments(picture, kLcd); }

const DigitDesign kDesigns[] = {
    {"odometer", "light digits on dark drum cells with separator lines, 30 pixels high",
     DrawOdometer},
    {"led", "red seven-segment LED digits on a transparent background, 32 pixels high",
     DrawLed},
    {"lcd", "dark seven-segment LCD digits on a transparent background, 24 pixels high",
     DrawLcd},
    {"plain", "dark slate digits on a transparent background, 20 pixels high", DrawPlain},
};

}  // namespace

int DigitDesignCount() { return sizeof(kDesigns) / sizeof(kDesigns[0]); }

const DigitDesign& DigitDesignAt(int index) { return kDesigns[index]; }

const DigitDesign* FindDigitDesign(const char* name) {
  for (const DigitDesign& design : kDesigns) {
    if (std::strcmp(design.name, name) == 0) return &design;
  }
  return nullptr;
}
