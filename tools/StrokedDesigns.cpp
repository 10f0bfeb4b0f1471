// StrokedDesigns: drums, plain and solid backgrounds, outlines and cards.
#include "tools/StrokedDesigns.h"

#include "tools/DigitPicture.h"
#include "tools/GlyphShapes.h"

namespace {

// The mask of cell `cell`'s strokes drawn with a pen `pen` wide; the glyph box keeps the
// look's margins from the outer edge of the look's own pen, so that pens of different
// widths follow the same centre line.
void MaskStrokes(GlyphMask* mask, const StrokedLook& look, int cell, double pen) {
  double half = look.pen / 2;
  GlyphFrame frame = {look.marginX + half, look.marginY + half,
                      mask->width() - look.marginX - half, look.height - look.marginY - half};
  mask->DrawStrokes(GlyphStrokes(cell), frame, pen);
}

void PaintStrokes(GRImage* picture, const StrokedLook& look, int cell, double pen, Rgb ink) {
  GlyphMask mask(look.widths[cell], look.height);
  MaskStrokes(&mask, look, cell, pen);
  PaintMask(picture, CellLeft(look.widths, cell), mask, ink, look.edges, look.levels);
}

void DrawStrokedCells(GRImage* picture, const StrokedLook& look) {
  for (int cell = 0; cell < kMaxDigitCells; ++cell) {
    PaintStrokes(picture, look, cell, look.pen, look.ink);
  }
}

// --- drums ---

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
  picture->FillRectangle(left, 0, left, height - 1, PictureColor(picture, kDrumHighlight));
  picture->FillRectangle(right, 0, right, height - 1, PictureColor(picture, kDrumSeparator));
}

// --- cards ---

// Paints a rounded box into the cell at `left`: the upper half in one colour, the lower
// half in another, each half its own shape so that the halves meet on a whole row.
void PaintCardHalves(GRImage* picture, int left, int width, int height, double l, double t,
                     double r, double b, double radius, Rgb upper, Rgb lower) {
  double middle = height / 2;
  GlyphMask top(width, height);
  top.FillShape(RoundedBox(l, t, r, middle, radius, 0));
  PaintMask(picture, left, top, upper, EdgeStyle::kSoft);
  GlyphMask bottom(width, height);
  bottom.FillShape(RoundedBox(l, middle, r, b, 0, radius));
  PaintMask(picture, left, bottom, lower, EdgeStyle::kSoft);
}

void DrawCard(GRImage* picture, const StrokedLook& look, const CardLook& card, int cell) {
  int width = look.widths[cell];
  int left = CellLeft(look.widths, cell);
  double l = card.inset, t = 0, r = width - card.inset, b = look.height;
  double radius = card.radius;
  if (card.bordered) {
    GlyphMask outer(width, look.height);
    outer.FillShape(RoundedBox(l, t, r, b, radius, radius));
    PaintMask(picture, left, outer, card.border, EdgeStyle::kSoft);
    l += 1, t += 1, r -= 1, b -= 1, radius -= 1;
  }
  PaintCardHalves(picture, left, width, look.height, l, t, r, b, radius, card.upper,
                  card.lower);
}

// Draws the split rows across the card of cell `cell`: over the card's own colours, so the
// character stays whole (a minus, right in the middle, would otherwise read as "=").
void DrawSplit(GRImage* picture, const StrokedLook& look, const CardLook& card, int cell) {
  int left = CellLeft(look.widths, cell);
  int first = look.height / 2 - card.splitRows / 2;
  int upper = PictureColor(picture, card.upper);
  int lower = PictureColor(picture, card.lower);
  int slot = PictureColor(picture, card.split);
  for (int y = first; y < first + card.splitRows; ++y) {
    for (int x = left; x < left + look.widths[cell]; ++x) {
      int below = picture->GetPixel(x, y);
      if (below == upper || below == lower) picture->SetPixel(x, y, slot);
    }
  }
}

}  // namespace

Status DrawDrumDesign(GRImage* picture, const StrokedLook& look) {
  Status started = StartPicture(picture, look.widths, look.height);
  if (!started.ok()) return started;
  for (int cell = 0; cell < kMaxDigitCells; ++cell) {
    DrawDrum(picture, CellLeft(look.widths, cell), look.widths[cell], look.height);
  }
  DrawStrokedCells(picture, look);
  AttachWidths(picture, look.widths);
  return Status::OK();
}

Status DrawTransparentDesign(GRImage* picture, const StrokedLook& look, Rgb page) {
  Status started = StartPicture(picture, look.widths, look.height);
  if (!started.ok()) return started;
  UseTransparentBackground(picture, page);
  DrawStrokedCells(picture, look);
  AttachWidths(picture, look.widths);
  return Status::OK();
}

Status DrawSolidDesign(GRImage* picture, const StrokedLook& look, Rgb background) {
  Status started = StartPicture(picture, look.widths, look.height);
  if (!started.ok()) return started;
  UseSolidBackground(picture, background);
  DrawStrokedCells(picture, look);
  AttachWidths(picture, look.widths);
  return Status::OK();
}

Status DrawOutlineDesign(GRImage* picture, const StrokedLook& look, double innerPen, Rgb page) {
  Status started = StartPicture(picture, look.widths, look.height);
  if (!started.ok()) return started;
  UseTransparentBackground(picture, page);
  for (int cell = 0; cell < kMaxDigitCells; ++cell) {
    PaintStrokes(picture, look, cell, look.pen, look.ink);
    GlyphMask inner(look.widths[cell], look.height);
    MaskStrokes(&inner, look, cell, innerPen);
    EraseMask(picture, CellLeft(look.widths, cell), inner, picture->transparentIndex);
  }
  AttachWidths(picture, look.widths);
  return Status::OK();
}

Status DrawCardDesign(GRImage* picture, const StrokedLook& look, const CardLook& card) {
  Status started = StartPicture(picture, look.widths, look.height);
  if (!started.ok()) return started;
  UseTransparentBackground(picture, card.page);
  for (int cell = 0; cell < kMaxDigitCells; ++cell) {
    if (cell != kCellColon) DrawCard(picture, look, card, cell);
    if (card.glowPen > 0) PaintStrokes(picture, look, cell, card.glowPen, card.glow);
    PaintStrokes(picture, look, cell, look.pen, look.ink);
    if (cell != kCellColon && card.splitRows > 0) DrawSplit(picture, look, card, cell);
  }
  AttachWidths(picture, look.widths);
  return Status::OK();
}
