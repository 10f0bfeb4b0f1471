// DigitSet: cell layout of a digit picture, from its width extension or equal cells.
#include "config/DigitSet.h"

bool HasWidthExtension(const GRImage& image) {
  return image.appData != nullptr && image.appDataLength == kWidthExtensionLength;
}

static void ClearCells(DigitSet* set) {
  for (int i = 0; i < kMaxDigitCells; ++i) {
    set->cellLeft[i] = 0;
    set->cellWidth[i] = 0;
    set->cellColors[i].count = 0;
  }
}

// The colour order of each cell as the composer copies it: the cell's columns, every row.
static void FindCellColors(DigitSet* set) {
  for (int i = 0; i < set->cellCount && i < kMaxDigitCells; ++i) {
    FindColorOrder(set->image, set->cellLeft[i], 0, set->cellWidth[i], set->image.height,
                   &set->cellColors[i]);
  }
}

// Cells side by side from column 0, widths as the extension gives them. The running left
// edge is kept in 16 bits like the fields it fills.
static void SetExtensionCells(DigitSet* set) {
  const unsigned char* data = set->image.appData;
  int count = data[0];
  if (count > kMaxDigitCells) count = kMaxDigitCells;
  set->cellCount = static_cast<uint8_t>(count);
  uint16_t left = 0;
  for (int i = 0; i < count; ++i) {
    uint16_t width = static_cast<uint16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
    set->cellLeft[i] = static_cast<int16_t>(left);
    set->cellWidth[i] = static_cast<int16_t>(width);
    left = static_cast<uint16_t>(left + width);
  }
}

// Ten equal cells; columns beyond 10 * (width / 10) are never used.
static void SetPlainCells(DigitSet* set) {
  int width = set->image.width / kPlainDigitCells;
  set->cellCount = kPlainDigitCells;
  for (int i = 0; i < kPlainDigitCells; ++i) {
    set->cellLeft[i] = static_cast<int16_t>(i * width);
    set->cellWidth[i] = static_cast<int16_t>(width);
  }
}

void SetDigitCells(DigitSet* set) {
  ClearCells(set);
  if (HasWidthExtension(set->image)) {
    SetExtensionCells(set);
  } else {
    SetPlainCells(set);
  }
  FindCellColors(set);
}

void PackWidthExtension(int count, const int16_t* widths,
                        unsigned char out[kWidthExtensionLength]) {
  if (count < 0) count = 0;
  if (count > kMaxDigitCells) count = kMaxDigitCells;
  out[0] = static_cast<unsigned char>(count);
  for (int i = 0; i < kMaxDigitCells; ++i) {
    uint16_t width = i < count ? static_cast<uint16_t>(widths[i]) : 0;
    out[1 + 2 * i] = static_cast<unsigned char>(width & 0xFF);
    out[2 + 2 * i] = static_cast<unsigned char>(width >> 8);
  }
}
