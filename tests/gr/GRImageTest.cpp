// Tests of GRImage storage, palette, pixel access, CopyInOrder, Rotate, Negate, DrawFrame and
// the application extension.
#include "gr/GRImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>

#include "PictureUtil.h"

namespace {

// --- storage and pixels ---

TEST(GRImageStorage, NewImageIsEmptyWithClearedPalette) {
  GRImage image;
  EXPECT_EQ(image.pixelsAllocated, 0);
  EXPECT_EQ(image.pixelColumns, nullptr);
  EXPECT_EQ(image.colorCount, 0);
  EXPECT_EQ(image.transparentIndex, -1);
  EXPECT_EQ(image.copyTransparent, 0);
  EXPECT_EQ(image.interlaced, 0);
  EXPECT_EQ(image.comment, nullptr);
  EXPECT_EQ(image.appDataLength, 0);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(image.paletteRed[i] | image.paletteGreen[i] | image.paletteBlue[i], 0) << i;
    ASSERT_EQ(image.slotFree[i], 0) << i;
  }
}

TEST(GRImageStorage, AllocateClearsPixelsAndKeepsPalette) {
  GRImage image;
  image.AllocateColor(10, 20, 30);
  image.AllocateColor(40, 50, 60);
  image.Allocate(3, 2);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.colorCount, 2);
  EXPECT_EQ(PictureOf(image, "0"), (Picture{"000", "000"}));

  // Column storage: pixel (x, y) is byte y of column x, columns one after another.
  image.SetPixel(1, 1, 7);
  EXPECT_EQ(image.pixelColumns[1][1], 7);
  EXPECT_EQ(image.pixelColumns[0] + 3, &image.pixelColumns[1][1]);

  image.Allocate(2, 4);  // again: new size, all zero
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 4);
  EXPECT_EQ(CountPixels(image, 0), 8);
  EXPECT_EQ(image.paletteBlue[1], 60);
}

TEST(GRImageStorage, PointsOutsideAreDroppedAndReadAsZero) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(3, 2).ok());
  image.SetPixel(5, 5, 1);
  image.SetPixel(-1, 0, 1);
  image.SetPixel(0, 2, 1);
  EXPECT_EQ(CountPixels(image, 0), 6);
  image.SetPixel(2, 1, 9);
  EXPECT_EQ(image.GetPixel(2, 1), 9);
  EXPECT_EQ(image.GetPixel(3, 0), 0);
  EXPECT_EQ(image.GetPixel(0, -1), 0);
}

TEST(GRImageStorage, SetPixelStoresLowEightBits) {
  struct Case {
    int color;
    int stored;
  } cases[] = {{0, 0}, {255, 255}, {256, 0}, {300, 44}, {-1, 255}, {-6, 250}};
  for (const Case& c : cases) {
    GRImage image;
    ASSERT_TRUE(image.Allocate(1, 1).ok());
    image.SetPixel(0, 0, c.color);
    EXPECT_EQ(image.GetPixel(0, 0), c.stored) << c.color;
  }
}

TEST(GRImageStorage, ASideOfZeroKeepsTheOtherAndHasNoPixels) {
  // {requested width, height, width, height}: a negative side counts as 0.
  const int sizes[][4] = {{0, 5, 0, 5}, {5, 0, 5, 0}, {-3, 4, 0, 4}, {4, -3, 4, 0},
                          {-1, -1, 0, 0}, {INT_MIN, 2, 0, 2}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
    GRImage image;
    ASSERT_TRUE(image.Allocate(7, 7).ok());
    image.Allocate(size[0], size[1]);
    EXPECT_EQ(image.width, size[2]);
    EXPECT_EQ(image.height, size[3]);
    image.SetPixel(0, 0, 1);
    EXPECT_EQ(image.GetPixel(0, 0), 0);
    image.FillRectangle(0, 0, 9, 9, 1);
    image.Negate();
    GRImage source;
    ASSERT_TRUE(source.Allocate(3, 3).ok());
    ColorOrder order;
    FindColorOrder(source, 0, 0, 3, 3, &order);
    image.CopyInOrder(source, 0, 0, 0, 0, 3, 3, order);
    image.Rotate(180);
    image.Rotate(90);  // the sides trade places
    EXPECT_EQ(image.width, size[3]);
    EXPECT_EQ(image.height, size[2]);
    image.Rotate(270);
    image.DrawFrame(8, ColorSpec{1, 128, 128, 128});
    EXPECT_EQ(image.width * image.height, 0);
  }
}

TEST(GRImageStorage, AllocationFailureReturnsTheMessageAndLeavesAnEmptyImage) {
  // Sanitizer builds run with allocator_may_return_null=1 (scripts/test), so they fail the
  // allocation like the plain allocator does instead of aborting.
  GRImage image;
  ASSERT_TRUE(image.Allocate(4, 4).ok());
  image.AllocateColor(1, 2, 3);
  Status allocated = image.Allocate(1 << 20, 1 << 30);  // a petabyte
  ASSERT_FALSE(allocated.ok());
  EXPECT_EQ(allocated.message(), "GRImage::Allocate- Cannot allocate memory!");
  EXPECT_EQ(image.pixelsAllocated, 0);
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.height, 0);
  EXPECT_EQ(image.colorCount, 1);  // the palette stays

  // Every operation leaves the missing pixels alone (AddressSanitizer sees any access).
  image.SetPixel(0, 0, 1);
  EXPECT_EQ(image.GetPixel(0, 0), 0);
  image.FillRectangle(0, 0, 3, 3, 1);
  image.DrawString(BuiltinFont, 0, 0, "8", 1);
  image.DrawFrame(2, ColorSpec{1, 128, 128, 128});
  EXPECT_TRUE(image.Rotate(90).ok());
  EXPECT_EQ(image.width * image.height, 0);

  ASSERT_TRUE(image.Allocate(2, 3).ok());  // and the image can have storage again
  image.SetPixel(1, 2, 5);
  EXPECT_EQ(image.GetPixel(1, 2), 5);
}

// --- palette ---

TEST(GRImagePalette, AllocateColorGrowsAtTheEndAndNeverShares) {
  GRImage image;
  EXPECT_EQ(image.AllocateColor(1, 2, 3), 0);
  EXPECT_EQ(image.AllocateColor(1, 2, 3), 1);
  EXPECT_EQ(image.AllocateColor(9, 9, 9), 2);
  EXPECT_EQ(image.colorCount, 3);
  EXPECT_EQ(image.paletteRed[1], 1);
  EXPECT_EQ(image.paletteGreen[1], 2);
  EXPECT_EQ(image.paletteBlue[1], 3);
}

// Free slots are those that ReadGIF found no pixel of.
TEST(GRImagePalette, FreeSlotsAreReusedLowestFirst) {
  GRImage image;
  for (int i = 0; i < 10; ++i) image.AllocateColor(i, i, i);
  image.slotFree[7] = 1;
  image.slotFree[5] = 1;
  EXPECT_EQ(image.AllocateColor(50, 60, 70), 5);
  EXPECT_EQ(image.colorCount, 10);
  EXPECT_EQ(image.slotFree[5], 0);
  EXPECT_EQ(image.paletteGreen[5], 60);
  EXPECT_EQ(image.AllocateColor(1, 1, 1), 7);
  EXPECT_EQ(image.AllocateColor(1, 1, 1), 10);
}

TEST(GRImagePalette, FullPaletteRefusesUnlessASlotIsFree) {
  GRImage image;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(image.AllocateColor(i, 0, 0), i);
  EXPECT_EQ(image.AllocateColor(1, 2, 3), -1);
  EXPECT_EQ(image.colorCount, 256);
  image.slotFree[200] = 1;
  EXPECT_EQ(image.AllocateColor(1, 2, 3), 200);
}

TEST(GRImagePalette, FindExactColorTakesTheLowestUsedSlot) {
  GRImage image;
  image.AllocateColor(5, 5, 5);
  image.AllocateColor(7, 8, 9);
  image.AllocateColor(7, 8, 9);
  EXPECT_EQ(image.FindExactColor(7, 8, 9), 1);
  image.slotFree[1] = 1;
  EXPECT_EQ(image.FindExactColor(7, 8, 9), 2);
  EXPECT_EQ(image.FindExactColor(7, 8, 10), -1);
  // A slot at or above colorCount is unused whatever it holds.
  image.paletteRed[3] = 1;
  image.paletteGreen[3] = 2;
  image.paletteBlue[3] = 3;
  EXPECT_EQ(image.FindExactColor(1, 2, 3), -1);
}

TEST(GRImagePalette, FindClosestColorBreaksTiesLowAndSkipsFreeSlots) {
  GRImage image;
  EXPECT_EQ(image.FindClosestColor(0, 0, 0), -1);
  for (int i = 0; i < 10; ++i) image.AllocateColor(200, 200, 200);
  // Slots 2 and 7 are both at distance 3 from (11, 11, 11).
  image.paletteRed[2] = image.paletteGreen[2] = image.paletteBlue[2] = 10;
  image.paletteRed[7] = image.paletteGreen[7] = image.paletteBlue[7] = 12;
  EXPECT_EQ(image.FindClosestColor(11, 11, 11), 2);
  EXPECT_EQ(image.FindClosestColor(12, 12, 13), 7);
  image.slotFree[2] = 1;
  EXPECT_EQ(image.FindClosestColor(10, 10, 10), 7);  // the exact but free slot is skipped
  for (int i = 0; i < 10; ++i) image.slotFree[i] = 1;
  EXPECT_EQ(image.FindClosestColor(10, 10, 10), -1);
}

// --- CopyInOrder ---

// Copies the rectangle in the colour order FindColorOrder finds for it.
void Copy(GRImage& dst, const GRImage& src, int dstX, int dstY, int srcX, int srcY, int w,
          int h) {
  ColorOrder order;
  FindColorOrder(src, srcX, srcY, w, h, &order);
  dst.CopyInOrder(src, dstX, dstY, srcX, srcY, w, h, order);
}

// A 3 x 2 source with four colours: 0 red, 1 green, 2 blue, 3 white.
class CopyTest : public testing::Test {
 protected:
  void SetUp() override {
    src.AllocateColor(255, 0, 0);
    src.AllocateColor(0, 255, 0);
    src.AllocateColor(0, 0, 255);
    src.AllocateColor(255, 255, 255);
    PaintPicture(src, {"202", "130"}, "0123");
  }
  GRImage src;
};

TEST_F(CopyTest, NewColoursArriveInTheOrderTheirFirstPixelsAreMet) {
  GRImage dst;
  ASSERT_TRUE(dst.Allocate(4, 3).ok());
  dst.AllocateColor(0, 255, 0);  // green already there as 0
  Copy(dst, src, 1, 1, 0, 0, 3, 2);
  // Row by row: blue (new 1), red (new 2), green (found 0), white (new 3).
  EXPECT_EQ(dst.colorCount, 4);
  EXPECT_EQ(dst.paletteBlue[1], 255);
  EXPECT_EQ(dst.paletteRed[2], 255);
  EXPECT_EQ(dst.paletteGreen[2], 0);
  EXPECT_EQ(dst.paletteRed[3] + dst.paletteGreen[3] + dst.paletteBlue[3], 765);
  EXPECT_EQ(PictureOf(dst, "gbrw"), (Picture{"gggg", "gbrb", "ggwr"}));
}

TEST_F(CopyTest, PartRectanglesAndClippingAtTheEdges) {
  GRImage dst;
  ASSERT_TRUE(dst.Allocate(2, 2).ok());
  dst.AllocateColor(0, 0, 0);
  Copy(dst, src, 1, -1, 1, 0, 2, 2);  // the source's right two columns, one row up
  // Row 0 of the source lands outside, but its colours are mapped all the same (red 1,
  // blue 2); row 1 (white, red) lands on row 0 at x 1 and 2, where x 2 is dropped.
  EXPECT_EQ(dst.colorCount, 4);
  EXPECT_EQ(dst.paletteRed[1], 255);
  EXPECT_EQ(dst.paletteBlue[2], 255);
  EXPECT_EQ(PictureOf(dst, "krbw"), (Picture{"kw", "kk"}));
}

TEST_F(CopyTest, FullPaletteFallsBackToTheClosestColour) {
  GRImage dst;
  ASSERT_TRUE(dst.Allocate(3, 2).ok());
  for (int i = 0; i < 256; ++i) dst.AllocateColor(i, i, i);  // greys only
  Copy(dst, src, 0, 0, 0, 0, 3, 2);
  EXPECT_EQ(dst.colorCount, 256);
  // Blue (0,0,255) and red and green: nearest grey is 85; white is 255.
  EXPECT_EQ(dst.GetPixel(0, 0), 85);
  EXPECT_EQ(dst.GetPixel(1, 0), 85);
  EXPECT_EQ(dst.GetPixel(1, 1), 255);
}

TEST_F(CopyTest, TransparentSourcePixelsObeyCopyTransparent) {
  src.SetTransparent(0);  // red
  GRImage dst;
  ASSERT_TRUE(dst.Allocate(3, 2).ok());
  dst.AllocateColor(9, 9, 9);
  dst.AllocateColor(255, 0, 0);
  dst.FillRectangle(0, 0, 2, 1, 0);

  Copy(dst, src, 0, 0, 0, 0, 3, 2);
  EXPECT_EQ(dst.GetPixel(1, 0), 0);  // red of the source left the grey
  EXPECT_EQ(dst.GetPixel(2, 1), 0);
  EXPECT_NE(dst.GetPixel(0, 0), 0);

  dst.SetCopyTransparent(1);
  Copy(dst, src, 0, 0, 0, 0, 3, 2);
  EXPECT_EQ(dst.GetPixel(1, 0), 1);  // now copied like any other, to the existing red
  EXPECT_EQ(dst.GetPixel(2, 1), 1);
}

// The copy rule pixel by pixel, row by row, as the public operations state it: each source
// index is mapped once, when its first pixel is met (exact colour, else a new slot, else the
// closest); pixels outside the source read as index 0.
void ReferenceCopy(GRImage& dst, const GRImage& src, int dstX, int dstY, int srcX, int srcY,
                   int w, int h) {
  int map[256];
  std::fill(map, map + 256, -1);
  for (int y = srcY; y < srcY + h; ++y) {
    for (int x = srcX; x < srcX + w; ++x) {
      int c = src.GetPixel(x, y);
      if (!dst.copyTransparent && c == src.transparentIndex) continue;
      if (map[c] < 0) {
        int r = src.paletteRed[c], g = src.paletteGreen[c], b = src.paletteBlue[c];
        map[c] = dst.FindExactColor(r, g, b);
        if (map[c] < 0) map[c] = dst.AllocateColor(r, g, b);
        if (map[c] < 0) map[c] = dst.FindClosestColor(r, g, b);
      }
      dst.SetPixel(dstX + (x - srcX), dstY + (y - srcY), map[c]);
    }
  }
}

// A random small image: a palette from a few colours (so some repeat, some match the other
// image's), a free slot now and then, random pixels, a transparent index or none.
void RandomImage(GRImage& image, std::mt19937& rng, int colours, bool fullPalette) {
  image.Allocate(1 + static_cast<int>(rng() % 7), 1 + static_cast<int>(rng() % 7));
  if (fullPalette) {
    for (int i = 0; i < 256; ++i) image.AllocateColor(i, i, 255 - i);
  } else {
    for (int i = 0; i < colours; ++i) {
      int v = static_cast<int>(rng() % 6) * 50;
      image.AllocateColor(v, 255 - v, v / 2);
    }
    if (colours > 1 && rng() % 4 == 0) image.slotFree[rng() % colours] = 1;
  }
  for (int x = 0; x < image.width; ++x)
    for (int y = 0; y < image.height; ++y)
      image.SetPixel(x, y, static_cast<int>(rng() % std::max(colours, 1)));
  image.SetTransparent(rng() % 3 == 0 ? static_cast<int>(rng() % std::max(colours, 1)) : -1);
}

// Asserts that two images have the same palette slots and pixels.
void ExpectSameImage(const GRImage& actual, const GRImage& expected) {
  ASSERT_EQ(actual.colorCount, expected.colorCount);
  for (int i = 0; i < expected.colorCount; ++i) {
    ASSERT_EQ(actual.paletteRed[i], expected.paletteRed[i]) << i;
    ASSERT_EQ(actual.paletteGreen[i], expected.paletteGreen[i]) << i;
    ASSERT_EQ(actual.paletteBlue[i], expected.paletteBlue[i]) << i;
    ASSERT_EQ(actual.slotFree[i], expected.slotFree[i]) << i;
  }
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  for (int x = 0; x < actual.width; ++x)
    for (int y = 0; y < actual.height; ++y)
      ASSERT_EQ(actual.GetPixel(x, y), expected.GetPixel(x, y)) << x << "," << y;
}

// CopyInOrder given FindColorOrder's order against ReferenceCopy.
void ExpectCopyFollowsTheRule(GRImage& dst, GRImage& expected, const GRImage& src, int dstX,
                              int dstY, int srcX, int srcY, int w, int h) {
  Copy(dst, src, dstX, dstY, srcX, srcY, w, h);
  ReferenceCopy(expected, src, dstX, dstY, srcX, srcY, w, h);
  ExpectSameImage(dst, expected);
}

TEST(GRImageCopy, EqualsThePixelByPixelRuleForRandomRectanglesAndPalettes) {
  for (unsigned seed = 0; seed < 3000; ++seed) {
    std::mt19937 rng(seed);
    GRImage src, dst, expected;
    RandomImage(src, rng, 1 + static_cast<int>(rng() % 8), false);
    const unsigned dstSeed = rng();
    const int dstColours = static_cast<int>(rng() % 6);
    const bool full = rng() % 10 == 0;
    // A third of the destinations already hold every source colour, in reverse order.
    const bool knownColours = rng() % 3 == 0;
    for (GRImage* image : {&dst, &expected}) {
      std::mt19937 same(dstSeed);
      RandomImage(*image, same, dstColours, full);
      image->SetCopyTransparent(static_cast<int>(dstSeed % 2));
      for (int i = src.colorCount - 1; knownColours && !full && i >= 0; --i)
        image->AllocateColor(src.paletteRed[i], src.paletteGreen[i], src.paletteBlue[i]);
    }
    // Half the rectangles lie inside both images, the others anywhere around them.
    auto coordinate = [&] { return static_cast<int>(rng() % 12) - 4; };
    int dstX = coordinate(), dstY = coordinate(), srcX = coordinate(), srcY = coordinate();
    int w = static_cast<int>(rng() % 10) - 1, h = static_cast<int>(rng() % 10) - 1;
    if (rng() % 2 == 0) {
      auto inside = [&](int srcSize, int dstSize, int& from, int& to, int& length) {
        from = static_cast<int>(rng() % srcSize);
        length = 1 + static_cast<int>(rng() % std::min(srcSize - from, dstSize));
        to = static_cast<int>(rng() % (dstSize - length + 1));
      };
      inside(src.width, dst.width, srcX, dstX, w);
      inside(src.height, dst.height, srcY, dstY, h);
    }
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << w << "x" << h << " from ("
                                    << srcX << "," << srcY << ") to (" << dstX << "," << dstY
                                    << ")");
    ExpectCopyFollowsTheRule(dst, expected, src, dstX, dstY, srcX, srcY, w, h);
  }
}

// Copies of whole columns into whole columns (one run through both pixel blocks), with
// palettes of every size the 16-pixel mapping handles differently: its 16-entry parts (up to
// 16, 17, 64 indices) and beyond them (65, 200). The destination's palette holds the source's
// colours in reverse, in the same order (the map is the identity), or none of them.
TEST(GRImageCopy, WholeColumnRunsFollowThePixelByPixelRule) {
  enum class Palette { kReversed, kSame, kEmpty };
  struct Case {
    int colours;
    Palette palette;
    int transparent;  // the source's transparent index, or -1
    int copyTransparent;
    int srcX, dstX, w;  // the columns copied; rows are always all of them
  };
  const Case cases[] = {
      {13, Palette::kReversed, -1, 1, 3, 0, 6},   // the composer's case
      {13, Palette::kEmpty, -1, 1, 0, 2, 1},      // one column
      {16, Palette::kReversed, -1, 0, 0, 0, 9},   // the whole source
      {17, Palette::kReversed, -1, 1, 2, 1, 5},
      {64, Palette::kReversed, -1, 1, 1, 3, 4},
      {65, Palette::kReversed, -1, 1, 1, 3, 4},
      {200, Palette::kEmpty, -1, 1, 0, 0, 9},
      {13, Palette::kSame, -1, 1, 3, 3, 6},       // identity: a plain copy
      {13, Palette::kSame, 4, 0, 3, 3, 6},        // identity, transparent pixels left out
      {13, Palette::kSame, 4, 1, 3, 3, 6},        // identity, transparent pixels copied
      {40, Palette::kReversed, 0, 0, 2, 0, 7},    // mapped, index 0 left out
      {5, Palette::kReversed, -1, 1, 6, 4, 5},    // reaches past the source's right edge
  };
  constexpr int kHeight = 21;  // not a multiple of 16: the runs end inside a 16-pixel step
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colours << " colours, transparent " << c.transparent
                                    << ", copyTransparent " << c.copyTransparent << ", "
                                    << c.w << " columns from " << c.srcX << " to " << c.dstX);
    std::mt19937 rng(static_cast<unsigned>(c.colours * 31 + c.srcX));
    GRImage src;
    ASSERT_TRUE(src.Allocate(9, kHeight).ok());
    for (int i = 0; i < c.colours; ++i) src.AllocateColor(i, 255 - i, i / 2);
    for (int x = 0; x < src.width; ++x)
      for (int y = 0; y < src.height; ++y)
        src.SetPixel(x, y, static_cast<int>(rng() % static_cast<unsigned>(c.colours)));
    src.SetTransparent(c.transparent);
    GRImage dst, expected;
    for (GRImage* image : {&dst, &expected}) {
      image->Allocate(10, kHeight);
      image->FillRectangle(0, 0, 9, kHeight - 1, 7);
      image->SetCopyTransparent(c.copyTransparent);
      for (int i = 0; i < c.colours && c.palette != Palette::kEmpty; ++i) {
        const int s = c.palette == Palette::kSame ? i : c.colours - 1 - i;
        image->AllocateColor(src.paletteRed[s], src.paletteGreen[s], src.paletteBlue[s]);
      }
    }
    ExpectCopyFollowsTheRule(dst, expected, src, c.dstX, 0, c.srcX, 0, c.w, kHeight);
  }
}

// --- Rotate ---

class RotateTest : public testing::Test {
 protected:
  void SetUp() override {
    PaintPicture(image, {"abc", "def"}, "abcdef");
    image.AllocateColor(1, 2, 3);
    image.SetTransparent(4);
    image.SetInterlace(1);
  }
  Picture Rows() const { return PictureOf(image, "abcdef"); }
  GRImage image;
};

TEST_F(RotateTest, QuarterTurnCounterClockwise) {
  image.Rotate(90);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 3);
  // The old top-right corner is the new top-left one.
  EXPECT_EQ(Rows(), (Picture{"cf", "be", "ad"}));
  EXPECT_EQ(image.colorCount, 1);
  EXPECT_EQ(image.transparentIndex, 4);
  EXPECT_EQ(image.interlaced, 1);
}

TEST_F(RotateTest, QuarterTurnClockwise) {
  image.Rotate(270);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(Rows(), (Picture{"da", "eb", "fc"}));
}

TEST_F(RotateTest, HalfTurnInPlaceAndBack) {
  image.Rotate(180);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(Rows(), (Picture{"fed", "cba"}));
  image.Rotate(180);
  EXPECT_EQ(Rows(), (Picture{"abc", "def"}));
}

TEST_F(RotateTest, FourQuarterTurnsRestore) {
  for (int i = 0; i < 4; ++i) image.Rotate(90);
  EXPECT_EQ(Rows(), (Picture{"abc", "def"}));
  image.Rotate(90);
  image.Rotate(270);
  EXPECT_EQ(Rows(), (Picture{"abc", "def"}));
}

TEST_F(RotateTest, OtherAnglesDoNothing) {
  for (int degrees : {0, 45, -90, 360, 450}) {
    image.Rotate(degrees);
    EXPECT_EQ(image.width, 3) << degrees;
    EXPECT_EQ(Rows(), (Picture{"abc", "def"})) << degrees;
  }
}

// --- Negate ---

TEST(GRImageNegate, ComplementsEverySlotButTheTransparentOne) {
  GRImage image;
  image.AllocateColor(0, 128, 255);
  image.AllocateColor(10, 20, 30);
  image.AllocateColor(0, 0, 0);
  image.slotFree[2] = 1;  // free slots are negated too
  image.SetTransparent(1);
  image.paletteRed[3] = 77;  // above colorCount: untouched
  image.Negate();
  EXPECT_EQ(image.paletteRed[0], -1);
  EXPECT_EQ(image.paletteGreen[0], -129);
  EXPECT_EQ(image.paletteBlue[0], -256);
  // What the GIF colour table gets: the low 8 bits.
  EXPECT_EQ(image.paletteRed[0] & 0xFF, 255);
  EXPECT_EQ(image.paletteGreen[0] & 0xFF, 127);
  EXPECT_EQ(image.paletteBlue[0] & 0xFF, 0);
  EXPECT_EQ(image.paletteRed[1], 10);
  EXPECT_EQ(image.paletteBlue[1], 30);
  EXPECT_EQ(image.paletteRed[2], -1);
  EXPECT_EQ(image.paletteRed[3], 77);
  image.Negate();
  EXPECT_EQ(image.paletteGreen[0], 128);
}

TEST(GRImageNegate, SearchesCompareTheStoredValues) {
  GRImage image;
  image.AllocateColor(255, 255, 255);
  image.AllocateColor(0, 0, 0);
  image.Negate();  // white holds (-256, ...), black holds (-1, -1, -1)
  EXPECT_EQ(image.FindExactColor(255, 255, 255), -1);
  EXPECT_EQ(image.FindClosestColor(0, 0, 0), 1);
}

// --- DrawFrame ---

// Legend for frame pictures: 0 untouched background, 1 base, 2 light, 3 dark.
const char kFrameLegend[] = ".bLD";

TEST(GRImageFrame, EightPixelFrameOnTwentyFourByTwentyTwo) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(24, 22).ok());
  image.AllocateColor(0, 0, 0);  // background, so that untouched pixels are told apart
  image.DrawFrame(8, ColorSpec{1, 128, 128, 128});
  ASSERT_EQ(image.colorCount, 4);
  EXPECT_EQ(image.paletteRed[1], 128);
  EXPECT_EQ(image.paletteGreen[2], 192);
  EXPECT_EQ(image.paletteBlue[3], 67);
  const Picture expected = {
      "LLLLLLLLLLLLLLLLLLLLLLLD",  // 0
      "LLLLLLLLLLLLLLLLLLLLLLDD",  // 1
      "LLLLLLLLLLLLLLLLLLLLLDDD",  // 2
      "LLLbbbbbbbbbbbbbbbbbbDDD",  // 3
      "LLLbbbbbbbbbbbbbbbbbbDDD",  // 4
      "LLLbbDDDDDDDDDDDDDLbbDDD",  // 5
      "LLLbbDDDDDDDDDDDDLLbbDDD",  // 6
      "LLLbbDD..........LLbbDDD",  // 7
      "LLLbbDD..........LLbbDDD",  // 8
      "LLLbbDD..........LLbbDDD",  // 9
      "LLLbbDD..........LLbbDDD",  // 10
      "LLLbbDD..........LLbbDDD",  // 11
      "LLLbbDD..........LLbbDDD",  // 12
      "LLLbbDD..........LLbbDDD",  // 13
      "LLLbbDD..........LLbbDDD",  // 14
      "LLLbbDLLLLLLLLLLLLLbbDDD",  // 15
      "LLLbbLLLLLLLLLLLLL.bbDDD",  // 16
      "LLLbbbbbbbbbbbbbbbbbbDDD",  // 17
      "LLLbbbbbbbbbbbbbbbbbbDDD",  // 18
      "LLDDDDDDDDDDDDDDDDDDDDDD",  // 19
      "LDDDDDDDDDDDDDDDDDDDDDDD",  // 20
      "DDDDDDDDDDDDDDDDDDDDDDDD",  // 21
  };
  EXPECT_EQ(PictureOf(image, kFrameLegend), expected);
}

TEST(GRImageFrame, ColoursAreBaseLightDarkInTheNextSlots) {
  struct Case {
    ColorSpec color;
    int light[3];
    int dark[3];
  } cases[] = {
      {{1, 0, 0, 0}, {130, 130, 130}, {0, 0, 0}},
      {{1, 255, 255, 255}, {255, 255, 255}, {135, 135, 135}},
      {{1, 255, 0, 100}, {255, 130, 179}, {135, 0, 52}},
  };
  for (const Case& c : cases) {
    GRImage image;
    ASSERT_TRUE(image.Allocate(16, 16).ok());
    image.AllocateColor(1, 1, 1);
    image.DrawFrame(4, c.color);
    ASSERT_EQ(image.colorCount, 4);
    EXPECT_EQ(image.paletteRed[1], c.color.red);
    EXPECT_EQ(image.paletteBlue[1], c.color.blue);
    EXPECT_EQ(image.paletteRed[2], c.light[0]);
    EXPECT_EQ(image.paletteGreen[2], c.light[1]);
    EXPECT_EQ(image.paletteBlue[2], c.light[2]);
    EXPECT_EQ(image.paletteRed[3], c.dark[0]);
    EXPECT_EQ(image.paletteGreen[3], c.dark[1]);
    EXPECT_EQ(image.paletteBlue[3], c.dark[2]);
  }
}

TEST(GRImageFrame, TwoPixelFrameRepaintsPartOfTheOuterRing) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(6, 5).ok());
  image.AllocateColor(0, 0, 0);
  image.DrawFrame(2, ColorSpec{1, 128, 128, 128});
  // Worked through the twelve runs by hand for B = 1, M = 0: steps 5 to 8 repaint row 0 and
  // the top of columns 0 and 5 in the sunken colours and row 4 up to column 3 light; steps
  // 9 to 12 paint nothing; the ring at inset 1 stays untouched.
  const Picture expected = {
      "DDDDDL",
      "D....L",
      "D....L",
      "L....D",
      "LLLLDD",
  };
  EXPECT_EQ(PictureOf(image, kFrameLegend), expected);
}

TEST(GRImageFrame, OnePixelFrameIsARingInsideTheImage) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(5, 4).ok());
  image.AllocateColor(0, 0, 0);
  image.DrawFrame(1, ColorSpec{1, 128, 128, 128});
  EXPECT_EQ(PictureOf(image, kFrameLegend), (Picture{"LLLLD", "L...D", "L...D", "DDDDD"}));
}

TEST(GRImageFrame, NoWidthDrawsNothing) {
  for (int f : {0, -1, -50}) {
    GRImage image;
    ASSERT_TRUE(image.Allocate(5, 4).ok());
    image.AllocateColor(0, 0, 0);
    image.DrawFrame(f, ColorSpec{1, 128, 128, 128});
    EXPECT_EQ(image.colorCount, 1) << f;
    EXPECT_EQ(CountPixels(image, 0), 20) << f;
  }
}

TEST(GRImageFrame, SmallImagesAreClippedNotOverrun) {
  // Under AddressSanitizer a run outside the storage fails here; without it the checks
  // below still see every pixel holding a frame or background index.
  const int cases[][3] = {{10, 10, 8}, {3, 3, 8}, {1, 1, 2}, {24, 3, 8}, {3, 24, 8},
                          {20, 20, 50}, {15, 16, 8}, {2, 2, 1}, {1, 7, 1}};
  for (const auto& c : cases) {
    GRImage image;
    ASSERT_TRUE(image.Allocate(c[0], c[1]).ok());
    image.AllocateColor(0, 0, 0);
    image.DrawFrame(c[2], ColorSpec{1, 200, 100, 50});
    EXPECT_EQ(image.colorCount, 4);
    int total = 0;
    for (int i = 0; i < 4; ++i) total += CountPixels(image, i);
    EXPECT_EQ(total, c[0] * c[1]) << c[0] << "x" << c[1] << " F " << c[2];
  }
}

TEST(GRImageFrame, FullPaletteUsesTheClosestColours) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(20, 20).ok());
  for (int i = 0; i < 256; ++i) image.AllocateColor(i, i, i);
  image.DrawFrame(8, ColorSpec{1, 100, 100, 100});
  EXPECT_EQ(image.colorCount, 256);
  EXPECT_EQ(image.GetPixel(0, 0), 179);   // light: 130 + 125 * 100 / 255 = 179
  EXPECT_EQ(image.GetPixel(19, 19), 52);  // dark: 135 * 100 / 255 = 52
  EXPECT_EQ(image.GetPixel(3, 10), 100);  // base
}

// --- comment and application extension ---

TEST(GRImageMetadata, AppExtensionIsCopiedWithFixedFields) {
  GRImage image;
  unsigned char data[3] = {1, 2, 3};
  image.SetAppExtension("NETSCAPE", "2.0", data, 3);
  data[0] = 99;  // the image holds its own copy
  EXPECT_EQ(std::memcmp(image.appIdentifier, "NETSCAPE", 8), 0);  // all 8, no terminator
  EXPECT_EQ(std::memcmp(image.appAuthCode, "2.0", 3), 0);
  ASSERT_EQ(image.appDataLength, 3);
  EXPECT_EQ(image.appData[0], 1);
  EXPECT_EQ(image.appData[2], 3);

  const unsigned char longer[5] = {5, 6, 7, 8, 9};
  image.SetAppExtension("AB", "LONGER", longer, 5);  // replaces (the old copy is freed)
  const char identifier[8] = {'A', 'B', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(image.appIdentifier, identifier, 8), 0);
  EXPECT_EQ(std::memcmp(image.appAuthCode, "LON", 3), 0);
  ASSERT_EQ(image.appDataLength, 5);
  EXPECT_EQ(image.appData[4], 9);

  image.SetAppExtension("X", "Y", nullptr, 0);
  EXPECT_EQ(image.appData, nullptr);
  EXPECT_EQ(image.appDataLength, 0);
}

}  // namespace
