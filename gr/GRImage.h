// GRImage: the system's palette image (8-bit indices, up to 256 colours) with storage,
// palette, copying, rotation, negation, the bevelled frame, drawing, and GIF input/output.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/Color.h"
#include "gr/GRFont.h"

class GRIO;

// A point of a polygon.
struct GRPoint {
  int x;
  int y;
};

// Special drawing colours accepted by SetPixel and so by every drawing operation.
constexpr int StyledColor = -2;         // next dash-style entry
constexpr int BrushedColor = -3;        // stamp the brush centred on the point
constexpr int StyledBrushedColor = -4;  // next dash-style entry decides whether to stamp the brush
constexpr int TiledColor = -5;          // the tile's pixel at (x mod w, y mod h)
constexpr int SkipColor = -6;           // dash-style entry: leave the point alone

// The colour indices that a rectangle of an image holds, in the order in which a row-by-row
// walk of the rectangle meets their first pixel (a pixel outside the image reads as index 0).
// This order decides which palette slots a copy of the rectangle takes.
struct ColorOrder {
  int count = 0;
  unsigned char indices[256];
};

// Thrown (as a text) when pixel storage cannot be obtained.
extern const char* const kAllocateError;  // "GRImage::Allocate- Cannot allocate memory!\n"

// An in-memory palette image. Pixels are stored column by column in one block:
// pixel (x, y) is pixelColumns[x][y]. Row 0 is the top row of the GIF.
// The fields are public: the digit loader and the composer read them directly.
class GRImage {
 public:
  GRImage();
  GRImage(int width, int height);  // calls Allocate
  ~GRImage();
  GRImage(const GRImage&) = delete;
  GRImage& operator=(const GRImage&) = delete;

  // --- storage and palette ---
  // (Re)creates the pixel storage with every pixel 0; palette and other fields untouched.
  // A negative side counts as 0; a side of 0 leaves the other as given (no pixels).
  // Throws kAllocateError when memory cannot be had.
  void Allocate(int width, int height);
  // Frees the pixel storage if this image owns it.
  void FreePixels();
  // Takes a palette slot (lowest free slot first, else a new one at the end); -1 when full.
  int AllocateColor(int r, int g, int b);
  // Lowest used slot with exactly these components, or -1.
  int FindExactColor(int r, int g, int b) const;
  // Used slot nearest to the colour (squared distance, ties to the lowest), or -1.
  int FindClosestColor(int r, int g, int b) const;
  // Marks the slot free (index not checked).
  void FreeColor(int index);
  void SetTransparent(int index) { transparentIndex = index; }
  void SetInterlace(int flag) { interlaced = flag; }
  void SetCopyTransparent(int flag) { copyTransparent = flag; }
  // Number of colour-table bits for colorCount (1..8).
  int ColorBits() const;

  // --- pixels ---
  // Stores the low 8 bits of color at (x, y) when inside; special colours (-2..-5) draw
  // through the dash style, brush or tile.
  void SetPixel(int x, int y, int color);
  // The index at (x, y), or 0 outside the image.
  int GetPixel(int x, int y) const;
  // 1 when (x, y) is inside the image.
  int InBounds(int x, int y) const;

  // --- whole-image operations ---
  // Copies a w x h rectangle of src at (srcX, srcY) to (dstX, dstY), mapping src's
  // palette into this one (exact match, else a new slot, else the closest colour).
  void Copy(const GRImage& src, int dstX, int dstY, int srcX, int srcY, int w, int h);
  // Copy, given the rectangle's colour order as FindColorOrder finds it for the same src and
  // rectangle, so that the copy need not walk the pixels for it (a source that copies the
  // same rectangles often keeps their orders). The result is Copy's.
  void CopyInOrder(const GRImage& src, int dstX, int dstY, int srcX, int srcY, int w, int h,
                   const ColorOrder& order);
  // 90 (counter-clockwise), 180 or 270 (clockwise); any other value does nothing.
  void Rotate(int degrees);
  // Complements every palette slot except the transparent one (stored c becomes -1 - c).
  void Negate();
  // Draws the bevelled frame into the outer frameWidth pixels of every edge.
  void DrawFrame(int frameWidth, ColorSpec color);
  // Sets the comment (at most 255 characters); null or empty clears it.
  void AddComment(const char* text);
  // Stores a copy of the application extension.
  void SetAppExtension(const char* identifier, const char* authCode, const unsigned char* data,
                       uint8_t length);
  // Copies appDataLength bytes of appData into buffer; returns appDataLength.
  int GetAppExtension(unsigned char* buffer) const;

  // --- GIF input and output ---
  // Reads the first image of an open GIF stream into this image. Throws a text on error.
  void ReadGIF(FILE* file);
  // Writes the image as a GIF stream to the sink.
  void WriteGIF(GRIO& sink) const;

  // --- drawing ---
  void DrawChar(const GRFont& font, int x, int y, int c, int color);
  void DrawString(const GRFont& font, int x, int y, const char* text, int color);
  void DrawCharUp(const GRFont& font, int x, int y, int c, int color);
  void DrawStringUp(const GRFont& font, int x, int y, const char* text, int color);
  void FillRectangle(int x1, int y1, int x2, int y2, int color);
  void FloodFill(int x, int y, int color);
  void FloodFillToBorder(int x, int y, int border, int color);
  void DrawLine(int x1, int y1, int x2, int y2, int color);
  void DrawDashedLine(int x1, int y1, int x2, int y2, int color);
  void DrawRectangle(int x1, int y1, int x2, int y2, int color);
  void DrawPolygon(const GRPoint* points, int n, int color);
  void FillPolygon(const GRPoint* points, int n, int color);
  void DrawArc(int cx, int cy, int w, int h, int start, int end, int color);
  void CopyScaled(const GRImage& src, int dstX, int dstY, int srcX, int srcY, int dstW, int dstH,
                  int srcW, int srcH);
  void CopyPalette(const GRImage& src);
  void CopyPaletteComponents(const GRImage& src);
  void SetStyle(const int* entries, int n);
  void SetBrush(GRImage* image);
  void SetTile(GRImage* image);
  void BrushApply(int x, int y);
  void TileApply(int x, int y);

  // --- fields, in declared order ---
  // appData, comment, polyBuffer and dashStyle are owned arrays made with new[] (freed with
  // delete[]); the pixel block and column table belong to Allocate and FreePixels.
  unsigned char** pixelColumns = nullptr;
  unsigned char* appData = nullptr;
  uint8_t appDataLength = 0;
  char appIdentifier[8] = {};
  char appAuthCode[3] = {};
  char* comment = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t colorCount = 0;
  int32_t paletteRed[256] = {};
  int32_t paletteGreen[256] = {};
  int32_t paletteBlue[256] = {};
  int32_t slotFree[256] = {};
  int32_t transparentIndex = -1;
  int32_t copyTransparent = 0;
  int32_t* polyBuffer = nullptr;
  int32_t polyCapacity = 0;
  GRImage* brush = nullptr;
  GRImage* tile = nullptr;
  int32_t brushMap[256] = {};
  int32_t tileMap[256] = {};
  int32_t dashStyleLength = 0;
  int32_t dashStyleIndex = 0;
  int32_t* dashStyle = nullptr;
  int32_t interlaced = 0;
  int32_t pixelsAllocated = 0;
};

// Fills order with the colour order of the w x h rectangle of src at (srcX, srcY); an empty
// rectangle has no colours.
void FindColorOrder(const GRImage& src, int srcX, int srcY, int w, int h, ColorOrder* order);

// Copies h bytes from each of w source columns into the destination columns, without
// palette mapping (a raw column copy; prints a trace line per call and per column).
void CopyColumns(unsigned char** dst, unsigned char** src, int dstX, int dstY, int srcX, int srcY,
                 int w, int h);
