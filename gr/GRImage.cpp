// GRImage storage, palette, pixel access, the composing copy, rotation, negation, the
// bevelled frame and the application extension.
#include "gr/GRImage.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TALLIX_SHUFFLE_MAP 1
#endif

const char* const kAllocateError = "GRImage::Allocate- Cannot allocate memory!";

namespace {

constexpr int kPaletteSize = 256;
constexpr int kIndexMask = 0xFF;  // pixels keep the low 8 bits of a colour
constexpr int kAppIdentifierLength = 8;
constexpr int kAppAuthCodeLength = 3;
// A byte shuffle maps 16 pixels through a 16-entry part of the palette map; maps reaching
// beyond 4 parts (indices of 64 and more) are cheaper byte by byte.
constexpr int kShuffleWidth = 16;
constexpr int kMaxShuffleChunks = 4;

// Frees a column table made by Allocate together with its pixel block (column 0's start).
void ReleaseStorage(unsigned char** columns, int width) {
  if (columns == nullptr) return;
  if (width > 0) delete[] columns[0];
  delete[] columns;
}

// Copies at most n bytes of src into the n-byte field dst, stopping at a NUL byte and
// zero-filling the rest. The GIF identifier fields are exactly n bytes with no terminator,
// so CopyText (which always keeps room for one) does not fit them.
void CopyFixedField(char* dst, const char* src, int n) {
  int i = 0;
  if (src != nullptr) {
    for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  }
  for (; i < n; ++i) dst[i] = '\0';
}

// Paints rows top .. bottom of column x with index, clipped to the image.
void PaintRun(GRImage& image, int x, int top, int bottom, int index) {
  if (x < 0 || x >= image.width) return;
  top = std::max(top, 0);
  bottom = std::min(bottom, image.height - 1);
  if (top > bottom) return;
  std::memset(image.pixelColumns[x] + top, index, static_cast<size_t>(bottom - top + 1));
}

// A new palette slot for a frame colour, or the closest colour when the palette is full.
int FrameColor(GRImage& image, int r, int g, int b) {
  int index = image.AllocateColor(r, g, b);
  return index >= 0 ? index : image.FindClosestColor(r, g, b);
}

// Index in `image` for the colour (r, g, b): an exact match, else a new slot, else the
// closest colour. Always a valid index unless the palette is empty and cannot grow.
int MatchColor(GRImage& image, int r, int g, int b) {
  int index = image.FindExactColor(r, g, b);
  if (index < 0) index = image.AllocateColor(r, g, b);
  if (index < 0) index = image.FindClosestColor(r, g, b);
  return index;
}

// A w x h rectangle of a source image at (x, y); it may reach outside the image, whose
// pixels there read as index 0.
struct CopyRect {
  int x, y, w, h;
};

// The part [begin, end) of [start, start + length) that lies within [0, limit).
void Clip(int start, int length, int limit, int& begin, int& end) {
  begin = std::max(start, 0);
  end = std::min(static_cast<int64_t>(start) + length, static_cast<int64_t>(limit));
  if (end < begin) end = begin;
}

// True when some pixel of the rectangle lies outside the source image.
bool ReachesOutside(const GRImage& src, const CopyRect& r) {
  return r.x < 0 || r.y < 0 || static_cast<int64_t>(r.x) + r.w > src.width ||
         static_cast<int64_t>(r.y) + r.h > src.height;
}

// Marks in `present` every index that the rectangle holds.
void FindPresentIndices(const GRImage& src, const CopyRect& r, bool* present) {
  std::fill(present, present + kPaletteSize, false);
  int x0, x1, y0, y1;
  Clip(r.x, r.w, src.width, x0, x1);
  Clip(r.y, r.h, src.height, y0, y1);
  for (int x = x0; x < x1; ++x) {
    const unsigned char* column = src.pixelColumns[x];
    for (int y = y0; y < y1; ++y) present[column[y]] = true;
  }
  if (ReachesOutside(src, r)) present[0] = true;
}

// Rank in a row-by-row walk of the rectangle of its first pixel outside the source (which
// reads as index 0), or INT64_MAX when the rectangle lies inside.
int64_t FirstOutsideRank(const GRImage& src, const CopyRect& r) {
  if (!ReachesOutside(src, r)) return INT64_MAX;
  if (r.y < 0 || r.y >= src.height || r.x < 0) return 0;  // the first row, or its first pixel
  if (static_cast<int64_t>(r.x) + r.w > src.width) {
    return std::max(0, src.width - r.x);  // the first row's first column past the edge
  }
  return static_cast<int64_t>(src.height - r.y) * r.w;  // the first row past the bottom
}

// Lists every present index in the order in which a row-by-row walk of the rectangle meets
// its first pixel. The walk ends once every present index has been met: the colours of a
// digit cell mostly all show in its first rows.
void ListInFirstPixelOrder(const GRImage& src, const CopyRect& r, const bool* present,
                           ColorOrder* order) {
  bool met[kPaletteSize] = {};
  int remaining = 0;
  for (int c = 0; c < kPaletteSize; ++c) remaining += present[c] ? 1 : 0;
  order->count = 0;
  auto meet = [&](int c) {
    if (!present[c] || met[c]) return;
    met[c] = true;
    --remaining;
    order->indices[order->count++] = static_cast<unsigned char>(c);
  };
  const int64_t outsideRank = FirstOutsideRank(src, r);
  int x0, x1, y0, y1;
  Clip(r.x, r.w, src.width, x0, x1);
  Clip(r.y, r.h, src.height, y0, y1);
  for (int y = y0; remaining > 0 && y < y1; ++y) {
    for (int x = x0; remaining > 0 && x < x1; ++x) {
      const int64_t rank = static_cast<int64_t>(y - r.y) * r.w + (x - r.x);
      if (rank > outsideRank) meet(0);  // an outside pixel comes first
      meet(src.pixelColumns[x][y]);
    }
  }
  if (outsideRank != INT64_MAX) meet(0);
}

// How one copy writes its pixels: the destination index of each source index the rectangle
// holds, the source index whose pixels are left out, and whether the map changes nothing.
struct PixelMap {
  unsigned char table[kPaletteSize];
  int skip;       // the left-out index when the rectangle holds it, else -1
  bool identity;  // every copied index keeps its value
  int chunks;     // 16-entry parts of the table that the copied indices reach
};

// Fills map for the rectangle's colours in first-pixel order, leaving out `skip`. When every
// colour has a slot of exactly its colour the map takes those and allocates nothing (so the
// order of the lookups does not matter); otherwise each colour goes through MatchColor in
// first-pixel order, so that new slots are taken in that order.
void BuildPixelMap(GRImage& dst, const GRImage& src, const ColorOrder& order, int skip,
                   PixelMap* map) {
  std::memset(map->table, 0, sizeof map->table);
  bool exact = true;
  for (int i = 0; exact && i < order.count; ++i) {
    const int c = order.indices[i];
    if (c == skip) continue;
    const int found = dst.FindExactColor(src.paletteRed[c], src.paletteGreen[c], src.paletteBlue[c]);
    if (found < 0) exact = false;
    map->table[c] = static_cast<unsigned char>(found & kIndexMask);
  }
  for (int i = 0; !exact && i < order.count; ++i) {
    const int c = order.indices[i];
    if (c == skip) continue;
    const int index = MatchColor(dst, src.paletteRed[c], src.paletteGreen[c], src.paletteBlue[c]);
    map->table[c] = static_cast<unsigned char>(index & kIndexMask);
  }
  map->skip = -1;
  map->identity = true;
  map->chunks = 0;
  for (int i = 0; i < order.count; ++i) {
    const int c = order.indices[i];
    if (c == skip) {
      map->skip = c;
      continue;
    }
    if (map->table[c] != c) map->identity = false;
    map->chunks = std::max(map->chunks, c / kShuffleWidth + 1);
  }
}

#ifdef TALLIX_SHUFFLE_MAP
// True when the processor has the SSSE3 byte shuffle.
bool HasByteShuffle() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}

// Maps 16 bytes through the first `chunks` 16-entry parts of a palette map with the byte
// shuffle, which looks up 16 bytes in one part at once. An index is brought into part k's
// range by subtracting 16 * k; adding 0x70 with saturation keeps its low four bits when it
// falls in the part and sets the top bit (the shuffle then gives 0) when it does not, so the
// parts' results combine with OR.
__attribute__((target("ssse3"))) inline void ShuffleMap16(unsigned char* out,
                                                          const unsigned char* in,
                                                          const __m128i* parts, int chunks) {
  const __m128i bias = _mm_set1_epi8(0x70);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  __m128i result = _mm_shuffle_epi8(parts[0], _mm_adds_epu8(v, bias));
  for (int k = 1; k < chunks; ++k) {
    const __m128i local = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(k * kShuffleWidth)));
    result = _mm_or_si128(result, _mm_shuffle_epi8(parts[k], _mm_adds_epu8(local, bias)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
}

// Maps n >= 16 bytes through the first 16 * chunks entries of table, 16 at a time. The last
// 16 bytes are mapped again from the end, which is harmless since out and in are different
// images.
__attribute__((target("ssse3"))) void ShuffleMapRun(unsigned char* out, const unsigned char* in,
                                                    size_t n, const unsigned char* table,
                                                    int chunks) {
  __m128i parts[kMaxShuffleChunks];
  for (int k = 0; k < chunks; ++k) {
    parts[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + k * kShuffleWidth));
  }
  size_t i = 0;
  for (; i + kShuffleWidth <= n; i += kShuffleWidth) ShuffleMap16(out + i, in + i, parts, chunks);
  if (i < n) ShuffleMap16(out + n - kShuffleWidth, in + n - kShuffleWidth, parts, chunks);
}
#endif

// Writes n source pixels through the map: a plain copy when the map changes nothing.
void MapRun(unsigned char* out, const unsigned char* in, size_t n, const PixelMap& map) {
  if (map.skip >= 0) {
    for (size_t i = 0; i < n; ++i) {
      if (in[i] != map.skip) out[i] = map.table[in[i]];
    }
  } else if (map.identity) {
    std::memcpy(out, in, n);
#ifdef TALLIX_SHUFFLE_MAP
  } else if (n >= kShuffleWidth && map.chunks <= kMaxShuffleChunks && HasByteShuffle()) {
    ShuffleMapRun(out, in, n, map.table, map.chunks);
#endif
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = map.table[in[i]];
  }
}

// Writes the mapped source pixels of the rectangle at (dstX, dstY), leaving out pixels of the
// map's skipped index and those that fall outside the destination. Pixels are stored column
// by column, so neighbouring columns copied whole into whole columns form one run in both
// images; other columns are copied run by run.
void CopyMapped(GRImage& dst, const GRImage& src, int dstX, int dstY, const CopyRect& r,
                const PixelMap& map) {
  int dx0, dx1, dy0, dy1;
  Clip(dstX, r.w, dst.width, dx0, dx1);
  Clip(dstY, r.h, dst.height, dy0, dy1);
  if (dy0 >= dy1) return;
  // Destination rows whose source rows lie inside the source image.
  const int offset = r.y - dstY;  // source row of a destination row, less that row
  int iy0 = std::max(dy0, -offset);
  int iy1 = static_cast<int>(std::min<int64_t>(dy1, static_cast<int64_t>(src.height) - offset));
  if (iy1 < iy0) iy1 = iy0;
  const bool wholeColumns =
      iy0 == 0 && iy1 == dst.height && offset == 0 && src.height == dst.height;
  const bool outsideSkipped = map.skip == 0;
  const unsigned char outside = map.table[0];
  for (int dx = dx0; dx < dx1;) {
    unsigned char* out = dst.pixelColumns[dx];
    const int sx = r.x + (dx - dstX);
    const bool columnInside = sx >= 0 && sx < src.width;
    if (!columnInside || iy0 >= iy1) {
      if (!outsideSkipped) std::memset(out + dy0, outside, static_cast<size_t>(dy1 - dy0));
      ++dx;
      continue;
    }
    if (!outsideSkipped) {
      if (dy0 < iy0) std::memset(out + dy0, outside, static_cast<size_t>(iy0 - dy0));
      if (iy1 < dy1) std::memset(out + iy1, outside, static_cast<size_t>(dy1 - iy1));
    }
    const int columns = wholeColumns ? std::min(dx1 - dx, src.width - sx) : 1;
    const size_t length = static_cast<size_t>(columns - 1) * dst.height + (iy1 - iy0);
    MapRun(out + iy0, src.pixelColumns[sx] + iy0 + offset, length, map);
    dx += columns;
  }
}

}  // namespace

GRImage::GRImage() = default;

GRImage::~GRImage() {
  FreePixels();
  delete[] appData;
  delete[] comment;
}

Status GRImage::Allocate(int newWidth, int newHeight) {
  FreePixels();
  if (newWidth < 0) newWidth = 0;
  if (newHeight < 0) newHeight = 0;

  // An image with one side 0 keeps the other (an empty text is as high as a digit): with a
  // width, it still gets a column table, over a one-byte block that no row reaches.
  size_t count = static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight);
  unsigned char** columns = nullptr;
  unsigned char* block = nullptr;
  if (newWidth > 0) {
    columns = new (std::nothrow) unsigned char*[static_cast<size_t>(newWidth)];
    if (columns == nullptr) return Status::Error(kAllocateError);
    block = new (std::nothrow) unsigned char[count > 0 ? count : 1]();
    if (block == nullptr) {
      delete[] columns;
      return Status::Error(kAllocateError);
    }
    for (int x = 0; x < newWidth; ++x) columns[x] = block + static_cast<size_t>(x) * newHeight;
  }
  pixelColumns = columns;
  width = newWidth;
  height = newHeight;
  pixelsAllocated = 1;
  return Status::OK();
}

void GRImage::FreePixels() {
  if (pixelsAllocated) ReleaseStorage(pixelColumns, width);
  pixelColumns = nullptr;
  // Without storage no point may count as inside the image.
  width = 0;
  height = 0;
  pixelsAllocated = 0;
}

int GRImage::AllocateColor(int r, int g, int b) {
  int slot = -1;
  for (int i = 0; i < colorCount; ++i) {
    if (slotFree[i]) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    if (colorCount >= kPaletteSize) return -1;
    slot = colorCount++;
  }
  paletteRed[slot] = r;
  paletteGreen[slot] = g;
  paletteBlue[slot] = b;
  slotFree[slot] = 0;
  return slot;
}

int GRImage::FindExactColor(int r, int g, int b) const {
  for (int i = 0; i < colorCount; ++i) {
    if (paletteRed[i] == r && paletteGreen[i] == g && paletteBlue[i] == b && !slotFree[i]) return i;
  }
  return -1;
}

int GRImage::FindClosestColor(int r, int g, int b) const {
  int best = -1;
  int64_t bestDistance = 0;
  for (int i = 0; i < colorCount; ++i) {
    if (slotFree[i]) continue;
    int64_t dr = static_cast<int64_t>(paletteRed[i]) - r;
    int64_t dg = static_cast<int64_t>(paletteGreen[i]) - g;
    int64_t db = static_cast<int64_t>(paletteBlue[i]) - b;
    int64_t distance = dr * dr + dg * dg + db * db;
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

void GRImage::SetPixel(int x, int y, int color) {
  if (InBounds(x, y)) pixelColumns[x][y] = static_cast<unsigned char>(color & kIndexMask);
}

int GRImage::GetPixel(int x, int y) const { return InBounds(x, y) ? pixelColumns[x][y] : 0; }

void GRImage::CopyInOrder(const GRImage& src, int dstX, int dstY, int srcX, int srcY, int w,
                          int h, const ColorOrder& order) {
  if (w <= 0 || h <= 0) return;
  const int skip = copyTransparent ? -1 : src.transparentIndex;
  PixelMap map;
  BuildPixelMap(*this, src, order, skip, &map);
  CopyMapped(*this, src, dstX, dstY, CopyRect{srcX, srcY, w, h}, map);
}

Status GRImage::Rotate(int degrees) {
  if (!pixelsAllocated) return Status::OK();
  if (degrees == 180) {
    if (width > 0) {
      unsigned char* block = pixelColumns[0];
      std::reverse(block, block + static_cast<size_t>(width) * height);
    }
    return Status::OK();
  }
  if (degrees != 90 && degrees != 270) return Status::OK();

  unsigned char** old = pixelColumns;
  int oldWidth = width;
  int oldHeight = height;
  pixelsAllocated = 0;  // so that Allocate keeps the old storage
  if (Status allocated = Allocate(oldHeight, oldWidth); !allocated.ok()) {
    pixelColumns = old;
    width = oldWidth;
    height = oldHeight;
    pixelsAllocated = 1;
    return allocated;
  }
  for (int x = 0; x < width; ++x) {
    unsigned char* column = pixelColumns[x];
    for (int y = 0; y < height; ++y) {
      column[y] = degrees == 90 ? old[oldWidth - 1 - y][x] : old[y][oldHeight - 1 - x];
    }
  }
  ReleaseStorage(old, oldWidth);
  return Status::OK();
}

void GRImage::Negate() {
  for (int i = 0; i < colorCount; ++i) {
    if (i == transparentIndex) continue;
    // ~c is -1 - c; its low 8 bits, which the GIF colour table takes, are 255 - c.
    paletteRed[i] = ~paletteRed[i];
    paletteGreen[i] = ~paletteGreen[i];
    paletteBlue[i] = ~paletteBlue[i];
  }
}

void GRImage::DrawFrame(int frameWidth, ColorSpec color) {
  if (frameWidth <= 0) return;  // a frame of no width has no pixels
  const int r = color.red;
  const int g = color.green;
  const int b = color.blue;
  const int base = FrameColor(*this, r, g, b);
  const int light = FrameColor(*this, 130 + 125 * r / 255, 130 + 125 * g / 255, 130 + 125 * b / 255);
  const int dark = FrameColor(*this, 135 * r / 255, 135 * g / 255, 135 * b / 255);

  // Runs that would leave the image (narrow frames, small images) are clipped to it.
  const int W = width;
  const int H = height;
  const int F = frameWidth;
  const int B = F / 4 + 1;  // bevel width
  const int M = F - 2 * B;  // flat band width

  // Outer bevel: raised, light on top and left, dark on bottom and right.
  for (int x = 0; x < B; ++x) PaintRun(*this, x, B - 1, H - 1, light);
  for (int x = 0; x < W; ++x) PaintRun(*this, x, 0, B - 1, light);
  for (int i = 0; i < B; ++i) PaintRun(*this, W - 1 - i, i, H - 1, dark);
  for (int x = 0; x < W; ++x) PaintRun(*this, x, H - std::min(x + 1, B), H - 1, dark);

  // Inner bevel: sunken, dark on top and left, light on bottom and right.
  for (int x = F - B - 1; x <= F - 2; ++x) PaintRun(*this, x, F - B - 1, H - F + B - 2, dark);
  for (int x = F - B - 1; x <= W - F + B - 1; ++x) PaintRun(*this, x, F - B - 1, F - 2, dark);
  for (int i = 0; i < B; ++i) PaintRun(*this, W - F + B - i, F - B - 1 + i, H - F + B - 2, light);
  for (int k = 0; k <= W - 2 * F + 2 * B - 1; ++k) {
    int top = H - F + B - std::min(k, B - 1);
    PaintRun(*this, F - B - 1 + k, top, top + std::min(k + 1, B) - 1, light);
  }

  // Flat band between the bevels.
  for (int x = B; x <= B + M - 1; ++x) PaintRun(*this, x, B, H - B - 1, base);
  for (int x = W - F + B; x <= W - B - 1; ++x) PaintRun(*this, x, B, H - B - 1, base);
  for (int x = F - B; x <= W - F + B - 1; ++x) PaintRun(*this, x, B, B + M - 1, base);
  for (int x = F - B; x <= W - F + B - 1; ++x) PaintRun(*this, x, H - F + B, H - B - 1, base);
}

void GRImage::SetAppExtension(const char* identifier, const char* authCode,
                              const unsigned char* data, uint8_t length) {
  if (data == nullptr) length = 0;
  unsigned char* copy = nullptr;
  if (length > 0) {
    copy = new unsigned char[length];
    std::memcpy(copy, data, length);
  }
  delete[] appData;
  appData = copy;
  appDataLength = length;
  CopyFixedField(appIdentifier, identifier, kAppIdentifierLength);
  CopyFixedField(appAuthCode, authCode, kAppAuthCodeLength);
}

void FindColorOrder(const GRImage& src, int srcX, int srcY, int w, int h, ColorOrder* order) {
  order->count = 0;
  if (w <= 0 || h <= 0) return;
  const CopyRect rect = {srcX, srcY, w, h};
  bool present[kPaletteSize];
  FindPresentIndices(src, rect, present);
  ListInFirstPixelOrder(src, rect, present, order);
}
