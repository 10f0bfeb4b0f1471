// GRImage: the system's palette image (8-bit indices, up to 256 colours) with storage,
// palette, the composing copy, rotation, negation, the bevelled frame, text and rectangle
// drawing, and GIF input/output.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/Color.h"
#include "common/Status.h"
#include "gr/GRFont.h"

class GRIO;

// The colour indices that a rectangle of an image holds, in the order in which a row-by-row
// walk of the rectangle meets their first pixel (a pixel outside the image reads as index 0).
// This order decides which palette slots a copy of the rectangle takes.
struct ColorOrder {
  int count = 0;
  unsigned char indices[256];
};

// The message of a failure to obtain memory for an image's pixels or for the GIF coders.
extern const char* const kAllocateError;  // "GRImage::Allocate- Cannot allocate memory!"

// An in-memory palette image. Pixels are stored column by column in one block:
// pixel (x, y) is pixelColumns[x][y]. Row 0 is the top row of the GIF.
// The fields are public: the digit loader and the composer read them directly.
class GRImage {
 public:
  GRImage();
  ~GRImage();
  GRImage(const GRImage&) = delete;
  GRImage& operator=(const GRImage&) = delete;

  // --- storage and palette ---
  // (Re)creates the pixel storage with every pixel 0; palette and other fields untouched.
  // A negative side counts as 0; a side of 0 leaves the other as given (no pixels).
  // Fails with kAllocateError when memory cannot be had; the image is then empty (0 x 0,
  // no storage), and every operation on it leaves its pixels alone.
  Status Allocate(int width, int height);
  // Takes a palette slot (lowest free slot first, else a new one at the end); -1 when full.
  int AllocateColor(int r, int g, int b);
  // Lowest used slot with exactly these components, or -1.
  int FindExactColor(int r, int g, int b) const;
  // Used slot nearest to the colour (squared distance, ties to the lowest), or -1.
  int FindClosestColor(int r, int g, int b) const;
  void SetTransparent(int index) { transparentIndex = index; }
  void SetInterlace(int flag) { interlaced = flag; }
  void SetCopyTransparent(int flag) { copyTransparent = flag; }
  // Number of colour-table bits for colorCount (1..8).
  int ColorBits() const;

  // --- pixels (tallix-digits paints its digit pictures pixel by pixel) ---
  // Stores the low 8 bits of color at (x, y) when inside the image.
  void SetPixel(int x, int y, int color);
  // The index at (x, y), or 0 outside the image.
  int GetPixel(int x, int y) const;

  // --- whole-image operations ---
  // Copies a w x h rectangle of src (another image) at (srcX, srcY) to (dstX, dstY),
  // mapping src's palette into this one: each source index the rectangle holds gets, in the
  // given order, an exact match, else a new slot, else the closest colour. `order` is the
  // rectangle's colour order as FindColorOrder finds it for the same src and rectangle (a
  // source that copies the same rectangles often keeps their orders). Pixels of src's
  // transparent index are left out unless SetCopyTransparent(1); source pixels outside src
  // read as index 0, and those that land outside this image are dropped.
  void CopyInOrder(const GRImage& src, int dstX, int dstY, int srcX, int srcY, int w, int h,
                   const ColorOrder& order);
  // 90 (counter-clockwise), 180 or 270 (clockwise); any other value does nothing. A quarter
  // turn needs new storage: without it, it fails with kAllocateError and the image stays
  // as it was.
  Status Rotate(int degrees);
  // Complements every palette slot except the transparent one (stored c becomes -1 - c).
  void Negate();
  // Draws the bevelled frame into the outer frameWidth pixels of every edge.
  void DrawFrame(int frameWidth, ColorSpec color);
  // Stores a copy of the application extension that WriteGIF writes (tallix-digits gives
  // its pictures their cell widths this way; ReadGIF fills the same fields).
  void SetAppExtension(const char* identifier, const char* authCode, const unsigned char* data,
                       uint8_t length);

  // --- GIF input and output ---
  // Reads the first image of an open GIF stream into this image. On failure the message
  // names the fault (GIFRead.h), and the image holds what was read up to it.
  Status ReadGIF(FILE* file);
  // Writes the image as a GIF stream to the sink. Fails with kAllocateError, writing
  // nothing, when the thread's encoder work space cannot be had.
  Status WriteGIF(GRIO& sink) const;

  // --- drawing ---
  // Draws the glyphs of text side by side from (x, y), their ink in color (its low 8 bits);
  // codes the font lacks draw nothing but take their place.
  void DrawString(const GRFont& font, int x, int y, const char* text, int color);
  // Fills the rectangle with the corners (x1, y1) and (x2, y2), both included, clipped.
  void FillRectangle(int x1, int y1, int x2, int y2, int color);

  // --- fields ---
  // appData and comment are owned arrays made with new[] (freed with delete[]); the pixel
  // block and column table belong to Allocate and FreePixels.
  unsigned char** pixelColumns = nullptr;
  unsigned char* appData = nullptr;
  uint8_t appDataLength = 0;
  char appIdentifier[8] = {};
  char appAuthCode[3] = {};
  char* comment = nullptr;  // read by ReadGIF and written back by WriteGIF
  int32_t width = 0;
  int32_t height = 0;
  int32_t colorCount = 0;
  int32_t paletteRed[256] = {};
  int32_t paletteGreen[256] = {};
  int32_t paletteBlue[256] = {};
  int32_t slotFree[256] = {};  // 1: AllocateColor may take the slot (ReadGIF marks unused ones)
  int32_t transparentIndex = -1;
  int32_t copyTransparent = 0;
  int32_t interlaced = 0;
  int32_t pixelsAllocated = 0;

 private:
  // Frees the pixel storage if this image owns it.
  void FreePixels();
  bool InBounds(int x, int y) const {
    return x >= 0 && x < width && y >= 0 && y < height;
  }
};

// Fills order with the colour order of the w x h rectangle of src at (srcX, srcY); an empty
// rectangle has no colours.
void FindColorOrder(const GRImage& src, int srcX, int srcY, int w, int h, ColorOrder* order);
