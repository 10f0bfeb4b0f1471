// GRImage drawing: font text and filled rectangles, written as column runs.
#include <algorithm>
#include <cstring>

#include "gr/GRImage.h"

namespace {

constexpr int kIndexMask = 0xFF;  // pixels keep the low 8 bits of a colour

// Draws the ink of glyph c with its top-left corner at (x, y), clipped to the image; a code
// the font lacks draws nothing.
void DrawChar(GRImage& image, const GRFont& font, int x, int y, int c, int color) {
  if (c < font.firstChar || c >= font.firstChar + font.charCount) return;
  const unsigned char* glyph =
      font.glyphBits + static_cast<size_t>(c - font.firstChar) * font.charWidth * font.charHeight;
  const unsigned char index = static_cast<unsigned char>(color & kIndexMask);
  const int top = std::max(0, -y);
  const int bottom = std::min(font.charHeight, image.height - y);
  for (int k = std::max(0, -x); k < font.charWidth && x + k < image.width; ++k) {
    unsigned char* column = image.pixelColumns[x + k];
    for (int r = top; r < bottom; ++r) {
      if (glyph[r * font.charWidth + k]) column[y + r] = index;
    }
  }
}

}  // namespace

void GRImage::DrawString(const GRFont& font, int x, int y, const char* text, int color) {
  if (text == nullptr) return;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    DrawChar(*this, font, x, y, *p, color);
    x += font.charWidth;
  }
}

void GRImage::FillRectangle(int x1, int y1, int x2, int y2, int color) {
  const int top = std::max(y1, 0);
  const int bottom = std::min(y2, height - 1);
  if (top > bottom) return;
  for (int x = std::max(x1, 0); x <= x2 && x < width; ++x) {
    std::memset(pixelColumns[x] + top, color & kIndexMask, static_cast<size_t>(bottom - top + 1));
  }
}
