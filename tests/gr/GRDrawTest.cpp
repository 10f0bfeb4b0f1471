// Tests of the text and rectangle drawing of GRImage and of the built-in font.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PictureUtil.h"
#include "gr/GRFont.h"
#include "gr/GRImage.h"

namespace {

// Ink of glyph `code` of the built-in font at row r, column c.
bool Ink(int code, int r, int c) {
  const GRFont& f = BuiltinFont;
  // Glyphs are stored one byte per pixel, one glyph after another, with rows left to right inside
  // each glyph. For example, 'A' (65) at row 1, column 3 is byte (65 − 32) × 128 + 1 × 8 + 3 =
  // 4235.
  return f.glyphBits[(code - f.firstChar) * f.charWidth * f.charHeight + r * f.charWidth + c] != 0;
}

// One glyph as 16 bytes, leftmost pixel the highest bit.
std::vector<int> GlyphRows(int code) {
  // Each row is built by shifting left once per column, so column 0 ends up in bit 7. For example,
  // a row of 0x10 has ink only in column 3.
  std::vector<int> rows;
  for (int r = 0; r < 16; ++r) {
    int bits = 0;
    for (int c = 0; c < 8; ++c) bits = bits << 1 | (Ink(code, r, c) ? 1 : 0);
    rows.push_back(bits);
  }
  return rows;
}

// Points holding index c.
std::set<std::pair<int, int>> PointsOf(const GRImage& image, int c) {
  // The pixels are collected into a set so that two images can be compared whatever the scan
  // order.
  std::set<std::pair<int, int>> points;
  for (int x = 0; x < image.width; ++x) {
    for (int y = 0; y < image.height; ++y) {
      if (image.GetPixel(x, y) == c) points.insert({x, y});
    }
  }
  return points;
}

// --- the built-in font ---

TEST(BuiltinFont, Metrics) {
  EXPECT_EQ(BuiltinFont.charCount, 96);
  EXPECT_EQ(BuiltinFont.firstChar, 32);
  EXPECT_EQ(BuiltinFont.charWidth, 8);
  EXPECT_EQ(BuiltinFont.charHeight, 16);
  // No glyph byte may be above 1, so each byte stands for a single pixel of ink.
  for (int i = 0; i < 96 * 8 * 16; ++i) ASSERT_LE(BuiltinFont.glyphBits[i], 1) << i;
}

TEST(BuiltinFont, GivenGlyphsAreExact) {
  // The space (32) and code 127 are both blank cells.
  const std::vector<int> empty(16, 0);
  EXPECT_EQ(GlyphRows(' '), empty);
  EXPECT_EQ(GlyphRows(127), empty);
  EXPECT_EQ(GlyphRows('0'), (std::vector<int>{0x00, 0x18, 0x24, 0x24, 0x42, 0x42, 0x42, 0x42,
                                              0x42, 0x42, 0x42, 0x42, 0x24, 0x24, 0x18, 0x00}));
  EXPECT_EQ(GlyphRows('A'), (std::vector<int>{0x00, 0x10, 0x28, 0x28, 0x28, 0x44, 0x44, 0x44,
                                              0x44, 0x7C, 0x82, 0x82, 0x82, 0xC6, 0x00, 0x00}));
  EXPECT_EQ(GlyphRows(':'), (std::vector<int>{0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0x38, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x38, 0x38, 0x00, 0x00}));
  EXPECT_EQ(GlyphRows('-'), (std::vector<int>{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(BuiltinFont, EveryVisibleGlyphHasInkAndDiffersFromTheOthers) {
  std::set<std::vector<int>> seen;
  // The set's insert returns false for a row pattern already seen, so any two visible codes with
  // the same glyph are reported.
  for (int code = 33; code <= 126; ++code) {
    std::vector<int> rows = GlyphRows(code);
    EXPECT_NE(rows, std::vector<int>(16, 0)) << "code " << code;
    EXPECT_TRUE(seen.insert(rows).second) << "code " << code << " repeats a glyph";
  }
}

TEST(BuiltinFont, TallMarksAndDescendersUseTheWholeCell) {
  auto rowHasInk = [](int code, int r) {
    for (int c = 0; c < 8; ++c) {
      if (Ink(code, r, c)) return true;
    }
    return false;
  };
  // Rows 0 and 15 are the first and last rows of the 16-row cell.
  for (char c : std::string("[]{}|")) {
    EXPECT_TRUE(rowHasInk(c, 0)) << c;
    EXPECT_TRUE(rowHasInk(c, 15)) << c;
  }
  for (char c : std::string("gjpqy")) EXPECT_TRUE(rowHasInk(c, 15)) << c;
}

TEST(BuiltinFont, EveryGlyphDrawsInsideItsCell) {
  for (int code = 32; code <= 127; ++code) {
    GRImage image;
    // The cell at (8, 8) has 8 spare pixels on every side. Any ink drawn outside the cell
    // therefore still lands in the image and raises the count checked below.
    ASSERT_TRUE(image.Allocate(24, 32).ok());
    const char text[] = {static_cast<char>(code), '\0'};
    image.DrawString(BuiltinFont, 8, 8, text, 1);
    int ink = 0;
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 8; ++c) {
        ink += Ink(code, r, c) ? 1 : 0;
        ASSERT_EQ(image.GetPixel(8 + c, 8 + r), Ink(code, r, c) ? 1 : 0) << code;
      }
    }
    EXPECT_EQ(CountPixels(image, 1), ink) << "code " << code << " drew outside its cell";
  }
}

// --- text ---

TEST(GRDrawText, StringABAtFiveFive) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(30, 30).ok());
  image.DrawString(BuiltinFont, 5, 5, "AB", 1);
  EXPECT_EQ(image.GetPixel(5, 5), 0);  // row 0 of A is empty
  EXPECT_EQ(image.GetPixel(8, 6), 1);  // row 1 of A is 10: its fourth pixel
  std::set<std::pair<int, int>> expected;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 8; ++c) {
      if (Ink('A', r, c)) expected.insert({5 + c, 5 + r});
      // The second glyph starts 8 pixels to the right (5 + charWidth), because each character
      // advances by one cell.
      if (Ink('B', r, c)) expected.insert({13 + c, 5 + r});
    }
  }
  EXPECT_EQ(PointsOf(image, 1), expected);
  for (const auto& [x, y] : expected) {
    // Both glyphs together fit the 16 × 16 box from 5 to 20.
    EXPECT_TRUE(x >= 5 && x <= 20 && y >= 5 && y <= 20) << x << "," << y;
  }
}

TEST(GRDrawText, InkOnlyNoBackground) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(10, 18).ok());
  // The whole 10 × 18 image is first filled with 3. Any background DrawString wrote would show up
  // as a third index, so the sum of 180 = 10 × 18 shows only ink was drawn.
  image.FillRectangle(0, 0, 9, 17, 3);
  image.DrawString(BuiltinFont, 1, 1, "0", 1);
  EXPECT_EQ(CountPixels(image, 1) + CountPixels(image, 3), 180);
  EXPECT_EQ(image.GetPixel(1, 1), 3);
  EXPECT_EQ(image.GetPixel(4, 2), 1);
}

TEST(GRDrawText, GlyphsPartlyOutsideAreClippedAtEveryEdge) {
  // Each origin pushes the 8 × 16 cell past at least one edge. For example, (23, 0) leaves one
  // column inside, and (5, −15) leaves one row.
  const std::pair<int, int> origins[] = {{-3, -5}, {20, 10}, {-7, 12}, {5, -15}, {23, 0}};
  for (auto [x, y] : origins) {
    for (int colour : {1, -1, 300}) {  // stored as their low 8 bits
      GRImage drawn;
      ASSERT_TRUE(drawn.Allocate(24, 20).ok());
      drawn.DrawString(BuiltinFont, x, y, "W", colour);
      GRImage expected;
      ASSERT_TRUE(expected.Allocate(24, 20).ok());
      for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c)
          if (Ink('W', r, c)) expected.SetPixel(x + c, y + r, colour);
      for (int px = 0; px < 24; ++px)
        for (int py = 0; py < 20; ++py)
          ASSERT_EQ(drawn.GetPixel(px, py), expected.GetPixel(px, py))
              << "origin " << x << "," << y << " colour " << colour << " at " << px << "," << py;
    }
  }
}

TEST(GRDrawText, CodesOutsideTheFontDrawNothingButAdvance) {
  // The literal is split after "\xC8" because a hex escape takes every hex digit that follows it,
  // so "\xC8A" would be a single byte. Each text puts one byte that draws no ink before 'A'.
  for (const char* text : {"\xC8" "A", "\nA", "\x1F" "A", "\x7F" "A"}) {
    GRImage drawn;
    ASSERT_TRUE(drawn.Allocate(30, 20).ok());
    drawn.DrawString(BuiltinFont, 2, 1, text, 1);
    GRImage expected;
    ASSERT_TRUE(expected.Allocate(30, 20).ok());
    // The expected 'A' is drawn at x 10 = 2 + 8, showing that the leading byte still advanced one
    // cell.
    expected.DrawString(BuiltinFont, 10, 1, "A", 1);
    EXPECT_EQ(PictureOf(drawn, ".#"), PictureOf(expected, ".#")) << int(text[0] & 0xFF);
  }
  GRImage image;
  ASSERT_TRUE(image.Allocate(8, 16).ok());
  for (const char* text : {"\x1F", "\x80", "\xFF"}) image.DrawString(BuiltinFont, 0, 0, text, 1);
  // A null string draws nothing.
  image.DrawString(BuiltinFont, 0, 0, nullptr, 1);
  EXPECT_EQ(CountPixels(image, 1), 0);
}

// --- rectangles ---

TEST(GRDrawRectangle, FillCornersInclusiveAndClipped) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(5, 4).ok());
  // Both corners are inclusive: (1, 1) to (3, 2) fills 3 × 2 pixels.
  image.FillRectangle(1, 1, 3, 2, 1);
  EXPECT_EQ(PictureOf(image, ".#"), (Picture{".....", ".###.", ".###.", "....."}));
  image.FillRectangle(3, 3, 2, 2, 2);  // corners the wrong way round: nothing
  // Here y2 is below y1, so nothing is filled.
  image.FillRectangle(2, 0, 2, -1, 2);
  EXPECT_EQ(CountPixels(image, 2), 0);
  // The far corner lies one past each edge and is clipped, which leaves all 5 × 4 = 20 pixels
  // filled.
  image.FillRectangle(0, 0, image.width, image.height, 2);
  EXPECT_EQ(CountPixels(image, 2), 20);
  // Of the rectangle from (−10, −10) to (0, 0), only pixel (0, 0) lies inside the image.
  image.FillRectangle(-10, -10, 0, 0, 3);
  EXPECT_EQ(image.GetPixel(0, 0), 3);
  EXPECT_EQ(CountPixels(image, 3), 1);
}

}  // namespace
