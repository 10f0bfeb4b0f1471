// Tests of the drawing operations of GRImage and of the built-in font.
#include <gtest/gtest.h>

#include <cmath>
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
  return f.glyphBits[(code - f.firstChar) * f.charWidth * f.charHeight + r * f.charWidth + c] != 0;
}

// One glyph as 16 bytes, leftmost pixel the highest bit.
std::vector<int> GlyphRows(int code) {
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
  for (int i = 0; i < 96 * 8 * 16; ++i) ASSERT_LE(BuiltinFont.glyphBits[i], 1) << i;
}

TEST(BuiltinFont, GivenGlyphsAreExact) {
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
  for (char c : std::string("[]{}|")) {
    EXPECT_TRUE(rowHasInk(c, 0)) << c;
    EXPECT_TRUE(rowHasInk(c, 15)) << c;
  }
  for (char c : std::string("gjpqy")) EXPECT_TRUE(rowHasInk(c, 15)) << c;
}

TEST(BuiltinFont, EveryGlyphDrawsInsideItsCell) {
  for (int code = 32; code <= 127; ++code) {
    GRImage image(24, 32);
    image.DrawChar(BuiltinFont, 8, 8, code, 1);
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
  GRImage image(30, 30);
  image.DrawString(BuiltinFont, 5, 5, "AB", 1);
  EXPECT_EQ(image.GetPixel(5, 5), 0);  // row 0 of A is empty
  EXPECT_EQ(image.GetPixel(8, 6), 1);  // row 1 of A is 10: its fourth pixel
  std::set<std::pair<int, int>> expected;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 8; ++c) {
      if (Ink('A', r, c)) expected.insert({5 + c, 5 + r});
      if (Ink('B', r, c)) expected.insert({13 + c, 5 + r});
    }
  }
  EXPECT_EQ(PointsOf(image, 1), expected);
  for (const auto& [x, y] : expected) {
    EXPECT_TRUE(x >= 5 && x <= 20 && y >= 5 && y <= 20) << x << "," << y;
  }
}

TEST(GRDrawText, InkOnlyNoBackground) {
  GRImage image(10, 18);
  image.FillRectangle(0, 0, 9, 17, 3);
  image.DrawChar(BuiltinFont, 1, 1, '0', 1);
  EXPECT_EQ(CountPixels(image, 1) + CountPixels(image, 3), 180);
  EXPECT_EQ(image.GetPixel(1, 1), 3);
  EXPECT_EQ(image.GetPixel(4, 2), 1);
}

TEST(GRDrawText, GlyphsPartlyOutsideAreClippedAtEveryEdge) {
  const std::pair<int, int> origins[] = {{-3, -5}, {20, 10}, {-7, 12}, {5, -15}, {23, 0}};
  for (auto [x, y] : origins) {
    for (int colour : {1, -1, 300}) {  // stored as their low 8 bits
      GRImage drawn(24, 20);
      drawn.DrawChar(BuiltinFont, x, y, 'W', colour);
      GRImage expected(24, 20);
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
  for (const char* text : {"\xC8" "A", "\nA", "\x1F" "A", "\x7F" "A"}) {
    GRImage drawn(30, 20);
    drawn.DrawString(BuiltinFont, 2, 1, text, 1);
    GRImage expected(30, 20);
    expected.DrawChar(BuiltinFont, 10, 1, 'A', 1);
    EXPECT_EQ(PictureOf(drawn, ".#"), PictureOf(expected, ".#")) << int(text[0] & 0xFF);
  }
  GRImage image(8, 16);
  image.DrawChar(BuiltinFont, 0, 0, 31, 1);
  image.DrawChar(BuiltinFont, 0, 0, 128, 1);
  image.DrawChar(BuiltinFont, 0, 0, -1, 1);
  image.DrawString(BuiltinFont, 0, 0, nullptr, 1);
  EXPECT_EQ(CountPixels(image, 1), 0);
}

TEST(GRDrawText, UpwardTextTurnsAQuarterCounterClockwise) {
  // '-' has ink in row 7, columns 0 to 6: upward it becomes column x + 7, rows y - 6 .. y.
  GRImage image(30, 30);
  image.DrawStringUp(BuiltinFont, 10, 20, "--", 1);
  std::set<std::pair<int, int>> expected;
  for (int k = 0; k <= 6; ++k) {
    expected.insert({17, 20 - k});
    expected.insert({17, 12 - k});  // the second character 8 pixels higher
  }
  EXPECT_EQ(PointsOf(image, 1), expected);
}

// --- rectangles ---

TEST(GRDrawRectangle, FillCornersInclusiveAndClipped) {
  GRImage image(5, 4);
  image.FillRectangle(1, 1, 3, 2, 1);
  EXPECT_EQ(PictureOf(image, ".#"), (Picture{".....", ".###.", ".###.", "....."}));
  image.FillRectangle(3, 3, 2, 2, 2);  // corners the wrong way round: nothing
  image.FillRectangle(2, 0, 2, -1, 2);
  EXPECT_EQ(CountPixels(image, 2), 0);
  image.FillRectangle(0, 0, image.width, image.height, 2);
  EXPECT_EQ(CountPixels(image, 2), 20);
  image.FillRectangle(-10, -10, 0, 0, 3);
  EXPECT_EQ(image.GetPixel(0, 0), 3);
  EXPECT_EQ(CountPixels(image, 3), 1);
}

TEST(GRDrawRectangle, OutlineOnly) {
  GRImage image(8, 6);
  image.DrawRectangle(1, 1, 6, 4, 1);
  EXPECT_EQ(PictureOf(image, ".#"),
            (Picture{"........", ".######.", ".#....#.", ".#....#.", ".######.", "........"}));
}

// --- flood fills ---

TEST(GRDrawFloodFill, AreaAlreadyInTheColourIsLeftAlone) {
  GRImage image(4, 4);
  int c = image.AllocateColor(255, 0, 0);
  ASSERT_EQ(c, 0);
  image.FloodFill(1, 1, c);
  EXPECT_EQ(CountPixels(image, 0), 16);
  EXPECT_EQ(image.colorCount, 1);
}

TEST(GRDrawFloodFill, ConcaveAreaReachedByGoingDownAndBackUp) {
  // The two columns at the right are a separate area of the same old colour: they must stay.
  GRImage image;
  PaintPicture(image,
               {
                   "############",
                   "#....#...#..",
                   "#.##.#.#.#..",
                   "#.##.#.#.###",
                   "#.##...#.#..",
                   "#.######.#..",
                   "#........#..",
                   "##########..",
               },
               ".#*");
  image.FloodFill(1, 1, 2);
  EXPECT_EQ(PictureOf(image, "o#*"), (Picture{
                                         "############",
                                         "#****#***#oo",
                                         "#*##*#*#*#oo",
                                         "#*##*#*#*###",
                                         "#*##***#*#oo",
                                         "#*######*#oo",
                                         "#********#oo",
                                         "##########oo",
                                     }));
}

TEST(GRDrawFloodFill, LongWindingPathNeedsNoDeepRecursion) {
  // A serpentine one pixel wide: every row of every corridor is its own span, so a recursive
  // fill would nest about half a million calls.
  const int w = 1001;
  const int h = 1000;
  GRImage image(w, h);
  int walls = 0;
  for (int x = 1; x < w; x += 2) {
    int gap = x % 4 == 1 ? 0 : h - 1;
    for (int y = 0; y < h; ++y) {
      if (y != gap) {
        image.SetPixel(x, y, 1);
        ++walls;
      }
    }
  }
  image.FloodFill(0, 0, 2);
  EXPECT_EQ(CountPixels(image, 2), w * h - walls);
  EXPECT_EQ(CountPixels(image, 0), 0);
}

TEST(GRDrawFloodFill, ColoursThatLeaveTheAreaUnchangedStillEnd) {
  GRImage image(6, 5);
  image.FloodFill(2, 2, 256);  // stores 0 again: the old colour
  EXPECT_EQ(CountPixels(image, 0), 30);
  const int skipOnly[] = {SkipColor};
  image.SetStyle(skipOnly, 1);
  image.FloodFill(2, 2, StyledColor);
  EXPECT_EQ(CountPixels(image, 0), 30);
  image.FloodFill(6, 2, 1);  // a seed outside the image fills nothing
  image.FloodFill(-1, 0, 1);
  EXPECT_EQ(CountPixels(image, 0), 30);
}

TEST(GRDrawFloodFill, ToBorderCrossesOtherColoursUpToTheBorder) {
  GRImage image;
  const std::string legend = ".#23";
  PaintPicture(image,
               {
                   "..........",
                   ".#######..",
                   ".#..3..#..",
                   ".#.###.#..",
                   ".#..3..#..",
                   ".#######..",
                   "..........",
               },
               legend);
  image.FloodFillToBorder(-1, 0, 1, 2);  // outside: nothing
  image.FloodFillToBorder(2, 2, -1, 2);  // negative border: nothing
  EXPECT_EQ(CountPixels(image, 2), 0);
  image.FloodFillToBorder(2, 2, 1, 2);
  EXPECT_EQ(PictureOf(image, legend), (Picture{
                                          "..........",
                                          ".#######..",
                                          ".#22222#..",
                                          ".#2###2#..",
                                          ".#22222#..",
                                          ".#######..",
                                          "..........",
                                      }));
}

// --- lines, polygons, arcs ---

TEST(GRDrawLine, EndPointsAndOnePointPerStepOfTheLongerAxis) {
  struct Case {
    int x1, y1, x2, y2;
  } cases[] = {{0, 0, 10, 3}, {10, 3, 0, 0}, {2, 1, 4, 9}, {4, 9, 2, 1}, {0, 0, 5, 5},
               {7, 2, 0, 2},  {3, 3, 3, 3},  {9, 0, 0, 9}, {1, 8, 8, 6}};
  for (const Case& c : cases) {
    GRImage image(12, 12);
    image.DrawLine(c.x1, c.y1, c.x2, c.y2, 1);
    int dx = std::abs(c.x2 - c.x1);
    int dy = std::abs(c.y2 - c.y1);
    auto points = PointsOf(image, 1);
    EXPECT_EQ(static_cast<int>(points.size()), std::max(dx, dy) + 1);
    EXPECT_EQ(image.GetPixel(c.x1, c.y1), 1);
    EXPECT_EQ(image.GetPixel(c.x2, c.y2), 1);
    for (const auto& [x, y] : points) {
      // Distance along the minor axis from the ideal line is at most half a pixel.
      double ideal = dx >= dy ? c.y1 + double(c.y2 - c.y1) * (x - c.x1) / (dx ? c.x2 - c.x1 : 1)
                              : c.x1 + double(c.x2 - c.x1) * (y - c.y1) / (c.y2 - c.y1);
      double actual = dx >= dy ? y : x;
      EXPECT_LE(std::fabs(actual - ideal), 0.5) << x << "," << y;
    }
  }
}

TEST(GRDrawLine, SameLineEitherWayRound) {
  GRImage forward(12, 12);
  GRImage backward(12, 12);
  forward.DrawLine(1, 2, 11, 7, 1);
  backward.DrawLine(11, 7, 1, 2, 1);
  EXPECT_EQ(PictureOf(forward, ".#"), PictureOf(backward, ".#"));
}

TEST(GRDrawLine, DashedRunsOfFour) {
  GRImage image(20, 1);
  image.DrawDashedLine(0, 0, 19, 0, 1);
  EXPECT_EQ(PictureOf(image, ".#"), (Picture{"####....####....####"}));
  GRImage steep(1, 10);
  steep.DrawDashedLine(0, 9, 0, 0, 1);  // walked from the smaller y
  EXPECT_EQ(PictureOf(steep, ".#"), (Picture{"#", "#", "#", "#", ".", ".", ".", ".", "#", "#"}));
}

TEST(GRDrawPolygon, OutlineClosesBackToTheFirstPoint) {
  GRImage image(10, 8);
  const GRPoint triangle[] = {{1, 1}, {8, 1}, {1, 6}};
  image.DrawPolygon(triangle, 3, 1);
  GRImage lines(10, 8);
  lines.DrawLine(1, 1, 8, 1, 1);
  lines.DrawLine(8, 1, 1, 6, 1);
  lines.DrawLine(1, 6, 1, 1, 1);
  EXPECT_EQ(PictureOf(image, ".#"), PictureOf(lines, ".#"));
  image.DrawPolygon(triangle, 0, 2);
  EXPECT_EQ(CountPixels(image, 2), 0);
}

TEST(GRDrawPolygon, FilledAreas) {
  GRImage rect(12, 10);
  const GRPoint box[] = {{2, 2}, {8, 2}, {8, 6}, {2, 6}};
  rect.FillPolygon(box, 4, 1);
  GRImage filled(12, 10);
  filled.FillRectangle(2, 2, 8, 6, 1);
  EXPECT_EQ(PictureOf(rect, ".#"), PictureOf(filled, ".#"));

  GRImage triangle(12, 12);
  const GRPoint corner[] = {{0, 0}, {10, 0}, {0, 10}};
  triangle.FillPolygon(corner, 3, 1);
  EXPECT_EQ(CountPixels(triangle, 1), 66);  // rows of 11, 10, ..., 1 pixels
  for (const auto& [x, y] : PointsOf(triangle, 1)) EXPECT_LE(x + y, 10);

  // A U open at the top: the gap between the arms stays empty.
  GRImage u(10, 10);
  const GRPoint shape[] = {{0, 0}, {2, 0}, {2, 6}, {7, 6}, {7, 0}, {9, 0}, {9, 9}, {0, 9}};
  u.FillPolygon(shape, 8, 1);
  EXPECT_EQ(CountPixels(u, 1), 6 * 6 + 4 * 10);
  EXPECT_EQ(u.GetPixel(4, 3), 0);
  EXPECT_EQ(u.GetPixel(4, 6), 1);
  EXPECT_GE(u.polyCapacity, 8);
}

TEST(GRDrawArc, PointsComeFromTruncatedTables) {
  // With half-sizes of 1024 each point is (cx + cos1024[d], cy + sin1024[d]).
  struct Case {
    int degree, x, y;
  } cases[] = {{0, 1024, 0}, {1, 1023, 17}, {30, 886, 512}, {60, 512, 886}, {90, 0, 1024}};
  for (const Case& c : cases) {
    GRImage image(1025, 1025);
    image.DrawArc(0, 0, 2048, 2048, c.degree, c.degree, 1);
    EXPECT_EQ(PointsOf(image, 1), (std::set<std::pair<int, int>>{{c.x, c.y}})) << c.degree;
  }
}

TEST(GRDrawArc, CircleAndWrapAround) {
  GRImage circle(101, 101);
  circle.DrawArc(50, 50, 40, 40, 0, 360, 1);
  for (auto [x, y] : {std::pair{70, 50}, {50, 70}, {30, 50}, {50, 30}}) {
    EXPECT_EQ(circle.GetPixel(x, y), 1) << x << "," << y;
  }
  for (const auto& [x, y] : PointsOf(circle, 1)) {
    EXPECT_NEAR(std::hypot(x - 50, y - 50), 20, 1.5) << x << "," << y;
  }
  GRImage wrapped(101, 101);
  wrapped.DrawArc(50, 50, 40, 40, 350, 10, 1);
  GRImage raised(101, 101);
  raised.DrawArc(50, 50, 40, 40, 350, 370, 1);
  EXPECT_EQ(PictureOf(wrapped, ".#"), PictureOf(raised, ".#"));
  EXPECT_EQ(wrapped.GetPixel(70, 50), 1);
  EXPECT_EQ(wrapped.GetPixel(30, 50), 0);
}

// --- scaled copy ---

TEST(GRDrawCopyScaled, RepeatsColumnsAndRowsAndSkipsTransparent) {
  GRImage src;
  src.AllocateColor(255, 0, 0);
  src.AllocateColor(0, 255, 0);
  src.AllocateColor(0, 0, 255);
  src.AllocateColor(255, 255, 255);
  PaintPicture(src, {"ab", "cd"}, "abcd");

  GRImage doubled(5, 5);
  doubled.AllocateColor(0, 0, 0);
  doubled.CopyScaled(src, 0, 0, 0, 0, 4, 4, 2, 2);
  // Colours arrive as they are met, row by row: a 1, b 2, c 3, d 4.
  EXPECT_EQ(PictureOf(doubled, ".abcd"),
            (Picture{"aabb.", "aabb.", "ccdd.", "ccdd.", "....."}));

  src.SetTransparent(3);
  GRImage wider(4, 2);
  wider.AllocateColor(0, 0, 0);
  wider.CopyScaled(src, 1, 0, 0, 0, 3, 2, 2, 2);  // 1.5 columns per column: 1 then 2
  EXPECT_EQ(PictureOf(wider, ".abc"), (Picture{".abb", ".c.."}));
}

// --- special colours ---

TEST(GRDrawSpecial, DashStyleDrawsSkipsAndRepeats) {
  GRImage image(8, 1);
  const int style[] = {1, 1, SkipColor, 2};
  image.SetStyle(style, 4);
  image.DrawLine(0, 0, 7, 0, StyledColor);
  EXPECT_EQ(PictureOf(image, ".12"), (Picture{"11.211.2"}));
  image.SetStyle(nullptr, 0);
  image.SetPixel(2, 0, StyledColor);  // no style: nothing
  EXPECT_EQ(image.GetPixel(2, 0), 0);
  const int nested[] = {StyledColor};  // would recurse without end
  image.SetStyle(nested, 1);
  image.SetPixel(2, 0, StyledColor);
  EXPECT_EQ(image.GetPixel(2, 0), 0);
}

// A 3 x 3 brush: a plus in red on a transparent white ground.
class BrushTest : public testing::Test {
 protected:
  void SetUp() override {
    brush.AllocateColor(255, 255, 255);
    brush.AllocateColor(255, 0, 0);
    PaintPicture(brush, {".r.", "rrr", ".r."}, ".r");
    brush.SetTransparent(0);
    image.Allocate(9, 5);
    image.AllocateColor(0, 0, 0);
    image.SetBrush(&brush);
  }
  GRImage brush;
  GRImage image;
};

TEST_F(BrushTest, BrushIsStampedCentredWithItsColoursMapped) {
  EXPECT_EQ(image.colorCount, 3);  // white 1, red 2
  EXPECT_EQ(image.brushMap[1], 2);
  image.SetPixel(2, 2, BrushedColor);
  EXPECT_EQ(PictureOf(image, ".wr"),
            (Picture{".........", "..r......", ".rrr.....", "..r......", "........."}));
  image.SetPixel(8, 0, BrushedColor);  // partly outside
  EXPECT_EQ(image.GetPixel(8, 1), 2);
  EXPECT_EQ(image.GetPixel(7, 0), 2);
}

TEST_F(BrushTest, StyledBrushStampsWhereTheEntryIsSet) {
  const int style[] = {1, 0, SkipColor};
  image.SetStyle(style, 3);
  image.FillRectangle(1, 2, 7, 2, StyledBrushedColor);  // stamps at x 1, 4 and 7
  EXPECT_EQ(PictureOf(image, ".wr"),
            (Picture{".........", ".r..r..r.", "rrrrrrrrr", ".r..r..r.", "........."}));
}

TEST_F(BrushTest, MissingStyleOrBrushIsReported) {
  testing::internal::CaptureStdout();
  image.SetPixel(1, 1, StyledBrushedColor);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "In SetPixel:  No style set\n");
  image.SetBrush(nullptr);
  testing::internal::CaptureStdout();
  image.SetPixel(1, 1, BrushedColor);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "In BrushApply: No Brush\n");
  EXPECT_EQ(CountPixels(image, 0), 45);
}

TEST(GRDrawSpecial, TileRepeatsAcrossTheImage) {
  GRImage tile;
  tile.AllocateColor(10, 10, 10);
  tile.AllocateColor(20, 20, 20);
  PaintPicture(tile, {"ab", "ba", "bb"}, "ab");
  GRImage image(5, 4);
  image.AllocateColor(0, 0, 0);
  image.SetPixel(0, 0, TiledColor);  // no tile yet: nothing
  EXPECT_EQ(image.GetPixel(0, 0), 0);
  image.SetTile(&tile);
  image.FillRectangle(0, 0, 4, 3, TiledColor);
  EXPECT_EQ(PictureOf(image, ".ab"), (Picture{"ababa", "babab", "bbbbb", "ababa"}));

  tile.SetTransparent(1);  // transparent tile pixels leave the point alone
  image.FillRectangle(0, 0, 4, 3, 0);
  image.FillRectangle(0, 0, 4, 3, TiledColor);
  EXPECT_EQ(PictureOf(image, ".ab"), (Picture{"a.a.a", ".a.a.", ".....", "a.a.a"}));
}

TEST(GRDrawSpecial, TiledFloodFill) {
  GRImage tile;
  tile.AllocateColor(10, 10, 10);
  tile.AllocateColor(20, 20, 20);
  PaintPicture(tile, {"ab", "ba"}, "ab");
  GRImage image;
  PaintPicture(image, {"......", ".####.", ".#..#.", ".#..#.", ".####."}, ".#");
  image.AllocateColor(0, 0, 0);
  image.AllocateColor(255, 255, 255);
  image.FloodFill(2, 2, TiledColor);  // no tile: nothing
  EXPECT_EQ(CountPixels(image, 0), 18);
  image.SetTile(&tile);  // colours 2 and 3
  image.FloodFill(2, 2, TiledColor);
  EXPECT_EQ(PictureOf(image, ".#ab"),
            (Picture{"......", ".####.", ".#ab#.", ".#ba#.", ".####."}));
  tile.SetTransparent(0);  // a tile with holes cannot cover an area
  image.FloodFill(0, 0, TiledColor);
  EXPECT_EQ(CountPixels(image, 0), 14);
}

}  // namespace
