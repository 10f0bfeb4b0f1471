// BitmapFont: a 5 x 7 pixel font of the 14 digit-set characters ("0"-"9", "-", ":", "A",
// "P") for the designs built of square pixels or round lamps.
#pragma once

// Rows of every glyph.
constexpr int kBitmapFontRows = 7;
// Columns of the widest glyph.
constexpr int kBitmapFontColumns = 5;

// The columns of the glyph of cell `cell` (0..13); 0 for other cells.
int BitmapGlyphWidth(int cell);

// True when the glyph of cell `cell` has ink at column x, row y (false outside it).
bool BitmapGlyphInk(int cell, int x, int y);
