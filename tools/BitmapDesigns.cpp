// BitmapDesigns: block and lamp pixels of the bitmap font.
#include "tools/BitmapDesigns.h"

#include "config/DigitSet.h"
#include "tools/BitmapFont.h"
#include "tools/DigitPicture.h"
#include "tools/GlyphShapes.h"

namespace {

// Fills the blocks of the glyph's ink, moved by `offset` pixels right and down.
void DrawBlocks(GRImage* picture, const BitmapLook& look, int cell, int left, int offset,
                Rgb color) {
  int slot = PictureColor(picture, color);
  for (int y = 0; y < kBitmapFontRows; ++y) {
    for (int x = 0; x < BitmapGlyphWidth(cell); ++x) {
      if (!BitmapGlyphInk(cell, x, y)) continue;
      int px = left + look.marginX + x * look.pitch + offset;
      int py = look.marginTop + y * look.pitch + offset;
      picture->FillRectangle(px, py, px + look.pitch - 1, py + look.pitch - 1, slot);
    }
  }
}

// Paints every lamp of the glyph's grid: lit ones in the ink, the others (if shown) in the
// unlit colour. Lamp edges are blended with the background.
void DrawLamps(GRImage* picture, const BitmapLook& look, int cell, int left) {
  int width = BitmapCellWidth(look, cell);
  GlyphMask lit(width, look.height);
  GlyphMask unlit(width, look.height);
  double radius = look.lamp / 2;
  for (int y = 0; y < kBitmapFontRows; ++y) {
    for (int x = 0; x < BitmapGlyphWidth(cell); ++x) {
      double cx = look.marginX + (x + 0.5) * look.pitch;
      double cy = look.marginTop + (y + 0.5) * look.pitch;
      GlyphMask& mask = BitmapGlyphInk(cell, x, y) ? lit : unlit;
      mask.FillShape(RoundedBox(cx - radius, cy - radius, cx + radius, cy + radius, radius,
                                radius));
    }
  }
  if (look.showUnlit) PaintMask(picture, left, unlit, look.unlit, EdgeStyle::kSoft);
  PaintMask(picture, left, lit, look.ink, EdgeStyle::kSoft);
}

}  // namespace

int BitmapCellWidth(const BitmapLook& look, int cell) {
  return BitmapGlyphWidth(cell) * look.pitch + look.shadowOffset + 2 * look.marginX;
}

Status DrawBitmapDesign(GRImage* picture, const BitmapLook& look) {
  int16_t widths[kMaxDigitCells];
  for (int cell = 0; cell < kMaxDigitCells; ++cell) {
    widths[cell] = static_cast<int16_t>(BitmapCellWidth(look, cell));
  }
  Status started = StartPicture(picture, widths, look.height);
  if (!started.ok()) return started;
  if (look.solid) {
    UseSolidBackground(picture, look.background);
  } else {
    UseTransparentBackground(picture, look.background);
  }
  for (int cell = 0; cell < kMaxDigitCells; ++cell) {
    int left = CellLeft(widths, cell);
    if (look.pixel == BitmapPixel::kLamp) {
      DrawLamps(picture, look, cell, left);
      continue;
    }
    if (look.shadowOffset > 0) DrawBlocks(picture, look, cell, left, look.shadowOffset, look.shadow);
    DrawBlocks(picture, look, cell, left, 0, look.ink);
  }
  AttachWidths(picture, widths);
  return Status::OK();
}
