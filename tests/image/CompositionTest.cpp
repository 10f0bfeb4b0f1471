// Digit composition (CreateDigitGIF, CreateCanvas) on digit sets whose cells have known
// colours, and the message image (CreateMessageGIF).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImageTestSupport.h"
#include "gr/GRFont.h"
#include "platform/IntervalTimer.h"

namespace {

using imagetest::CellColor;
using imagetest::Complement;
using imagetest::kBackground;
using imagetest::GIFBytes;
using imagetest::MakeDigitSet;
using imagetest::PixelColor;
using imagetest::Rgb;
using imagetest::SlotColor;

constexpr int kCellHeight = 5;
constexpr int kPlainWidth = 3;
// Widths of the 14 cells of the set with the extension.
const std::vector<int> kExtensionWidths = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 1, 4, 5};
constexpr char kCellCharacters[] = "0123456789-:AP";
constexpr ColorSpec kRed = {1, 255, 0, 0};

// Cell of a character as the digit sets lay them out; -1 for none.
int Cell(char c) {
  const char* p = c != '\0' ? std::strchr(kCellCharacters, c) : nullptr;
  return p != nullptr ? static_cast<int>(p - kCellCharacters) : -1;
}

class CompositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDigitSet(&plain_, {kPlainWidth}, kCellHeight, false, true);
    MakeDigitSet(&extended_, kExtensionWidths, kCellHeight, true, true);
    MakeDigitSet(&opaque_, {kPlainWidth}, kCellHeight, false, false);
    style_.frameColor = kRed;
  }

  int Width(const DigitSet& set, char c) {
    int cell = Cell(c);
    if (cell < 0) return 0;
    if (&set == &extended_) return kExtensionWidths[cell];
    return cell < kPlainDigitCells ? kPlainWidth : 0;
  }

  // Composes text with the style using set.
  std::unique_ptr<GRImage> Compose(const DigitSet& set, const char* text, int negate = 0) {
    char buffer[64];
    CopyText(buffer, text);
    return CreateDigitGIF(style_, set, buffer, negate);
  }

  // Expects the cells of text at (f, f) and the canvas size (2f + W) x (2f + H).
  void ExpectDigits(const GRImage& image, const DigitSet& set, const std::string& text, int f,
                    bool negated) {
    int digitsWidth = 0;
    for (char c : text) digitsWidth += Width(set, c);
    ASSERT_EQ(image.width, 2 * f + digitsWidth) << text;
    ASSERT_EQ(image.height, 2 * f + kCellHeight) << text;
    const bool transparentBackground =
        image.transparentIndex >= 0 && SlotColor(image, image.transparentIndex) == kBackground;
    int x = f;
    for (char c : text) {
      for (int k = 0; k < Width(set, c); ++k, ++x) {
        for (int y = 0; y < kCellHeight; ++y) {
          bool bottom = y == kCellHeight - 1;
          Rgb want = bottom ? kBackground : CellColor(Cell(c));
          if (negated && !(bottom && transparentBackground)) want = Complement(want);
          ASSERT_EQ(PixelColor(image, x, f + y), want)
              << "text " << text << " at (" << x << "," << f + y << ")";
        }
      }
    }
  }

  // Expects the outer f pixels to be the bevelled frame of kRed as DrawFrame paints it on
  // an image of the same size. Pixels that DrawFrame leaves alone (the ring at inset
  // f - 1) keep the canvas' index 0.
  void ExpectFrame(const GRImage& image, int f) {
    GRImage reference;
    ASSERT_TRUE(reference.Allocate(image.width, image.height).ok());
    reference.AllocateColor(7, 7, 7);  // index 0 marks the pixels DrawFrame leaves alone
    reference.DrawFrame(f, kRed);
    for (int x = 0; x < image.width; ++x) {
      for (int y = 0; y < image.height; ++y) {
        bool inFrame = x < f || y < f || x >= image.width - f || y >= image.height - f;
        if (!inFrame) continue;
        if (reference.GetPixel(x, y) == 0) {
          ASSERT_EQ(image.GetPixel(x, y), 0) << x << "," << y;
        } else {
          ASSERT_EQ(PixelColor(image, x, y), PixelColor(reference, x, y)) << x << "," << y;
        }
      }
    }
  }

  DigitSet plain_;
  DigitSet extended_;
  DigitSet opaque_;
  GIFStyle style_;
};

TEST_F(CompositionTest, CellsSideBySideForEachCharacter) {
  struct Case {
    const DigitSet* set;
    const char* text;
    int width;
  };
  const Case cases[] = {
      {&plain_, "0123456789", 30},
      {&plain_, "12:30P", 12},  // ":" and "P" have no cell in a plain set
      {&plain_, "-:AP", 0},     // nothing at all: the canvas has no columns
      {&extended_, "12:30P", 18},
      {&extended_, "-:AP0", 15},
      {&extended_, "7x7a7 7", 12},  // characters outside the fourteen cells draw nothing
  };
  for (const Case& c : cases) {
    std::unique_ptr<GRImage> image = Compose(*c.set, c.text);
    ASSERT_EQ(image->width, c.width) << c.text;
    if (c.width == 0) continue;
    ExpectDigits(*image, *c.set, c.text, 0, false);
    EXPECT_EQ(image->interlaced, 1);
  }
}

TEST_F(CompositionTest, TextIsCutToTenCharactersInPlace) {
  char text[] = "123456789012";
  std::unique_ptr<GRImage> image(CreateDigitGIF(style_, plain_, text, 0));
  EXPECT_STREQ(text, "1234567890");
  ExpectDigits(*image, plain_, "1234567890", 0, false);
}

TEST_F(CompositionTest, FrameSurroundsTheDigits) {
  for (int f : {1, 2, 4, 8}) {
    style_.frameWidth = f;
    std::unique_ptr<GRImage> image = Compose(extended_, "10:5A");
    ExpectDigits(*image, extended_, "10:5A", f, false);
    ExpectFrame(*image, f);
  }
}

TEST_F(CompositionTest, EmptyTextGivesTheFrameAlone) {
  style_.frameWidth = 3;
  std::unique_ptr<GRImage> image = Compose(plain_, "");
  EXPECT_EQ(image->width, 6);
  EXPECT_EQ(image->height, 6 + kCellHeight);
  ExpectFrame(*image, 3);
}

TEST_F(CompositionTest, EmptyTextWithoutFrameKeepsTheCellHeight) {
  // 0 x H, and H x 0 turned by 90 degrees; the GIF's screen and image sizes say the same.
  for (int rotate : {0, 90}) {
    style_.rotate = rotate;
    std::unique_ptr<GRImage> image = Compose(plain_, "");
    const int width = rotate == 0 ? 0 : kCellHeight;
    const int height = rotate == 0 ? kCellHeight : 0;
    EXPECT_EQ(image->width, width) << rotate;
    EXPECT_EQ(image->height, height) << rotate;
    const std::string gif = GIFBytes(*image);
    auto word = [&gif](size_t at) {
      return static_cast<unsigned char>(gif[at]) | static_cast<unsigned char>(gif[at + 1]) << 8;
    };
    EXPECT_EQ(word(6), width);
    EXPECT_EQ(word(8), height);
    const size_t descriptor = gif.find('\x2C', 13);
    ASSERT_NE(descriptor, std::string::npos);
    EXPECT_EQ(word(descriptor + 5), width);
    EXPECT_EQ(word(descriptor + 7), height);
  }
}

// A corrupt or giant digit set (cell widths of 30,000 from its width extension) is drawn
// only while the canvas fits a GIF's 16-bit sides and the pixel budget.
TEST_F(CompositionTest, CanvasBeyondTheLimitsIsNotDrawn) {
  for (int i = 0; i < kPlainDigitCells; ++i) extended_.cellWidth[i] = 30000;
  std::unique_ptr<GRImage> two = Compose(extended_, "12");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->width, 60000);
  EXPECT_EQ(Compose(extended_, "123"), nullptr);  // 90,000 pixels wide
}

TEST(CanvasFits, SidesAndPixelBudget) {
  struct Case {
    int64_t width, height;
    bool fits;
  };
  const Case cases[] = {
      {65535, 256, true},  {65536, 1, false},      {1, 65536, false},    {4096, 4096, true},
      {4096, 4097, false}, {240000, 20, false},    {0, 65535, true},     {0, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanvasFits(c.width, c.height), c.fits) << c.width << " x " << c.height;
  }
}

TEST_F(CompositionTest, NegativeFrameWidthCountsAsNone) {
  style_.frameWidth = -3;
  std::unique_ptr<GRImage> image = Compose(plain_, "42");
  ExpectDigits(*image, plain_, "42", 0, false);
  // Without a frame the set's transparent colour stays transparent.
  ASSERT_GE(image->transparentIndex, 0);
  EXPECT_EQ(SlotColor(*image, image->transparentIndex), kBackground);
}

TEST_F(CompositionTest, EachRotationTurnsTheUnrotatedImage) {
  style_.frameWidth = 2;
  std::unique_ptr<GRImage> flat = Compose(extended_, "12:5P");
  const int w = flat->width;
  const int h = flat->height;
  for (int degrees : {90, 180, 270}) {
    style_.rotate = degrees;
    std::unique_ptr<GRImage> turned = Compose(extended_, "12:5P");
    const bool swaps = degrees != 180;
    ASSERT_EQ(turned->width, swaps ? h : w) << degrees;
    ASSERT_EQ(turned->height, swaps ? w : h) << degrees;
    for (int x = 0; x < turned->width; ++x) {
      for (int y = 0; y < turned->height; ++y) {
        // 90 turns counter-clockwise, 270 clockwise.
        Rgb want = degrees == 90    ? PixelColor(*flat, w - 1 - y, x)
                   : degrees == 180 ? PixelColor(*flat, w - 1 - x, h - 1 - y)
                                    : PixelColor(*flat, y, h - 1 - x);
        ASSERT_EQ(PixelColor(*turned, x, y), want) << degrees << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(CompositionTest, NegationSparesTheTransparentSlotAndTheFrame) {
  style_.frameWidth = 4;
  style_.allowTransparent = kTransparentYes;
  std::unique_ptr<GRImage> image = Compose(plain_, "907", 1);
  ASSERT_EQ(image->transparentIndex, 0);
  EXPECT_EQ(SlotColor(*image, 0), kBackground);
  ExpectDigits(*image, plain_, "907", 4, true);
  ExpectFrame(*image, 4);
}

TEST_F(CompositionTest, CanvasTransparencyRules) {
  struct Case {
    const char* name;
    int frame;
    uint8_t allow;
    bool setIsTransparent;
    bool transparent;
  };
  const Case cases[] = {
      {"frame 0, not given", 0, kTransparentNotGiven, true, true},
      {"frame 4, not given", 4, kTransparentNotGiven, true, false},
      {"frame 4, TRANSPARENT=Y", 4, kTransparentYes, true, true},
      {"frame 0, TRANSPARENT=N", 0, kTransparentNo, true, false},
      {"set without transparency", 0, kTransparentYes, false, false},
  };
  for (const Case& c : cases) {
    style_.frameWidth = c.frame;
    style_.allowTransparent = c.allow;
    std::unique_ptr<GRImage> image = Compose(c.setIsTransparent ? plain_ : opaque_, "38");
    if (!c.transparent) {
      EXPECT_EQ(image->transparentIndex, -1) << c.name;
      continue;
    }
    // The set's transparent colour is the canvas' first slot, and the set's transparent
    // pixels land on it.
    ASSERT_EQ(image->transparentIndex, 0) << c.name;
    EXPECT_EQ(SlotColor(*image, 0), kBackground) << c.name;
    EXPECT_EQ(image->GetPixel(c.frame, c.frame + kCellHeight - 1), 0) << c.name;
  }
}

TEST_F(CompositionTest, TransparentColorChoosesTheClosestSlot) {
  // Cell 1 is (18, 9, 5): the nearest to (20, 10, 6). The choice replaces the canvas'
  // transparency.
  style_.transparentColor = {1, 20, 10, 6};
  std::unique_ptr<GRImage> image = Compose(plain_, "0123");
  ASSERT_GE(image->transparentIndex, 0);
  EXPECT_EQ(SlotColor(*image, image->transparentIndex), CellColor(1));

  // After the negation the slots hold the complements as stored values (-1 - c), so black
  // (0, 0, 0) is nearest to the slot that was black, which shows as white.
  style_.transparentColor = {1, 0, 0, 0};
  image = Compose(opaque_, "0123", 1);
  ASSERT_GE(image->transparentIndex, 0);
  EXPECT_EQ(SlotColor(*image, image->transparentIndex), (Rgb{255, 255, 255}));
  EXPECT_EQ(image->paletteRed[image->transparentIndex], -1);
}

TEST_F(CompositionTest, TimersBelongToTheComposingThread) {
  int before[2] = {}, after[2] = {};
  std::thread worker([&] {
    before[0] = FrameTimer().ElapsedMs();
    before[1] = ComposeTimer().ElapsedMs();
    Compose(plain_, "1");
    after[0] = FrameTimer().ElapsedMs();
    after[1] = ComposeTimer().ElapsedMs();
  });
  worker.join();
  // A new thread's timers never ran, whatever other threads composed before.
  EXPECT_EQ(before[0], -1);
  EXPECT_EQ(before[1], -1);
  EXPECT_GE(after[0], 0);
  EXPECT_GE(after[1], 0);
}

class MessageImageTest : public ::testing::Test {};

TEST_F(MessageImageTest, LayoutPaletteAndText) {
  const char* text = "Maximum count reached";
  std::unique_ptr<GRImage> image(CreateMessageGIF(text));
  ASSERT_EQ(image->width, 194);
  ASSERT_EQ(image->height, 42);
  EXPECT_EQ(image->transparentIndex, -1);
  EXPECT_EQ(image->interlaced, 1);
  // Frame base, light and dark shades of grey, then black and yellow.
  ASSERT_EQ(image->colorCount, 5);
  EXPECT_EQ(SlotColor(*image, 0), (Rgb{128, 128, 128}));
  EXPECT_EQ(SlotColor(*image, 1), (Rgb{192, 192, 192}));
  EXPECT_EQ(SlotColor(*image, 2), (Rgb{67, 67, 67}));
  EXPECT_EQ(SlotColor(*image, 3), (Rgb{0, 0, 0}));
  EXPECT_EQ(SlotColor(*image, 4), (Rgb{255, 255, 0}));

  GRImage frame;

  ASSERT_TRUE(frame.Allocate(194, 42).ok());
  frame.DrawFrame(8, {1, 128, 128, 128});
  GRImage glyphs;
  ASSERT_TRUE(glyphs.Allocate(194, 42).ok());
  glyphs.DrawString(BuiltinFont, 13, 13, text, 1);
  const Rgb black = {0, 0, 0};
  const Rgb yellow = {255, 255, 0};
  for (int x = 0; x < 194; ++x) {
    for (int y = 0; y < 42; ++y) {
      // The black field reaches from (8, 8) to (186, 34), corners included.
      bool field = x >= 8 && y >= 8 && x <= 186 && y <= 34;
      Rgb want = !field ? PixelColor(frame, x, y) : glyphs.GetPixel(x, y) ? yellow : black;
      ASSERT_EQ(PixelColor(*image, x, y), want) << x << "," << y;
    }
  }
}

TEST_F(MessageImageTest, WidthGrowsWithTheText) {
  for (const char* text : {"", "x", "Cannot create new counter, max reached"}) {
    std::unique_ptr<GRImage> image(CreateMessageGIF(text));
    EXPECT_EQ(image->width, 8 * static_cast<int>(std::strlen(text)) + 26) << text;
    EXPECT_EQ(image->height, 42);
  }
}

}  // namespace
