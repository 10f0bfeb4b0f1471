// Cell layout of digit pictures: equal cells without the width extension, the
// extension's widths and running lefts with it, and the capped cell count.
#include "config/DigitSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const char kIdentifier[] = "TESTDIGT";
const char kAuthCode[] = "1.0";

// A digit set whose image is width x 4 and whose cell fields hold stale values, so that a
// test also sees that every one of the 14 entries is rewritten.
class DigitSetTest : public ::testing::Test {
 protected:
  void Load(int width) {
    set_.image.Allocate(width, 4);
    for (int i = 0; i < kMaxDigitCells; ++i) {
      set_.cellLeft[i] = 777;
      set_.cellWidth[i] = 777;
    }
    set_.cellCount = 99;
  }

  // Attaches application data of the given bytes.
  void Attach(const std::vector<unsigned char>& data) {
    set_.image.SetAppExtension(kIdentifier, kAuthCode, data.data(),
                               static_cast<uint8_t>(data.size()));
  }

  // Width extension bytes: count, then the widths low byte first, zero-padded to 14.
  static std::vector<unsigned char> Extension(int count, const std::vector<int>& widths) {
    std::vector<unsigned char> data(kWidthExtensionLength, 0);
    data[0] = static_cast<unsigned char>(count);
    for (size_t i = 0; i < widths.size(); ++i) {
      data[1 + 2 * i] = static_cast<unsigned char>(widths[i] & 0xFF);
      data[2 + 2 * i] = static_cast<unsigned char>((widths[i] >> 8) & 0xFF);
    }
    return data;
  }

  void ExpectCells(int count, const std::vector<int>& lefts, const std::vector<int>& widths) {
    EXPECT_EQ(set_.cellCount, count);
    for (int i = 0; i < kMaxDigitCells; ++i) {
      int left = i < static_cast<int>(lefts.size()) ? lefts[i] : 0;
      int width = i < static_cast<int>(widths.size()) ? widths[i] : 0;
      EXPECT_EQ(set_.cellLeft[i], left) << "cell " << i;
      EXPECT_EQ(set_.cellWidth[i], width) << "cell " << i;
    }
  }

  DigitSet set_;
};

TEST_F(DigitSetTest, PlainPictureHasTenEqualCells) {
  struct Case {
    int imageWidth;
    int cellWidth;
  };
  // 105 columns: cells of 10, the last 5 columns are never used.
  for (Case c : {Case{200, 20}, Case{105, 10}, Case{9, 0}}) {
    SCOPED_TRACE(c.imageWidth);
    Load(c.imageWidth);
    std::vector<int> lefts, widths;
    for (int i = 0; i < kPlainDigitCells; ++i) {
      lefts.push_back(i * c.cellWidth);
      widths.push_back(c.cellWidth);
    }
    SetDigitCells(&set_);
    EXPECT_FALSE(HasWidthExtension(set_.image));
    ExpectCells(10, lefts, widths);
  }
}

TEST_F(DigitSetTest, ExtensionOfTwelveCellsGivesRunningLefts) {
  Load(400);
  std::vector<int> widths = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 15, 8};
  Attach(Extension(12, widths));
  SetDigitCells(&set_);
  std::vector<int> lefts = {0, 20, 41, 63, 86, 110, 135, 161, 188, 216, 245, 260};
  EXPECT_TRUE(HasWidthExtension(set_.image));
  ExpectCells(12, lefts, widths);  // cells 12 and 13 stay 0
}

TEST_F(DigitSetTest, CountAboveFourteenIsCapped) {
  Load(200);
  std::vector<int> widths(kMaxDigitCells);
  std::vector<int> lefts(kMaxDigitCells);
  for (int i = 0; i < kMaxDigitCells; ++i) {
    widths[i] = 10 + i;
    lefts[i] = i == 0 ? 0 : lefts[i - 1] + widths[i - 1];
  }
  Attach(Extension(20, widths));
  SetDigitCells(&set_);
  ExpectCells(14, lefts, widths);
}

TEST_F(DigitSetTest, WidthsAreLittleEndianAndLeftsWrapInSixteenBits) {
  Load(10);
  // 0x012C = 300 checks the byte order; 30000 + 30000 passes 32767, so the third left wraps
  // to 60300 - 65536 in the 16-bit fields.
  std::vector<int> widths = {300, 30000, 30000, 5};
  Attach(Extension(4, widths));
  SetDigitCells(&set_);
  ExpectCells(4, {0, 300, 30300, static_cast<int16_t>(60300)}, widths);
}

TEST_F(DigitSetTest, OnlyDataOfExactlyTwentyNineBytesIsTheExtension) {
  for (int length : {0, 1, 28, 30}) {
    SCOPED_TRACE(length);
    Load(50);
    std::vector<unsigned char> data(length, 3);
    if (length > 0) Attach(data);
    SetDigitCells(&set_);
    EXPECT_FALSE(HasWidthExtension(set_.image));
    ExpectCells(10, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45}, std::vector<int>(10, 5));
  }
}

TEST(PackWidthExtensionTest, PackedExtensionReadsBack) {
  int16_t widths[kMaxDigitCells] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 12, 6, 300, 18};
  unsigned char data[kWidthExtensionLength];
  PackWidthExtension(kMaxDigitCells, widths, data);
  EXPECT_EQ(data[0], 14);
  EXPECT_EQ(data[25], 0x2C);  // cell 12, low byte of 300
  EXPECT_EQ(data[26], 0x01);

  DigitSet set;
  set.image.Allocate(1, 1);
  set.image.SetAppExtension(kIdentifier, kAuthCode, data, kWidthExtensionLength);
  SetDigitCells(&set);
  int left = 0;
  for (int i = 0; i < kMaxDigitCells; ++i) {
    EXPECT_EQ(set.cellWidth[i], widths[i]);
    EXPECT_EQ(set.cellLeft[i], left);
    left += widths[i];
  }

  // Fewer cells: the rest of the widths are written as 0; a count above 14 is capped.
  PackWidthExtension(2, widths, data);
  EXPECT_EQ(data[0], 2);
  for (int i = 5; i < kWidthExtensionLength; ++i) EXPECT_EQ(data[i], 0) << i;
  PackWidthExtension(40, widths, data);
  EXPECT_EQ(data[0], kMaxDigitCells);
}

}  // namespace
