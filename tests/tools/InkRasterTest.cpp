// Tests of InkRaster's polygon fill, which the glyph masks of tallix-digits are drawn with.
#include "tools/InkRaster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The raster as rows of '#' (ink) and '.'.
std::vector<std::string> Rows(const InkRaster& raster) {
  std::vector<std::string> rows;
  for (int y = 0; y < raster.height(); ++y) {
    std::string row;
    for (int x = 0; x < raster.width(); ++x) row += raster.Ink(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

int CountInk(const InkRaster& raster) {
  int n = 0;
  for (int y = 0; y < raster.height(); ++y)
    for (int x = 0; x < raster.width(); ++x) n += raster.Ink(x, y) ? 1 : 0;
  return n;
}

TEST(InkRasterTest, BoxCoversItsCornersInclusive) {
  InkRaster raster(6, 5);
  raster.FillPolygon({{1, 1}, {4, 1}, {4, 3}, {1, 3}});
  EXPECT_EQ(Rows(raster),
            (std::vector<std::string>{"......", ".####.", ".####.", ".####.", "......"}));
}

TEST(InkRasterTest, TriangleRowsShrinkByOne) {
  InkRaster raster(12, 12);
  raster.FillPolygon({{0, 0}, {10, 0}, {0, 10}});
  EXPECT_EQ(CountInk(raster), 66);  // rows of 11, 10, ..., 1 pixels
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(raster.Ink(x, y), x + y <= 10) << x << "," << y;
}

TEST(InkRasterTest, ConcaveShapeLeavesItsGapEmpty) {
  // A U open at the top: the gap between the arms stays empty.
  InkRaster raster(10, 10);
  raster.FillPolygon({{0, 0}, {2, 0}, {2, 6}, {7, 6}, {7, 0}, {9, 0}, {9, 9}, {0, 9}});
  EXPECT_EQ(CountInk(raster), 6 * 6 + 4 * 10);
  EXPECT_FALSE(raster.Ink(4, 3));
  EXPECT_TRUE(raster.Ink(4, 6));
}

TEST(InkRasterTest, CrossingsRoundToTheNearestPixel) {
  // The slanted edge from (0, 0) to (3, 4) crosses row 1 at 0.75, row 2 at 1.5 (rounded
  // away from 0) and row 3 at 2.25.
  InkRaster raster(6, 5);
  raster.FillPolygon({{0, 0}, {3, 4}, {5, 4}, {5, 0}});
  EXPECT_EQ(Rows(raster),
            (std::vector<std::string>{"######", ".#####", "..####", "..####", "...###"}));
}

TEST(InkRasterTest, InkOutsideIsDroppedAndNoCornersDrawNothing) {
  InkRaster raster(4, 3);
  raster.FillPolygon({});
  EXPECT_EQ(CountInk(raster), 0);
  raster.FillPolygon({{-5, -5}, {2, -5}, {2, 1}, {-5, 1}});  // reaches out left and above
  EXPECT_EQ(Rows(raster), (std::vector<std::string>{"###.", "###.", "...."}));
  EXPECT_FALSE(raster.Ink(-1, 0));
  EXPECT_FALSE(raster.Ink(0, 3));
  raster.FillPolygon({{10, 10}, {20, 10}, {20, 20}});  // wholly outside
  EXPECT_EQ(CountInk(raster), 6);
}

}  // namespace
