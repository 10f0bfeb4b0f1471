// DigitPicture: cell layout, background and width extension of a digit picture.
#include "tools/DigitPicture.h"

// Lays a digit picture out as cells side by side, each cell's first column being the sum of the
// widths before it. A design calls StartPicture, then one background call before taking any other
// colour, then draws, and AttachWidths last packs the same widths into an application extension.
const char kDigitExtensionIdentifier[] = "TALLIXDG";
const char kDigitExtensionAuthCode[] = "1.0";

int TotalWidth(const int16_t* widths) {
  int total = 0;
  for (int i = 0; i < kMaxDigitCells; ++i) total += widths[i];
  return total;
}

// Cell 0 starts at column 0; with widths 11, 11, 11 and so on, cell 2 starts at 22.
int CellLeft(const int16_t* widths, int cell) {
  int left = 0;
  for (int i = 0; i < cell; ++i) left += widths[i];
  return left;
}

Status StartPicture(GRImage* picture, const int16_t* widths, int height) {
  return picture->Allocate(TotalWidth(widths), height);
}

void UseTransparentBackground(GRImage* picture, Rgb page) {
  picture->SetTransparent(PictureColor(picture, page));
}

void UseSolidBackground(GRImage* picture, Rgb background) {
  int slot = PictureColor(picture, background);
  picture->FillRectangle(0, 0, picture->width - 1, picture->height - 1, slot);
}

void AttachWidths(GRImage* picture, const int16_t* widths) {
  unsigned char data[kWidthExtensionLength];
  PackWidthExtension(kMaxDigitCells, widths, data);
  picture->SetAppExtension(kDigitExtensionIdentifier, kDigitExtensionAuthCode, data,
                           kWidthExtensionLength);
}
