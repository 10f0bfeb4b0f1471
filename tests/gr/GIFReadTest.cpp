// Tests of the GIF decoder: block structure, errors, extensions, palette trimming, interlacing,
// LZW corner cases and hostile data. Fixtures are built byte by byte with GIFTestUtil.h.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <thread>

#include "gr/GIFRead.h"
#include "gr/GRImage.h"
#include "gr/MemoryGRIO.h"
#include "tests/gr/GIFTestUtil.h"

namespace {

// A 3 x 2 image with a 4-entry global table and the pixels 0 1 2 / 3 0 1.
Bytes SmallGIF(const char* version = "89a") {
  // Builds the header with a 4-entry global table and the image with LZW minimum code size 2, then
  // closes the stream with the GIF trailer byte 0x3B.
  Bytes gif = GIFHeader(version, 3, 2, 2);
  Append(gif, GIFImage(3, 2, 0, 2, SubBlocks(PlainCodes({0, 1, 2, 3, 0, 1}, 2))));
  gif.push_back(0x3B);
  return gif;
}

// A one-row image of n pixels with a 4-entry table whose data is `codes`, then `after`
// (blocks placed between the image and the trailer).
Bytes OneRowGIF(int n, const Bytes& data, const Bytes& after = {}) {
  // The width `n` and the 2-bit sizes are fixed here, so callers that pack codes by hand must use
  // the k = 2 codes: clear 4, end 5, first new entry 6.
  Bytes gif = GIFHeader("89a", n, 1, 2);
  Append(gif, GIFImage(n, 1, 0, 2, SubBlocks(data)));
  Append(gif, after);
  gif.push_back(0x3B);
  return gif;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Every message the reader may fail with, for the hostile-input tests.
bool IsReaderError(const std::string& message) {
  static const std::set<std::string> known = {"GIFRead::Decode- Error reading file",
                                              "GIFRead::Decode- Not a GIF file",
                                              "GIFRead::Decode- Not GIF87A or GIF89A",
                                              "GIFRead::Decode- No Image in File",
                                              "GIFRead::ReadColorMap - Cannot read color map",
                                              "GIFRead::GetDataBlock - Cannot read data block",
                                              "GRImage::Allocate- Cannot allocate memory!"};
  // Messages from ReadImageData vary with the fault, so any text starting with that prefix counts;
  // `rfind(prefix, 0) == 0` is a starts-with test.
  return known.count(message) == 1 || message.rfind("GIFRead::ReadImageData-", 0) == 0;
}

// Both versions must decode alike. The palette values i, 2i, 3i are the ones the fixture header
// writes. slotFree is 0 everywhere because all four indices occur in the pixels. With no
// extensions, transparency stays -1 and comment and appData stay null.
TEST(GIFReadTest, DecodesPixelsPaletteAndFlags) {
  for (const char* version : {"87a", "89a"}) {
    GRImage image;
    ASSERT_TRUE(ReadGIFBytes(image, SmallGIF(version)).ok()) << version;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(PixelsOf(image), (Bytes{0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(image.colorCount, 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(image.paletteRed[i], i);
      EXPECT_EQ(image.paletteGreen[i], 2 * i);
      EXPECT_EQ(image.paletteBlue[i], 3 * i);
      EXPECT_EQ(image.slotFree[i], 0);
    }
    EXPECT_EQ(image.interlaced, 0);
    EXPECT_EQ(image.transparentIndex, -1);
    EXPECT_EQ(image.comment, nullptr);
    EXPECT_EQ(image.appData, nullptr);
  }
}

// One malformed input with the exact message it must fail with; a null `expected` marks the case
// that the loop rebuilds below.
struct ErrorCase {
  const char* name;
  Bytes bytes;
  const char* expected;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) Append(out, p);
  return out;
}

TEST(GIFReadTest, ErrorTexts) {
  const Bytes header = GIFHeader("89a", 3, 2, 2);
  const Bytes image = GIFImage(3, 2, 0, 2, SubBlocks(PlainCodes({0, 1, 2, 3, 0, 1}, 2)));
  const char* readError = "GIFRead::Decode- Error reading file";
  const char* blockError = "GIFRead::GetDataBlock - Cannot read data block";
  // The seven zero bytes after a six-byte signature complete the 13-byte header, so those cases
  // fail on the signature or version check rather than on a short read. "short global table" keeps
  // 18 bytes: the 13-byte header and only 5 of the 12 table bytes. "no trailer" shows that a
  // missing trailer is a plain read error, while a sub-block shorter than its length byte, or one
  // without its zero terminator, is a block error.
  const ErrorCase cases[] = {
      {"four bytes", Text("GIF8"), readError},
      {"empty file", {}, readError},
      {"version 88a", Concat({Text("GIF88a"), Bytes(7, 0), {0x3B}}),
       "GIFRead::Decode- Not GIF87A or GIF89A"},
      {"not GIF", Concat({Text("JIF89a"), Bytes(7, 0), {0x3B}}), "GIFRead::Decode- Not a GIF file"},
      {"short screen descriptor", Bytes{'G', 'I', 'F', '8', '9', 'a', 3, 0, 2}, readError},
      {"no image", Concat({header, {0x3B}}), "GIFRead::Decode- No Image in File"},
      {"short global table", Bytes(header.begin(), header.begin() + 18),
       "GIFRead::ReadColorMap - Cannot read color map"},
      {"short local table", Concat({header, {0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0x81, 1, 2, 3, 4}}),
       "GIFRead::ReadColorMap - Cannot read color map"},
      {"short image descriptor", Concat({header, {0x2C, 0, 0, 0, 0}}), readError},
      {"missing extension label", Concat({header, {0x21}}), readError},
      {"no trailer", Concat({header, image}), readError},
      {"short extension sub-block", Concat({header, {0x21, 0xFE, 5, 'a', 'b'}}), blockError},
      {"extension without terminator", Concat({header, {0x21, 0xFE, 2, 'a', 'b'}}), blockError},
      {"short data sub-block", Concat({header, {0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0, 2, 5, 0x84}}),
       blockError},
      {"data without terminator", Bytes(image.begin(), image.end() - 1), nullptr},
  };
  for (const ErrorCase& c : cases) {
    Bytes bytes = c.bytes;
    const char* expected = c.expected;
    // The header is put in front here, so the image data runs to the end of the file and the
    // missing zero terminator is what GetDataBlock fails on.
    if (expected == nullptr) {  // the image data ends where the file ends
      bytes = Concat({header, c.bytes});
      expected = blockError;
    }
    GRImage target;
    Status read = ReadGIFBytes(target, bytes);
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.message(), expected) << c.name;
  }
}

// The 256-entry global table (bits 8) is there so the only fault left is the minimum code size
// byte. Sizes 9, 11, 12 and 255 all hit the same message.
TEST(GIFReadTest, RejectsMinimumCodeSizeAboveEight) {
  for (int size : {9, 11, 12, 255}) {
    Bytes gif = GIFHeader("89a", 2, 1, 8);
    Append(gif, GIFImage(2, 1, 0, size, SubBlocks({0x00, 0x01, 0x02, 0x03})));
    gif.push_back(0x3B);
    GRImage image;
    Status read = ReadGIFBytes(image, gif);
    ASSERT_FALSE(read.ok()) << size;
    EXPECT_EQ(read.message(),
              "GIFRead::ReadImageData- LZW minimum code size above 8 not supported");
  }
  // Sizes up to 8 are accepted (8 addresses the whole 256-entry palette).
  Bytes gif = GIFHeader("89a", 2, 1, 8);
  Append(gif, GIFImage(2, 1, 0, 8, SubBlocks(PlainCodes({255, 7}, 8))));
  gif.push_back(0x3B);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, gif).ok());
  EXPECT_EQ(PixelsOf(image), (Bytes{255, 7}));
  EXPECT_EQ(image.colorCount, 256);
}

// The first read stores a comment. A second read into the same image that fails on its version
// must clear that comment and leave no pixels allocated, so no metadata from an earlier decode
// outlives a failure.
TEST(GIFReadTest, FailedSignatureLeavesMetadataClearedAndNoPixels) {
  Bytes commented = GIFHeader("89a", 3, 2, 2);
  Append(commented, GIFExtension(0xFE, {Text("old")}));
  Append(commented, GIFImage(3, 2, 0, 2, SubBlocks(PlainCodes({0, 1, 2, 3, 0, 1}, 2))));
  commented.push_back(0x3B);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, commented).ok());
  ASSERT_STREQ(image.comment, "old");
  EXPECT_EQ(ReadGIFBytes(image, Concat({Text("GIF88a"), Bytes(7, 0)})).message(),
            "GIFRead::Decode- Not GIF87A or GIF89A");
  EXPECT_EQ(image.comment, nullptr);
  EXPECT_EQ(image.pixelsAllocated, 0);
}

TEST(GIFReadTest, TransparencyBeforeOrAfterTheImage) {
  // Graphic control extension whose first byte sets the transparency bit and whose fourth byte is
  // the transparent index 5.
  const Bytes control = GIFExtension(0xF9, {{0x01, 0x00, 0x00, 5}});
  const Bytes image = GIFImage(3, 2, 0, 2, SubBlocks(PlainCodes({0, 1, 2, 3, 0, 1}, 2)));
  // The extension may come before or after the image it describes; both orders must give index 5
  // and leave the pixels intact.
  for (bool before : {true, false}) {
    Bytes gif = GIFHeader("89a", 3, 2, 2);
    Append(gif, before ? control : image);
    Append(gif, before ? image : control);
    gif.push_back(0x3B);
    GRImage target;
    ASSERT_TRUE(ReadGIFBytes(target, gif).ok());
    EXPECT_EQ(target.transparentIndex, 5) << before;
    EXPECT_EQ(PixelsOf(target), (Bytes{0, 1, 2, 3, 0, 1}));
  }
  // Without the transparency flag the index is not taken.
  Bytes gif = GIFHeader("89a", 3, 2, 2);
  // Here the low transparency bit is clear (only 0x04 is set), so index 5 must be ignored.
  Append(gif, GIFExtension(0xF9, {{0x04, 0x00, 0x00, 5}}));
  Append(gif, image);
  gif.push_back(0x3B);
  GRImage target;
  ASSERT_TRUE(ReadGIFBytes(target, gif).ok());
  EXPECT_EQ(target.transparentIndex, -1);
}

// For each label, a zero length byte right after it ends the extension. If the reader consumed
// more, the image that follows would be lost. 0x01 is the plain text label.
TEST(GIFReadTest, EmptyExtensionsEndAtTheirTerminator) {
  for (int label : {0xF9, 0xFF, 0xFE, 0x01}) {
    Bytes gif = GIFHeader("89a", 3, 2, 2);
    Append(gif, {0x21, static_cast<uint8_t>(label), 0x00});
    Append(gif, GIFImage(3, 2, 0, 2, SubBlocks(PlainCodes({0, 1, 2, 3, 0, 1}, 2))));
    gif.push_back(0x3B);
    GRImage image;
    ASSERT_TRUE(ReadGIFBytes(image, gif).ok()) << label;
    EXPECT_EQ(PixelsOf(image), (Bytes{0, 1, 2, 3, 0, 1})) << label;
    EXPECT_EQ(image.transparentIndex, -1);
    EXPECT_EQ(image.comment, nullptr);
    EXPECT_EQ(image.appData, nullptr);
  }
}

// The first sub-block of the application extension splits into the 8-byte identifier and the
// 3-byte authentication code. The second sub-block (29 bytes of values 200..228, so any shift
// shows) lands in appData. The third sub-block is dropped.
TEST(GIFReadTest, ApplicationExtensionKeepsFirstDataSubBlock) {
  Bytes data(29);
  for (int i = 0; i < 29; ++i) data[i] = static_cast<uint8_t>(200 + i);
  Bytes gif = GIFHeader("89a", 3, 2, 2);
  Append(gif, GIFExtension(0xFF, {Text("DIGITSETv10"), data, Bytes(7, 0xEE)}));
  Append(gif, GIFImage(3, 2, 0, 2, SubBlocks(PlainCodes({0, 1, 2, 3, 0, 1}, 2))));
  gif.push_back(0x3B);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, gif).ok());
  ASSERT_EQ(image.appDataLength, 29);
  ASSERT_NE(image.appData, nullptr);
  EXPECT_EQ(Bytes(image.appData, image.appData + 29), data);
  EXPECT_EQ(std::string(image.appIdentifier, 8), "DIGITSET");
  EXPECT_EQ(std::string(image.appAuthCode, 3), "v10");
  EXPECT_EQ(PixelsOf(image), (Bytes{0, 1, 2, 3, 0, 1}));  // the stream goes on after it
}

// The copy of the identifier stops at the zero byte and the rest is zero-filled, so "XXXXX" never
// appears. The same holds for the authentication code, where 'Y' after the zero is dropped.
TEST(GIFReadTest, ApplicationIdentifierStopsAtZeroByte) {
  Bytes gif = GIFHeader("89a", 3, 2, 2);
  Append(gif, GIFExtension(0xFF, {Bytes{'A', 'B', 0, 'X', 'X', 'X', 'X', 'X', 'C', 0, 'Y'}}));
  Append(gif, GIFImage(3, 2, 0, 2, SubBlocks(PlainCodes({0, 1, 2, 3, 0, 1}, 2))));
  gif.push_back(0x3B);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, gif).ok());
  EXPECT_EQ(std::string(image.appIdentifier, 8), std::string("AB\0\0\0\0\0\0", 8));
  EXPECT_EQ(std::string(image.appAuthCode, 3), std::string("C\0\0", 3));
  EXPECT_EQ(image.appData, nullptr);  // the extension had no data sub-block
  EXPECT_EQ(image.appDataLength, 0);
}

// Only the first 10-byte sub-block becomes the NUL-terminated comment; the 20-byte second one is
// skipped without disturbing the image.
TEST(GIFReadTest, CommentKeepsFirstSubBlockOnly) {
  Bytes gif = GIFHeader("89a", 3, 2, 2);
  Append(gif, GIFExtension(0xFE, {Text("first ten!"), Text("and twenty more here")}));
  Append(gif, GIFImage(3, 2, 0, 2, SubBlocks(PlainCodes({0, 1, 2, 3, 0, 1}, 2))));
  gif.push_back(0x3B);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, gif).ok());
  ASSERT_NE(image.comment, nullptr);
  EXPECT_STREQ(image.comment, "first ten!");
  EXPECT_EQ(PixelsOf(image), (Bytes{0, 1, 2, 3, 0, 1}));
}

// colorCount is the highest used index plus one. {1,1,1} gives 2 with slot 0 free, {0,0,0} gives
// 1, and {0,2,0} gives 3 with slot 1 free. Slots below the count that no pixel uses are marked
// free.
TEST(GIFReadTest, ColorCountEndsAtHighestUsedIndex) {
  struct Case {
    std::vector<int> pixels;
    int colorCount;
  };
  for (const Case& c : {Case{{1, 1, 1}, 2}, Case{{0, 0, 0}, 1}, Case{{0, 2, 0}, 3}}) {
    Bytes gif = GIFHeader("87a", 3, 1, 2);
    Append(gif, GIFImage(3, 1, 0, 2, SubBlocks(PlainCodes(c.pixels, 2))));
    gif.push_back(0x3B);
    GRImage image;
    ASSERT_TRUE(ReadGIFBytes(image, gif).ok());
    EXPECT_EQ(image.colorCount, c.colorCount);
    for (int i = 0; i < c.colorCount; ++i) {
      bool used = std::find(c.pixels.begin(), c.pixels.end(), i) != c.pixels.end();
      EXPECT_EQ(image.slotFree[i] != 0, !used) << "slot " << i;
    }
  }
}

TEST(GIFReadTest, IndicesBeyondTheColorTableAreStoredWithZeroColors) {
  // A 2-entry table (colour 1 = (1, 2, 3)) and pixels that use slots 3 and 1.
  Bytes gif = GIFHeader("87a", 2, 1, 1);
  // Minimum code size 2 allows index 3 even though the table has only two entries. colorCount
  // becomes 4 (highest index 3 plus one), and slots 2 and 3, outside the table, must come out
  // black.
  Append(gif, GIFImage(2, 1, 0, 2, SubBlocks(PlainCodes({3, 1}, 2))));
  gif.push_back(0x3B);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, gif).ok());
  EXPECT_EQ(PixelsOf(image), (Bytes{3, 1}));
  EXPECT_EQ(image.colorCount, 4);
  EXPECT_EQ(image.paletteRed[1], 1);
  EXPECT_EQ(image.paletteBlue[1], 3);
  for (int i = 2; i < 4; ++i) {
    EXPECT_EQ(image.paletteRed[i] | image.paletteGreen[i] | image.paletteBlue[i], 0);
  }

  // No colour table at all: every slot is black.
  Bytes bare = GIFHeader("87a", 2, 1, 0);
  Append(bare, GIFImage(2, 1, 0, 2, SubBlocks(PlainCodes({2, 0}, 2))));
  bare.push_back(0x3B);
  // Reuses the image from the decode above, so this also checks that the second decode resets the
  // palette. Highest index 2 gives colorCount 3.
  ASSERT_TRUE(ReadGIFBytes(image, bare).ok());
  EXPECT_EQ(PixelsOf(image), (Bytes{2, 0}));
  EXPECT_EQ(image.colorCount, 3);
  EXPECT_EQ(image.paletteRed[0] | image.paletteGreen[1] | image.paletteBlue[2], 0);
}

TEST(GIFReadTest, LocalColorTableReplacesGlobalOne) {
  Bytes gif = GIFHeader("87a", 2, 1, 1);
  // A hand-written image descriptor whose packed byte 0x80 announces a 2-entry local table,
  // followed by its six colour bytes. Entry 0 red 9 and entry 1 blue 4 can only come from this
  // table, not from the global one.
  Append(gif, {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0x80, 9, 8, 7, 6, 5, 4});
  // Because the descriptor was written by hand, the minimum code size byte is appended separately
  // before the data sub-blocks.
  gif.push_back(2);
  Append(gif, SubBlocks(PlainCodes({1, 0}, 2)));
  gif.push_back(0x3B);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, gif).ok());
  EXPECT_EQ(PixelsOf(image), (Bytes{1, 0}));
  EXPECT_EQ(image.paletteRed[0], 9);
  EXPECT_EQ(image.paletteBlue[1], 4);
}

TEST(GIFReadTest, InterlacedRowOrder) {
  struct Case {
    int height;
    std::vector<int> rowOrder;
  };
  for (const Case& c : {Case{10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}, Case{3, {0, 2, 1}}, Case{1, {0}},
                        Case{5, {0, 4, 2, 1, 3}}}) {
    // With one pixel per row, index i written as the i-th row of the file shows where that row is
    // placed. rowOrder lists the four interlace passes: rows 0 mod 8, then 4 mod 8, then 2 mod 4,
    // then the odd rows. For height 10 that gives 0 8 | 4 | 2 6 | 1 3 5 7 9.
    std::vector<int> stream;  // the i-th row in file order holds index i
    for (int i = 0; i < c.height; ++i) stream.push_back(i);
    Bytes gif = GIFHeader("87a", 1, c.height, 4);
    // Packed flag 0x40 marks the image interlaced. Minimum code size 4 (16 indices) fits row
    // numbers up to 9.
    Append(gif, GIFImage(1, c.height, 0x40, 4, SubBlocks(PlainCodes(stream, 4))));
    gif.push_back(0x3B);
    GRImage image;
    ASSERT_TRUE(ReadGIFBytes(image, gif).ok());
    EXPECT_EQ(image.interlaced, 1);
    for (int i = 0; i < c.height; ++i) {
      EXPECT_EQ(image.GetPixel(0, c.rowOrder[i]), i) << "height " << c.height << " step " << i;
    }
  }
}

TEST(GIFReadTest, SeveralLeadingClearCodesActAsOne) {
  CodePacker codes;
  // k = 2: three clear codes 4 in a row, then 1, 2 and the end code 5. Only one entry (6) gets
  // added, so every code stays 3 bits wide.
  codes.Add(4, 3).Add(4, 3).Add(4, 3).Add(1, 3).Add(2, 3).Add(5, 3);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, OneRowGIF(2, codes.Packed())).ok());
  EXPECT_EQ(PixelsOf(image), (Bytes{1, 2}));
}

TEST(GIFReadTest, CodeEqualToNextEntryRepeatsPreviousStringPlusItsFirstIndex) {
  // k = 2: 1 -> "1"; 2 -> "2" (entry 6 = "1 2"); 7 is the next entry -> "2 2" (entry 7, and
  // the width grows to 4 bits); 6 -> "1 2"; then the end code.
  CodePacker codes;
  codes.Add(4, 3).Add(1, 3).Add(2, 3).Add(7, 3).Add(6, 4).Add(5, 4);
  GRImage image;
  // Six pixels, one for each index decoded by the trace above.
  ASSERT_TRUE(ReadGIFBytes(image, OneRowGIF(6, codes.Packed())).ok());
  EXPECT_EQ(PixelsOf(image), (Bytes{1, 2, 2, 2, 1, 2}));
}

TEST(GIFReadTest, ClearCodeInsideDataRestartsTable) {
  // After entries have grown the width to 4 bits, a clear code brings it back to 3.
  CodePacker codes;
  // Trace: clear, 1, 2 (entry 6), 3 (entry 7; the next entry would be 8, so the width becomes 4).
  // The clear code is therefore read at 4 bits, after which 0, 6 and the end code 5 are read at 3
  // bits again.
  codes.Add(4, 3).Add(1, 3).Add(2, 3).Add(3, 3).Add(4, 4).Add(0, 3).Add(6, 3).Add(5, 3);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, OneRowGIF(6, codes.Packed())).ok());
  // 6 after the clear is the next entry: "0" + "0".
  EXPECT_EQ(PixelsOf(image), (Bytes{1, 2, 3, 0, 0, 0}));
}

TEST(GIFReadTest, TwoImagesGiveBlankImageOfSecondSize) {
  Bytes gif = GIFHeader("89a", 5, 4, 2);
  Append(gif, GIFImage(3, 2, 0, 2, SubBlocks(PlainCodes({0, 1, 2, 3, 0, 1}, 2))));
  // The second descriptor differs in size and content from the first. The expected result keeps
  // only its 5 x 4 size, with all pixels 0 and colorCount 0.
  Append(gif, GIFImage(5, 4, 0, 2, SubBlocks(PlainCodes(std::vector<int>(20, 3), 2))));
  gif.push_back(0x3B);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, gif).ok());
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.height, 4);
  EXPECT_EQ(PixelsOf(image), Bytes(20, 0));
  EXPECT_EQ(image.colorCount, 0);
}

TEST(GIFReadTest, EarlyEndCodeLeavesRestZeroAndSkipsToTheNextBlock) {
  // End code after two pixels; the data goes on with a sub-block that looks like blocks,
  // which must be dropped, and a comment after the image must still be found.
  Bytes data = PlainCodes({1, 2}, 2);
  Bytes gif = GIFHeader("89a", 4, 1, 2);
  // Empty data here; the sub-blocks are appended by hand below so that the data can continue past
  // the end code.
  Append(gif, GIFImage(4, 1, 0, 2, {}));  // the data sub-blocks follow by hand
  gif.push_back(static_cast<uint8_t>(data.size()));
  Append(gif, data);
  // A 6-byte data sub-block whose contents would read as a comment "no" if parsed as blocks, then
  // the zero terminator. It must be skipped as data, so only the real comment "after" is found.
  Append(gif, {6, 0x21, 0xFE, 2, 'n', 'o', 0, 0});
  Append(gif, GIFExtension(0xFE, {Text("after")}));
  gif.push_back(0x3B);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, gif).ok());
  EXPECT_EQ(PixelsOf(image), (Bytes{1, 2, 0, 0}));
  ASSERT_NE(image.comment, nullptr);
  EXPECT_STREQ(image.comment, "after");
}

// NextIndex on a raw data stream: after the end the position does not move.
class NextIndexTest : public ::testing::Test {
 protected:
  // The bytes are copied into stream_ first because fmemopen reads the buffer in place, so it must
  // live as long as file_. The ASSERT only leaves this helper; the test goes on with reader_
  // unset.
  void Open(const Bytes& bytes) {
    stream_ = bytes;
    file_ = fmemopen(stream_.data(), stream_.size(), "rb");
    ASSERT_NE(file_, nullptr);
    reader_ = std::make_unique<GIFRead>(&image_, file_);
  }
  void TearDown() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  // Three more calls after the end must each return a negative value without moving the file
  // position. The 0xAB sentinel then proves that the reader stopped exactly after the data's zero
  // terminator and no further.
  void ExpectEndIsSticky() {
    long at = std::ftell(file_);
    for (int i = 0; i < 3; ++i) EXPECT_LT(reader_->NextIndex(0, 2), 0);
    EXPECT_EQ(std::ftell(file_), at);
    EXPECT_EQ(std::fgetc(file_), 0xAB);  // the byte after the data is untouched
  }
  Bytes stream_;
  FILE* file_ = nullptr;
  GRImage image_;
  std::unique_ptr<GIFRead> reader_;
};

TEST_F(NextIndexTest, EndCodeIsReportedOnEveryLaterCall) {
  // More index codes follow the end code in the same sub-block, and another sub-block
  // follows that one: none of them is image data.
  CodePacker codes;
  // Each index follows its own clear code, so no entry grows the width and every code is 3 bits;
  // the pairs after the end code 5 must never be returned.
  for (int v : {1, 3}) codes.Add(4, 3).Add(v, 3);
  codes.Add(5, 3);
  for (int v : {2, 2, 2}) codes.Add(4, 3).Add(v, 3);
  Bytes bytes = SubBlocks(codes.Packed());
  // Inserts a second sub-block just before the zero terminator, so after the end code the reader
  // must skip a whole further sub-block to reach the terminator.
  bytes.insert(bytes.end() - 1, {2, 0x77, 0x77});
  bytes.push_back(0xAB);
  Open(bytes);
  // The call with first argument 1 comes once before the indices are read and returns 0; the later
  // calls, with 0, return the indices.
  EXPECT_EQ(reader_->NextIndex(1, 2), 0);
  EXPECT_EQ(reader_->NextIndex(0, 2), 1);
  EXPECT_EQ(reader_->NextIndex(0, 2), 3);
  EXPECT_LT(reader_->NextIndex(0, 2), 0);
  ExpectEndIsSticky();
}

TEST_F(NextIndexTest, DataEndingWithoutEndCodeIsReportedOnEveryLaterCall) {
  // Four clear-and-index pairs: exactly three bytes, no spare bits for another code.
  CodePacker codes;
  // Four pairs of 3-bit codes make 24 bits, exactly three bytes, so the data runs out with no end
  // code and no partial code left over.
  for (int v : {2, 1, 3, 1}) codes.Add(4, 3).Add(v, 3);
  Bytes bytes = SubBlocks(codes.Packed());
  bytes.push_back(0xAB);
  Open(bytes);
  reader_->NextIndex(1, 2);
  for (int v : {2, 1, 3, 1}) EXPECT_EQ(reader_->NextIndex(0, 2), v);
  EXPECT_LT(reader_->NextIndex(0, 2), 0);
  ExpectEndIsSticky();
}

TEST(GIFReadTest, LoopingChainEndsTheImage) {
  // k = 2: 1; 7 (beyond the table: "1 1", entry 6 = (1, 1)); 6 ("1 1", entry 7 = (7, 1),
  // whose prefix is itself; width 4); 7 now walks 7 -> 7 -> ... for ever.
  CodePacker codes;
  // The chain walk on the final 7 can never reach a palette index. The decoder must give up on the
  // image, keep the pixels decoded so far, and still read the comment after the image.
  codes.Add(4, 3).Add(1, 3).Add(7, 3).Add(6, 3).Add(7, 4).Add(1, 4).Add(5, 4);
  Bytes data = codes.Packed();
  Bytes gif = OneRowGIF(20, data, GIFExtension(0xFE, {Text("still read")}));
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, gif).ok());
  Bytes expected(20, 0);
  // Pixels from 1, "1 1" and "1 1" make five 1s; the remaining fifteen stay 0.
  for (int i = 0; i < 5; ++i) expected[i] = 1;
  EXPECT_EQ(PixelsOf(image), expected);
  ASSERT_NE(image.comment, nullptr);
  EXPECT_STREQ(image.comment, "still read");
}

TEST(GIFReadTest, FirstCodeThatIsNotAnIndexEndsTheImage) {
  // With k = 8 the codes are 9 bits: clear 256, end 257, first entry 258. A first code after the
  // clear that is none of the palette indices leaves all three pixels 0, and the stream must still
  // be read on to the comment.
  for (int first : {300, 257, 258}) {  // beyond the table, the end code, the first entry
    CodePacker codes;
    codes.Add(256, 9).Add(first, 9).Add(7, 9).Add(257, 9);
    Bytes gif = GIFHeader("89a", 3, 1, 8);
    Append(gif, GIFImage(3, 1, 0, 8, SubBlocks(codes.Packed())));
    Append(gif, GIFExtension(0xFE, {Text("next")}));
    gif.push_back(0x3B);
    GRImage image;
    ASSERT_TRUE(ReadGIFBytes(image, gif).ok()) << first;
    EXPECT_EQ(PixelsOf(image), Bytes(3, 0)) << first;
    EXPECT_STREQ(image.comment, "next");
  }
}

TEST(GIFReadTest, CodesBeyondTheTableDoNotBreakDecoding) {
  // k = 8: 65, then 500 and 300, far beyond the 258 entries defined so far.
  CodePacker codes;
  // Only the first two pixels are checked. The point is that 500 and 300 neither fail the read nor
  // stop the stream before the comment.
  codes.Add(256, 9).Add(65, 9).Add(500, 9).Add(300, 9).Add(66, 9).Add(257, 9);
  Bytes gif = GIFHeader("89a", 8, 1, 8);
  Append(gif, GIFImage(8, 1, 0, 8, SubBlocks(codes.Packed())));
  Append(gif, GIFExtension(0xFE, {Text("next")}));
  gif.push_back(0x3B);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, gif).ok());
  EXPECT_EQ(image.GetPixel(0, 0), 65);
  EXPECT_EQ(image.GetPixel(1, 0), 65);  // 500 is handled as the next entry: "65 65"
  EXPECT_STREQ(image.comment, "next");
}

TEST(GIFReadTest, TinySubBlocksWithTwelveBitCodes) {
  // An encoded image that reaches 12-bit codes, its data re-cut into one-byte sub-blocks:
  // a code then spans two refills of the bit reader.
  GRImage source;
  ASSERT_TRUE(source.Allocate(64, 64).ok());
  source.colorCount = 256;
  // A fixed seed keeps the image the same on every run. 4096 random indices fill the table far
  // enough to reach 12-bit codes.
  std::mt19937 rng(7);
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) source.SetPixel(x, y, static_cast<int>(rng() % 256));
  MemoryGRIO sink;
  source.WriteGIF(sink);
  const Bytes& gif = sink.Bytes();
  // The offset of the minimum code size byte: a 13-byte header, a 768-byte global table and a
  // 10-byte image descriptor. It holds only if the written file has a 256-entry global table and
  // the descriptor follows it directly.
  size_t pos = 13 + 3 * 256 + 10;
  Bytes recut(gif.begin(), gif.begin() + pos + 1);  // up to the minimum code size
  Bytes data;
  // Collects the payloads of all data sub-blocks, stepping over each length byte, until the
  // zero-length terminator.
  for (++pos; gif[pos] != 0; pos += gif[pos] + 1) {
    data.insert(data.end(), gif.begin() + pos + 1, gif.begin() + pos + 1 + gif[pos]);
  }
  // The second argument is the sub-block length, so every data byte sits in its own sub-block.
  Append(recut, SubBlocks(data, 1));
  recut.push_back(0x3B);
  GRImage image;
  ASSERT_TRUE(ReadGIFBytes(image, recut).ok());
  EXPECT_EQ(PixelsOf(image), PixelsOf(source));
}

// A GIF that uses every kind of block, for the truncation test.
Bytes RichGIF() {
  Bytes gif = GIFHeader("89a", 9, 7, 2);
  Append(gif, GIFExtension(0xF9, {{0x01, 0, 0, 3}}));
  Append(gif, GIFExtension(0xFF, {Text("DIGITSETv10"), Bytes(12, 9)}));
  Append(gif, GIFExtension(0xFE, {Text("hello")}));
  Append(gif, GIFExtension(0x01, {Bytes(12, 1)}));
  std::vector<int> pixels;
  // Index 3 on every seventh pixel, otherwise alternating 0 and 1.
  for (int i = 0; i < 63; ++i) pixels.push_back(i % 7 == 0 ? 3 : i % 2);
  // Packed flags 0xC1 mean a local table, interlacing and a size field of 1 (four entries). The
  // 5-byte sub-blocks give many cut points inside the data.
  Bytes image = GIFImage(9, 7, 0xC1, 2, SubBlocks(PlainCodes(pixels, 2), 5));
  // The 12 local table bytes go right after the 10-byte image descriptor, ahead of the minimum
  // code size byte.
  image.insert(image.begin() + 10, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});  // local table
  Append(gif, image);
  gif.push_back(0x3B);
  return gif;
}

TEST(GIFReadTest, TruncationAtEveryPositionFailsWithAKnownMessage) {
  const Bytes gif = RichGIF();
  GRImage whole;
  ASSERT_TRUE(ReadGIFBytes(whole, gif).ok());
  EXPECT_EQ(whole.transparentIndex, 3);
  EXPECT_EQ(whole.interlaced, 1);
  // Every proper prefix, from empty up to one byte short of the trailer, must be refused, and only
  // with one of the reader's own messages.
  for (size_t n = 0; n < gif.size(); ++n) {
    GRImage image;
    Status read = ReadGIFBytes(image, Bytes(gif.begin(), gif.begin() + n));
    ASSERT_FALSE(read.ok()) << "length " << n;
    EXPECT_TRUE(IsReaderError(read.message())) << "length " << n << ": " << read.message();
  }
}

TEST(GIFReadTest, RandomDataNeitherCrashesNorFailsWithForeignMessages) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 400; ++round) {
    // Rounds alternate between the two versions. The global table has between 2 and 256 entries,
    // and the later minimum code size ranges over 0..8, so unsupported sizes are never drawn.
    Bytes gif = GIFHeader(round % 2 ? "89a" : "87a", 16, 16, 1 + static_cast<int>(rng() % 8));
    // No 0x2C bytes: data that outlasts the pixels is read on as blocks, and a random image
    // descriptor there could ask for gigabytes (the fuzz target covers that case).
    auto randomByte = [&rng] {
      uint8_t b = static_cast<uint8_t>(rng());
      return b == 0x2C ? uint8_t{0x2D} : b;
    };
    Bytes data(rng() % 600);
    for (uint8_t& b : data) b = randomByte();
    int width = 1 + static_cast<int>(rng() % 40);
    int height = 1 + static_cast<int>(rng() % 40);
    int flags = (rng() % 2) ? 0x40 : 0;
    // Random width, height, interlace flag and minimum code size, with the random data cut into
    // sub-blocks of 1 to 255 bytes.
    Append(gif, GIFImage(width, height, flags, static_cast<int>(rng() % 9),
                         SubBlocks(data, 1 + rng() % 255)));
    // Up to seven random bytes between the image and the trailer, so the block parser meets junk
    // as well.
    Bytes tail(rng() % 8);
    for (uint8_t& b : tail) b = randomByte();
    Append(gif, tail);
    gif.push_back(0x3B);
    GRImage image;
    Status read = ReadGIFBytes(image, gif);
    if (!read.ok()) {
      EXPECT_TRUE(IsReaderError(read.message())) << read.message();
    } else {
      for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
          int p = image.GetPixel(x, y);
          // A pixel of 0 is allowed even when colorCount is 0, as with a blank image.
          ASSERT_TRUE(p == 0 || p < image.colorCount) << p << " " << image.colorCount;
        }
    }
  }
}

TEST(GIFReadTest, ConcurrentDecodingsDoNotInterfere) {
  // Each thread decodes its own image over and over while the others do the same; with any
  // decoder state shared between them the pixels would mix.
  constexpr int kThreads = 4;
  std::vector<Bytes> gifs;
  std::vector<Bytes> pixels;
  for (int t = 0; t < kThreads; ++t) {
    GRImage image;
    ASSERT_TRUE(image.Allocate(40 + t, 30).ok());
    image.colorCount = 256;
    std::mt19937 rng(t);
    for (int x = 0; x < image.width; ++x)
      for (int y = 0; y < image.height; ++y)
        image.SetPixel(x, y, static_cast<int>(rng() % (4 << t)));
    MemoryGRIO sink;
    image.WriteGIF(sink);
    gifs.push_back(sink.Bytes());
    pixels.push_back(PixelsOf(image));
  }
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value. Each thread writes only its own mismatches slot, so the counters
    // themselves are never shared.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        GRImage image;
        if (!ReadGIFBytes(image, gifs[t]).ok() || PixelsOf(image) != pixels[t]) {
          ++mismatches[t];
        }
      }
    });
  }
  // All threads are joined before mismatches is read.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
