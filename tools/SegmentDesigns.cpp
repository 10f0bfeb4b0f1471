// SegmentDesigns: LED and LCD cells.
#include "tools/SegmentDesigns.h"

#include "tools/DigitPicture.h"
#include "tools/GlyphShapes.h"

namespace {

void DrawSegmentCell(GRImage* picture, int cell, const SegmentLook& look) {
  int width = look.widths[cell];
  int left = CellLeft(look.widths, cell);
  // The slant moves the top right and the bottom left; keep both inside the cell.
  double lean = look.slant * (look.height - 2 * look.marginY) / 2;
  SegmentLayout layout = {look.marginX + lean, look.marginY, width - look.marginX - lean,
                          look.height - look.marginY, look.thickness, look.gap, look.slant};
  GlyphMask lit(width, look.height);
  GlyphMask unlit(width, look.height);
  // The colon gets only lit dots, so its unlit mask stays empty.
  if (cell == kCellColon) {
    for (const auto& dot : ColonDots(layout)) lit.FillShape(dot);
  } else {
    int on = LitSegments(cell);
    // Each of the seven segment bits goes into exactly one of the two masks.
    for (int s = 0; s < kSegmentCount; ++s) {
      int segment = 1 << s;
      (on & segment ? lit : unlit).FillShape(SegmentPolygon(segment, layout));
    }
  }
  // The unlit mask is painted first so that lit segments lie over it.
  if (look.showUnlit) PaintMask(picture, left, unlit, look.unlit, EdgeStyle::kHard);
  PaintMask(picture, left, lit, look.lit, EdgeStyle::kHard);
}

}  // namespace

Status DrawSegmentDesign(GRImage* picture, const SegmentLook& look) {
  // A failure from StartPicture is returned before anything is drawn.
  Status started = StartPicture(picture, look.widths, look.height);
  if (!started.ok()) return started;
  if (look.solid) {
    UseSolidBackground(picture, look.background);
  } else {
    UseTransparentBackground(picture, look.page);
  }
  // Every cell, the colon included, is drawn before the widths are attached.
  for (int cell = 0; cell < kMaxDigitCells; ++cell) DrawSegmentCell(picture, cell, look);
  AttachWidths(picture, look.widths);
  return Status::OK();
}
