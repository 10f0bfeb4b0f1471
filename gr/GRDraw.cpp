// GRImage drawing: font text, rectangles, flood fills, lines, polygons, arcs, scaled copies,
// and the special drawing colours (dash style, brush, tile).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "gr/GRImage.h"
#include "gr/GRImageInternal.h"

namespace {

constexpr int kDegrees = 360;
constexpr int kTrigScale = 1024;  // the tables hold 1024 x cos and 1024 x sin
constexpr int kDashRun = 4;       // a dashed line draws 4 points, skips 4, and so on

// cos and sin of every whole degree times 1024, truncated toward zero.
struct TrigTables {
  int cos1024[kDegrees];
  int sin1024[kDegrees];
};

int ScaledTrig(double value) {
  double scaled = kTrigScale * value;
  // Exact values (512 at 30 degrees and the like) come out of the library a hair short;
  // the nearest other entry is more than 0.01 away from a whole number.
  double nearest = std::round(scaled);
  if (std::fabs(scaled - nearest) < 1e-6) return static_cast<int>(nearest);
  return static_cast<int>(scaled);
}

const TrigTables& Trig() {
  static const TrigTables tables = [] {
    TrigTables t{};
    const double radiansPerDegree = std::acos(-1.0) / 180.0;
    for (int d = 0; d < kDegrees; ++d) {
      t.cos1024[d] = ScaledTrig(std::cos(d * radiansPerDegree));
      t.sin1024[d] = ScaledTrig(std::sin(d * radiansPerDegree));
    }
    return t;
  }();
  return tables;
}

// Mathematical modulo: 0 <= result < m for m > 0.
int Mod(int value, int m) {
  int r = value % m;
  return r < 0 ? r + m : r;
}

// Calls plot(x, y, n) for every point of Bresenham's line, n counting the points from 0.
// The walk runs along the longer axis from the end with the smaller coordinate on it.
template <typename Plot>
void WalkLine(int x1, int y1, int x2, int y2, Plot plot) {
  int dx = std::abs(x2 - x1);
  int dy = std::abs(y2 - y1);
  int n = 0;
  if (dx >= dy) {
    if (x1 > x2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    int step = y2 > y1 ? 1 : -1;
    int d = 2 * dy - dx;
    int y = y1;
    plot(x1, y, n++);
    for (int x = x1 + 1; x <= x2; ++x) {
      if (d < 0) {
        d += 2 * dy;
      } else {
        y += step;
        d += 2 * (dy - dx);
      }
      plot(x, y, n++);
    }
  } else {
    if (y1 > y2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    int step = x2 > x1 ? 1 : -1;
    int d = 2 * dx - dy;
    int x = x1;
    plot(x, y1, n++);
    for (int y = y1 + 1; y <= y2; ++y) {
      if (d < 0) {
        d += 2 * dx;
      } else {
        x += step;
        d += 2 * (dx - dy);
      }
      plot(x, y, n++);
    }
  }
}

// The tile's colour (in the image's palette) for the point (x, y), or -1 when the tile
// leaves the point alone (no tile, an empty tile, or a transparent tile pixel).
int TileColorAt(const GRImage& image, int x, int y) {
  const GRImage* tile = image.tile;
  if (tile == nullptr || tile->width <= 0 || tile->height <= 0) return -1;
  int p = tile->GetPixel(Mod(x, tile->width), Mod(y, tile->height));
  if (p == tile->transparentIndex) return -1;
  return image.tileMap[p];
}

// Takes the next dash-style entry and advances the index around the pattern.
int NextStyleEntry(GRImage& image) {
  if (image.dashStyleIndex < 0 || image.dashStyleIndex >= image.dashStyleLength) {
    image.dashStyleIndex = 0;
  }
  int entry = image.dashStyle[image.dashStyleIndex++];
  image.dashStyleIndex %= image.dashStyleLength;
  return entry;
}

bool HasStyle(const GRImage& image) {
  return image.dashStyle != nullptr && image.dashStyleLength > 0;
}

// Fills rows of a 4-connected area span by span. It follows the recursive span fill step by
// step (fill a run left and right of the seed, then scan the row above and the row below,
// starting a nested fill at each run found) but keeps the nested fills on an explicit stack,
// so a large area cannot exhaust a worker's small thread stack. Every pixel it sets is
// marked: a colour that leaves a pixel looking unfilled (a stored value equal to the old
// colour, a skipped dash entry) would otherwise make the fill revisit it without end.
class SpanFill {
 public:
  SpanFill(GRImage& image, int color)
      : image_(image),
        color_(color),
        visited_(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0) {}
  virtual ~SpanFill() = default;

  void Run(int x, int y) {
    if (!image_.InBounds(x, y) || !MayStart(x, y)) return;
    FillSpan(x, y);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      int row = f.y + (f.phase == 0 ? -1 : 1);
      if (f.phase > 1) {
        stack_.pop_back();
      } else if (row < 0 || row >= image_.height || f.col > f.right) {
        ++f.phase;
        f.col = f.left;
        f.seeking = true;
      } else {
        int col = f.col++;
        bool run = StartsRun(col, row);
        if (f.seeking && run) {
          f.seeking = false;
          if (MayStart(col, row)) FillSpan(col, row);  // may move the stack: f is stale now
        } else if (!f.seeking && !run) {
          f.seeking = true;
        }
      }
    }
  }

 protected:
  // The run walk may set this (in-bounds) pixel.
  virtual bool MaySet(int x, int y) const = 0;
  // This pixel of a neighbouring row starts a nested fill.
  virtual bool StartsRun(int x, int y) const = 0;
  // The nested fill at (x, y) goes ahead (checked at each seed, as the recursion would).
  virtual bool MayStart(int, int) const { return true; }

  bool Visited(int x, int y) const {
    return visited_[static_cast<size_t>(x) * image_.height + y] != 0;
  }

  GRImage& image_;
  int color_;

 private:
  struct Frame {
    int y, left, right;
    int phase;  // 0: scanning the row above, 1: the row below, 2: done
    int col;
    bool seeking;  // the next run pixel starts a nested fill
  };

  void Set(int x, int y) {
    image_.SetPixel(x, y, color_);
    visited_[static_cast<size_t>(x) * image_.height + y] = 1;
  }

  // Fills the run through (x, y) and pushes its frame; nothing when (x, y) may not be set.
  void FillSpan(int x, int y) {
    int left = x;
    while (left >= 0 && MaySet(left, y)) Set(left--, y);
    ++left;
    if (left > x) return;
    int right = x + 1;
    while (right < image_.width && MaySet(right, y)) Set(right++, y);
    --right;
    stack_.push_back(Frame{y, left, right, 0, left, true});
  }

  std::vector<unsigned char> visited_;
  std::vector<Frame> stack_;
};

// The area of one old colour.
class ColorAreaFill : public SpanFill {
 public:
  ColorAreaFill(GRImage& image, int color, int old) : SpanFill(image, color), old_(old) {}

 protected:
  bool MaySet(int x, int y) const override {
    return !Visited(x, y) && image_.GetPixel(x, y) == old_;
  }
  bool StartsRun(int x, int y) const override { return MaySet(x, y); }
  bool MayStart(int x, int y) const override {
    return color_ != TiledColor || TileColorAt(image_, x, y) != old_;
  }

 private:
  int old_;
};

// The area bounded by pixels of the border colour.
class BorderAreaFill : public SpanFill {
 public:
  BorderAreaFill(GRImage& image, int color, int border) : SpanFill(image, color), border_(border) {}

 protected:
  bool MaySet(int x, int y) const override {
    return !Visited(x, y) && image_.GetPixel(x, y) != border_;
  }
  bool StartsRun(int x, int y) const override {
    return MaySet(x, y) && image_.GetPixel(x, y) != color_;
  }

 private:
  int border_;
};

// A tiled fill needs a tile without transparent pixels, or it could never cover the area.
bool TileCanFill(const GRImage& image) {
  const GRImage* tile = image.tile;
  return tile != nullptr && tile->width > 0 && tile->height > 0 && tile->transparentIndex < 0;
}

// Keeps room for n crossings in the polygon scratch array, doubling its capacity.
void ReservePolyBuffer(GRImage& image, int n) {
  if (image.polyCapacity >= n) return;
  int capacity = std::max(image.polyCapacity, 1);
  while (capacity < n) capacity *= 2;
  delete[] image.polyBuffer;
  image.polyBuffer = new int32_t[static_cast<size_t>(capacity)];
  image.polyCapacity = capacity;
}

// Fills the pattern map of a brush or tile with this image's indices of its colours.
void MapPattern(GRImage& image, const GRImage* pattern, int32_t* map) {
  if (pattern == nullptr) return;
  for (int i = 0; i < pattern->colorCount; ++i) {
    map[i] = MatchColor(image, pattern->paletteRed[i], pattern->paletteGreen[i],
                        pattern->paletteBlue[i]);
  }
}

// True for the colours that draw through the dash style, brush or tile (SetPixel's special
// colours); every other value stores its low 8 bits.
bool IsSpecialColor(int color) { return color <= StyledColor && color >= TiledColor; }

}  // namespace

void DrawSpecialColor(GRImage& image, int x, int y, int color) {
  switch (color) {
    case StyledColor: {
      if (!HasStyle(image)) return;
      int entry = NextStyleEntry(image);
      // A styled entry inside the style would recurse through the pattern without end.
      if (entry != SkipColor && entry != StyledColor && entry != StyledBrushedColor) {
        image.SetPixel(x, y, entry);
      }
      return;
    }
    case StyledBrushedColor: {
      if (!HasStyle(image)) {
        std::printf("In SetPixel:  No style set\n");
        return;
      }
      int entry = NextStyleEntry(image);
      if (entry != SkipColor && entry != 0) image.BrushApply(x, y);
      return;
    }
    case BrushedColor:
      image.BrushApply(x, y);
      return;
    case TiledColor:
      image.TileApply(x, y);
      return;
    default:
      return;
  }
}

void GRImage::DrawChar(const GRFont& font, int x, int y, int c, int color) {
  if (c < font.firstChar || c >= font.firstChar + font.charCount) return;
  const unsigned char* glyph =
      font.glyphBits + static_cast<size_t>(c - font.firstChar) * font.charWidth * font.charHeight;
  if (!IsSpecialColor(color)) {  // the ink's order does not matter: write the columns
    const unsigned char index = static_cast<unsigned char>(color & 0xFF);
    const int top = std::max(0, -y);
    const int bottom = std::min(font.charHeight, height - y);
    for (int k = std::max(0, -x); k < font.charWidth && x + k < width; ++k) {
      unsigned char* column = pixelColumns[x + k];
      for (int r = top; r < bottom; ++r) {
        if (glyph[r * font.charWidth + k]) column[y + r] = index;
      }
    }
    return;
  }
  for (int r = 0; r < font.charHeight; ++r) {
    for (int k = 0; k < font.charWidth; ++k) {
      if (glyph[r * font.charWidth + k]) SetPixel(x + k, y + r, color);
    }
  }
}

void GRImage::DrawString(const GRFont& font, int x, int y, const char* text, int color) {
  if (text == nullptr) return;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    DrawChar(font, x, y, *p, color);
    x += font.charWidth;
  }
}

void GRImage::DrawCharUp(const GRFont& font, int x, int y, int c, int color) {
  if (c < font.firstChar || c >= font.firstChar + font.charCount) return;
  const unsigned char* glyph =
      font.glyphBits + static_cast<size_t>(c - font.firstChar) * font.charWidth * font.charHeight;
  for (int r = 0; r < font.charHeight; ++r) {
    for (int k = 0; k < font.charWidth; ++k) {
      if (glyph[r * font.charWidth + k]) SetPixel(x + r, y - k, color);
    }
  }
}

void GRImage::DrawStringUp(const GRFont& font, int x, int y, const char* text, int color) {
  if (text == nullptr) return;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    DrawCharUp(font, x, y, *p, color);
    y -= font.charWidth;
  }
}

void GRImage::FillRectangle(int x1, int y1, int x2, int y2, int color) {
  if (!IsSpecialColor(color)) {  // every pixel gets the same index: fill column runs
    const int top = std::max(y1, 0);
    const int bottom = std::min(y2, height - 1);
    if (top > bottom) return;
    for (int x = std::max(x1, 0); x <= x2 && x < width; ++x) {
      std::memset(pixelColumns[x] + top, color & 0xFF, static_cast<size_t>(bottom - top + 1));
    }
    return;
  }
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) SetPixel(x, y, color);
  }
}

void GRImage::FloodFill(int x, int y, int color) {
  if (!InBounds(x, y)) return;
  int old = GetPixel(x, y);
  if (color == TiledColor ? !TileCanFill(*this) : old == color) return;
  ColorAreaFill(*this, color, old).Run(x, y);
}

void GRImage::FloodFillToBorder(int x, int y, int border, int color) {
  if (border < 0) return;
  if (color == TiledColor && !TileCanFill(*this)) return;
  BorderAreaFill(*this, color, border).Run(x, y);
}

void GRImage::DrawLine(int x1, int y1, int x2, int y2, int color) {
  WalkLine(x1, y1, x2, y2, [&](int x, int y, int) { SetPixel(x, y, color); });
}

void GRImage::DrawDashedLine(int x1, int y1, int x2, int y2, int color) {
  WalkLine(x1, y1, x2, y2, [&](int x, int y, int n) {
    if ((n / kDashRun) % 2 == 0) SetPixel(x, y, color);
  });
}

void GRImage::DrawRectangle(int x1, int y1, int x2, int y2, int color) {
  DrawLine(x1, y1, x2, y1, color);
  DrawLine(x1, y2, x2, y2, color);
  DrawLine(x1, y1, x1, y2, color);
  DrawLine(x2, y1, x2, y2, color);
}

void GRImage::DrawPolygon(const GRPoint* points, int n, int color) {
  if (points == nullptr || n <= 0) return;
  DrawLine(points[n - 1].x, points[n - 1].y, points[0].x, points[0].y, color);
  for (int i = 1; i < n; ++i) {
    DrawLine(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, color);
  }
}

void GRImage::FillPolygon(const GRPoint* points, int n, int color) {
  if (points == nullptr || n <= 0) return;
  ReservePolyBuffer(*this, n);
  int minY = points[0].y;
  int maxY = points[0].y;
  for (int i = 1; i < n; ++i) {
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
  for (int y = minY; y <= maxY; ++y) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
      GRPoint a = points[i == 0 ? n - 1 : i - 1];
      GRPoint b = points[i];
      if (a.y == b.y) continue;
      if (a.y > b.y) std::swap(a, b);
      // Each edge covers its upper end but not its lower one, so a vertex shared by two
      // edges counts once; the lowest row takes the edges that end on it.
      bool crosses = (y >= a.y && y < b.y) || (y == maxY && b.y == maxY);
      if (!crosses) continue;
      double t = static_cast<double>(y - a.y) / (b.y - a.y);
      polyBuffer[count++] = a.x + static_cast<int>(std::lround(t * (b.x - a.x)));
    }
    std::sort(polyBuffer, polyBuffer + count);
    for (int i = 0; i + 1 < count; i += 2) DrawLine(polyBuffer[i], y, polyBuffer[i + 1], y, color);
  }
  for (int i = 0; i < n; ++i) {
    const GRPoint& a = points[i == 0 ? n - 1 : i - 1];
    const GRPoint& b = points[i];
    if (a.y == b.y) DrawLine(a.x, a.y, b.x, b.y, color);
  }
}

void GRImage::DrawArc(int cx, int cy, int w, int h, int start, int end, int color) {
  if (end < start) end += kDegrees * ((start - end + kDegrees - 1) / kDegrees);
  const TrigTables& trig = Trig();
  int lastX = 0;
  int lastY = 0;
  for (int d = start; d <= end; ++d) {
    int m = Mod(d, kDegrees);
    int x = cx + (w / 2) * trig.cos1024[m] / kTrigScale;
    int y = cy + (h / 2) * trig.sin1024[m] / kTrigScale;
    if (d > start) {
      DrawLine(lastX, lastY, x, y, color);
    } else if (start == end) {
      SetPixel(x, y, color);  // an arc of a single degree is its one point
    }
    lastX = x;
    lastY = y;
  }
}

void GRImage::CopyScaled(const GRImage& src, int dstX, int dstY, int srcX, int srcY, int dstW,
                         int dstH, int srcW, int srcH) {
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
  const double scaleX = static_cast<double>(dstW) / srcW;
  const double scaleY = static_cast<double>(dstH) / srcH;
  int table[kPaletteSize];
  std::fill(table, table + kPaletteSize, -1);

  double accY = 0;
  int toY = dstY;
  for (int y = srcY; y < srcY + srcH; ++y) {
    accY += scaleY;
    int rows = static_cast<int>(accY);
    accY -= rows;
    double accX = 0;
    int toX = dstX;
    for (int x = srcX; x < srcX + srcW; ++x) {
      accX += scaleX;
      int cols = static_cast<int>(accX);
      accX -= cols;
      int c = src.GetPixel(x, y);
      if (c != src.transparentIndex && rows > 0 && cols > 0) {
        int mapped = MapSourceColor(*this, src, c, table);
        for (int r = 0; r < rows; ++r) {
          for (int k = 0; k < cols; ++k) SetPixel(toX + k, toY + r, mapped);
        }
      }
      toX += cols;
    }
    toY += rows;
  }
}

void GRImage::SetStyle(const int* entries, int n) {
  delete[] dashStyle;
  dashStyle = nullptr;
  dashStyleLength = 0;
  dashStyleIndex = 0;
  if (entries == nullptr || n <= 0) return;
  dashStyle = new int32_t[static_cast<size_t>(n)];
  std::copy(entries, entries + n, dashStyle);
  dashStyleLength = n;
}

void GRImage::SetBrush(GRImage* image) {
  brush = image;
  MapPattern(*this, image, brushMap);
}

void GRImage::SetTile(GRImage* image) {
  tile = image;
  MapPattern(*this, image, tileMap);
}

void GRImage::BrushApply(int x, int y) {
  if (brush == nullptr) {
    std::printf("In BrushApply: No Brush\n");
    return;
  }
  int left = x - brush->width / 2;
  int top = y - brush->height / 2;
  for (int by = 0; by < brush->height; ++by) {
    for (int bx = 0; bx < brush->width; ++bx) {
      int p = brush->GetPixel(bx, by);
      if (p != brush->transparentIndex) SetPixel(left + bx, top + by, brushMap[p]);
    }
  }
}

void GRImage::TileApply(int x, int y) {
  int c = TileColorAt(*this, x, y);
  if (c >= 0) SetPixel(x, y, c);
}
