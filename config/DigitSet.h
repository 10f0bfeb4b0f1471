// DigitSet: one loaded digit picture with the cell layout that numbers are composed from,
// and the width extension that a digit GIF may carry to give its cells their own widths.
#pragma once

#include <cstdint>

#include "gr/GRImage.h"

// A digit picture holds at most this many cells: "0" to "9", "-", ":", "A", "P".
constexpr int kMaxDigitCells = 14;
// Cells of a picture without the width extension (the ten digits, equally wide).
constexpr int kPlainDigitCells = 10;
// Longest digit-set name kept in a DigitSet.
constexpr int kDigitNameMax = 20;
// Length of the width extension's data: a cell count and 14 16-bit widths.
constexpr int kWidthExtensionLength = 1 + 2 * kMaxDigitCells;

// Cell indexes of the characters after the ten digits.
constexpr int kCellMinus = 10;
constexpr int kCellColon = 11;
constexpr int kCellA = 12;
constexpr int kCellP = 13;

// One entry of the digit-set cache. A cell spans the whole height of the picture; cell i
// covers the columns cellLeft[i] .. cellLeft[i] + cellWidth[i] - 1 of image.
struct DigitSet {
  GRImage image;                           // the decoded digit picture
  char name[kDigitNameMax + 1] = {};       // the name the set was asked for (not the path)
  uint8_t cellCount = 0;                   // 10 without the width extension, else as it says
  int16_t cellLeft[kMaxDigitCells] = {};   // first column of each cell
  int16_t cellWidth[kMaxDigitCells] = {};  // width of each cell in pixels
  // The colour order of each cell over the picture's whole height (FindColorOrder), found
  // once at load so that composing a number needs no walk over the cells' pixels.
  ColorOrder cellColors[kMaxDigitCells];
};

// True when the image carries the width extension: application data of exactly
// kWidthExtensionLength bytes.
bool HasWidthExtension(const GRImage& image);

// Sets cellCount, cellLeft and cellWidth of set from its loaded image: from the width
// extension when present (a count above kMaxDigitCells is taken as kMaxDigitCells), else
// ten equal cells of image.width / 10 columns. Cells beyond cellCount get left and width 0.
// Also finds cellColors of every cell of a positive width (the others have no colours).
// Prints nothing.
void SetDigitCells(DigitSet* set);

// Fills out with the width extension for count cells of the given widths (count is
// capped at kMaxDigitCells; unused widths are written as 0).
void PackWidthExtension(int count, const int16_t* widths,
                        unsigned char out[kWidthExtensionLength]);
