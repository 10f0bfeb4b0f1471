// Helpers shared by the sources of GRImage (storage and palette, drawing); not part of the
// graphics library's interface.
#pragma once

class GRImage;

// Size of a per-call palette mapping table (one entry per possible source index).
constexpr int kPaletteSize = 256;

// Index in `image` for the colour (r, g, b): an exact match, else a new slot, else the
// closest colour. Always a valid index unless the palette is empty and cannot grow.
int MatchColor(GRImage& image, int r, int g, int b);

// Index in `dst` for index c of `src`, looked up once per call through `table` (kPaletteSize
// entries, -1 = not yet mapped). An image copied onto itself keeps its indices.
int MapSourceColor(GRImage& dst, const GRImage& src, int c, int* table);

// Draws one of the special colours StyledColor .. TiledColor at (x, y).
void DrawSpecialColor(GRImage& image, int x, int y, int color);
