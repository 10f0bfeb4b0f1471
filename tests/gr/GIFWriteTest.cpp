// Tests of the GIF encoder: exact byte streams, the sink calls, extensions, colour-table
// sizes, sub-block lengths, the full-table clear, and round trips through our reader and PIL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gr/GIFFormat.h"
#include "gr/GRIO.h"
#include "gr/GRImage.h"
#include "gr/MemoryGRIO.h"
#include "tests/gr/GIFTestUtil.h"

namespace {

// Records every sink call: the operation ('B', 'W', 'N', 'F') and the bytes it wrote.
class RecordingGRIO : public GRIO {
 public:
  // One sink call: the operation letter and the bytes it put, so a test can check both the bytes
  // and how the writer split them into calls.
  struct Call {
    char op;
    Bytes bytes;
  };
  void PutBYTE(int b) override { calls.push_back({'B', {static_cast<uint8_t>(b)}}); }
  // Low byte first, as GIF words are stored; the cast keeps only the high byte's low 8 bits.
  void PutWORD(int w) override {
    calls.push_back({'W', {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)}});
  }
  void PutNUM(const unsigned char* data, int n) override {
    calls.push_back({'N', Bytes(data, data + n)});
  }
  void Flush() override { calls.push_back({'F', {}}); }

  // Concatenates the bytes of every call in order, which gives the whole stream the writer
  // produced; Ops gives the matching sequence of operation letters.
  Bytes All() const {
    Bytes out;
    for (const Call& c : calls) Append(out, c.bytes);
    return out;
  }
  std::string Ops() const {
    std::string ops;
    for (const Call& c : calls) ops += c.op;
    return ops;
  }
  std::vector<Call> calls;
};

// Encodes into a MemoryGRIO and returns the bytes it collected.
Bytes Write(const GRImage& image) {
  MemoryGRIO sink;
  image.WriteGIF(sink);
  return sink.Bytes();
}

// The 2-colour test image: slot 0 black, slot 1 white.
void BlackAndWhite(GRImage& image) {
  // Slot 0 is left as the image already holds it; the expected streams of these tests write it as
  // 00 00 00.
  image.colorCount = 2;
  image.paletteRed[1] = image.paletteGreen[1] = image.paletteBlue[1] = 255;
}

// Draws the palette first and then the pixels from one generator, so a seed fixes the whole image.
// Every index is below colorCount, so no masking applies. The pixel loop runs with x outer.
void FillRandom(GRImage& image, int colorBits, unsigned seed) {
  std::mt19937 rng(seed);
  image.colorCount = 1 << colorBits;
  for (int i = 0; i < image.colorCount; ++i) {
    image.paletteRed[i] = static_cast<int>(rng() % 256);
    image.paletteGreen[i] = static_cast<int>(rng() % 256);
    image.paletteBlue[i] = static_cast<int>(rng() % 256);
  }
  for (int x = 0; x < image.width; ++x)
    for (int y = 0; y < image.height; ++y)
      image.SetPixel(x, y, static_cast<int>(rng() % image.colorCount));
}

// Expected stream: GIF87a, 2x2, flags 0x80 (a global table of 2 entries), the table 000000 FFFFFF,
// the descriptor with no local flags, code size 2 and one sub-block of 2 data bytes. Bits are
// packed LSB first: 4, 0 and the low two bits of 6 give 0x84, and the top bit of 6, then 0 and 5
// at 4 bits give 0x51.
TEST(GIFWriteTest, TwoByTwoBlackImageBytesAndSinkCalls) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(2, 2).ok());
  BlackAndWhite(image);
  RecordingGRIO sink;
  image.WriteGIF(sink);
  const Bytes expected = {0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x02, 0x00, 0x02, 0x00, 0x80, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00,
                          0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x02, 0x84, 0x51, 0x00, 0x3B};
  EXPECT_EQ(sink.All(), expected);
  // Signature, screen size, flags..table, separator, four words, flags, code size, one
  // sub-block (length byte and data), Flush, terminator, trailer.
  EXPECT_EQ(sink.Ops(), "NWWBBB" + std::string(6, 'B') + "BWWWWBB" + "BNF" + "BB");
  // Four zero pixels: clear 4, 0 (adds 6 = "00"), 6 (adds 7 = "000"), 0, end 5. The width grows to
  // 4 bits once the next free code reaches 8, so only the end code is read at 4 bits.
  EXPECT_EQ(ListCodes(expected).size(), 5u);
  std::vector<std::pair<int, int>> codes;
  for (ListedCode c : ListCodes(expected)) codes.push_back({c.code, c.width});
  EXPECT_EQ(codes, (std::vector<std::pair<int, int>>{{4, 3}, {0, 3}, {6, 3}, {0, 3}, {5, 4}}));
}

// Setting a transparent index adds an 8-byte graphic control extension, so the stream is 35 + 8
// bytes and uses the 89a signature.
TEST(GIFWriteTest, TransparentIndexGivesGIF89aAndControlBlock) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(2, 2).ok());
  BlackAndWhite(image);
  image.SetTransparent(1);
  Bytes gif = Write(image);
  ASSERT_EQ(gif.size(), 43u);
  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
  // Introducer and label, block size 4, flags 0x01 (transparency on), delay 0, transparent index
  // 1, terminator; it sits between the colour table and the image separator.
  EXPECT_EQ(Bytes(gif.begin() + 19, gif.begin() + 27),
            (Bytes{0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(gif[27], 0x2C);
}

// In interlaced order the rows are 0, 8, 4, 2, 6 and then 1, 3, 5, 7, 9, so the pixels go out as
// five 0s followed by five 1s. Descriptor flags 0x40 mark the interlace, and the control block
// carries transparent index 0.
TEST(GIFWriteTest, InterlacedOneByTenBytes) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(1, 10).ok());
  BlackAndWhite(image);
  image.SetTransparent(0);
  image.SetInterlace(1);
  for (int y = 0; y < 10; ++y) image.SetPixel(0, y, y % 2);
  const Bytes expected = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x0A, 0x00, 0x80, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00,
                          0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x00,
                          0x40, 0x02, 0x04, 0x84, 0x1D, 0x99, 0x05, 0x00, 0x3B};
  Bytes gif = Write(image);
  EXPECT_EQ(gif, expected);
  std::vector<std::pair<int, int>> codes;
  for (ListedCode c : ListCodes(gif)) codes.push_back({c.code, c.width});
  // Tracing the LZW: 0 adds "00"=6, 6 adds "000"=7, 6 adds "001"=8 and the width becomes 4, 1 adds
  // "11"=9, 9 adds "111"=10, then the last string 9 and the end code.
  EXPECT_EQ(codes, (std::vector<std::pair<int, int>>{
                       {4, 3}, {0, 3}, {6, 3}, {6, 3}, {1, 4}, {9, 4}, {9, 4}, {5, 4}}));
}

TEST(GIFWriteTest, ColorBitsTable) {
  // Pairs of (colorCount, bits): the smallest b with 2^b >= colorCount, and never below 1, so 0, 1
  // and 2 colours all give 1 bit.
  const int table[][2] = {{0, 1},  {1, 1},  {2, 1},   {3, 2},   {4, 2},   {5, 3},
                          {8, 3},  {9, 4},  {16, 4},  {17, 5},  {32, 5},  {33, 6},
                          {64, 6}, {65, 7}, {128, 7}, {129, 8}, {200, 8}, {256, 8}};
  for (const auto& row : table) {
    GRImage image;
    image.colorCount = row[0];
    EXPECT_EQ(image.ColorBits(), row[1]) << row[0] << " colours";
  }
}

// The flags put bits-1 both in the size field and in the colour resolution field (for example 0x80
// | 2<<4 | 2 = 0xA2 for 8 entries), and the code size is bits, but at least 2.
TEST(GIFWriteTest, ColorTableSizeFlagsAndCodeSize) {
  struct Case {
    int colorCount;
    int tableEntries;
    int flags;
    int codeSize;
  };
  for (const Case& c : {Case{0, 2, 0x80, 2}, Case{3, 4, 0x91, 2}, Case{5, 8, 0xA2, 3},
                        Case{16, 16, 0xB3, 4}, Case{200, 256, 0xF7, 8}}) {
    GRImage image;
    ASSERT_TRUE(image.Allocate(3, 1).ok());
    image.colorCount = c.colorCount;
    for (int i = 0; i < 256; ++i) image.paletteRed[i] = i;
    Bytes gif = Write(image);
    EXPECT_EQ(gif[10], c.flags) << c.colorCount;
    // The global table takes 3 bytes per entry after the 13-byte header; the code size byte
    // follows the 10-byte descriptor.
    size_t separator = 13 + 3 * c.tableEntries;
    ASSERT_LT(separator + 10, gif.size());
    EXPECT_EQ(gif[separator], 0x2C) << c.colorCount;
    EXPECT_EQ(gif[separator + 10], c.codeSize) << c.colorCount;
    // Entries beyond colorCount are written as the palette holds them.
    EXPECT_EQ(gif[13 + 3 * (c.tableEntries - 1)], c.tableEntries - 1);
  }
}

// With neither transparency nor interlace set, an application or comment extension alone is enough
// to switch the signature to 89a.
TEST(GIFWriteTest, ApplicationAndCommentExtensions) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(2, 2).ok());
  BlackAndWhite(image);
  const unsigned char data[] = {1, 2, 3, 4, 5};
  image.SetAppExtension("DIGITSET", "v10", data, 5);
  std::string text(300, 'x');  // one sub-block takes the first 255 characters
  text[0] = 'A';
  text[254] = 'Z';
  image.comment = new char[text.size() + 1];
  std::memcpy(image.comment, text.c_str(), text.size() + 1);
  Bytes gif = Write(image);

  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
  // The 2-entry table ends at 13 + 6. The application extension comes first: 11 bytes of
  // identifier and auth code, one 5-byte data sub-block and a terminator.
  size_t at = 13 + 6;
  Bytes app = {0x21, 0xFF, 0x0B, 'D', 'I', 'G', 'I', 'T', 'S', 'E', 'T',
               'v',  '1',  '0',  5,   1,   2,   3,   4,   5,   0};
  EXPECT_EQ(Bytes(gif.begin() + at, gif.begin() + at + app.size()), app);
  at += app.size();
  // The comment extension holds exactly one 255-byte sub-block. 'A' and 'Z' mark the first and
  // last characters kept; the other 45 characters are never written.
  EXPECT_EQ(Bytes(gif.begin() + at, gif.begin() + at + 3), (Bytes{0x21, 0xFE, 255}));
  std::string written(gif.begin() + at + 3, gif.begin() + at + 3 + 255);
  EXPECT_EQ(written, text.substr(0, 255));
  EXPECT_EQ(gif[at + 3 + 255], 0);
  EXPECT_EQ(gif[at + 3 + 256], 0x2C);

  // Our reader gets them back.
  GRImage back;
  ASSERT_TRUE(ReadGIFBytes(back, gif).ok());
  EXPECT_EQ(Bytes(back.appData, back.appData + back.appDataLength), Bytes(data, data + 5));
  EXPECT_EQ(std::string(back.appIdentifier, 8), "DIGITSET");
  // The reader returns only what was written, the first 255 characters.
  EXPECT_EQ(std::string(back.comment), text.substr(0, 255));
}

// appData is non-null but its length is 0: the extension is written with its 11-byte header and
// the terminator straight after it.
TEST(GIFWriteTest, EmptyApplicationDataWritesNoDataSubBlock) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(2, 2).ok());
  BlackAndWhite(image);
  image.appData = new unsigned char[1]{0};
  image.appDataLength = 0;
  std::memcpy(image.appIdentifier, "ABCDEFGH", 8);
  std::memcpy(image.appAuthCode, "123", 3);
  Bytes gif = Write(image);
  const Bytes app = {0x21, 0xFF, 0x0B, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '1', '2', '3', 0};
  EXPECT_EQ(Bytes(gif.begin() + 19, gif.begin() + 19 + app.size()), app);
  EXPECT_EQ(gif[19 + app.size()], 0x2C);
  GRImage back;
  ASSERT_TRUE(ReadGIFBytes(back, gif).ok());
  EXPECT_EQ(std::string(back.appIdentifier, 8), "ABCDEFGH");
  // With no data sub-block, the reader leaves appData null.
  EXPECT_EQ(back.appData, nullptr);
}

TEST(GIFWriteTest, EmptyCommentWritesNoExtension) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(2, 2).ok());
  BlackAndWhite(image);
  image.comment = new char[1]{'\0'};
  Bytes gif = Write(image);
  // 35 bytes is the size of the plain 2x2 stream, so an empty string counts as no comment and does
  // not force 89a.
  EXPECT_EQ(gif.size(), 35u);
  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
}

TEST(GIFWriteTest, ImagesWithoutPixels) {
  // Width or height 0: a descriptor of that size, then only the clear and end codes (4 and 5
  // at 3 bits: one data byte 0x2C). The sizes are set by hand: Allocate keeps no such image.
  for (auto [w, h] : {std::pair{0, 5}, std::pair{4, 0}, std::pair{0, 0}}) {
    GRImage image;
    image.width = w;
    image.height = h;
    BlackAndWhite(image);
    Bytes expected = {'G', 'I', 'F', '8', '7', 'a'};
    AppendWord(expected, w);
    AppendWord(expected, h);
    Append(expected, {0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2C, 0, 0, 0, 0});
    AppendWord(expected, w);
    AppendWord(expected, h);
    // Local flags 0, code size 2, a one-byte sub-block holding 0x2C, the block terminator and the
    // trailer. The end code stays at 3 bits because after a clear the first code adds no table
    // entry.
    Append(expected, {0x00, 0x02, 0x01, 0x2C, 0x00, 0x3B});
    Bytes gif = Write(image);
    EXPECT_EQ(gif, expected);
    GRImage back;
    ASSERT_TRUE(ReadGIFBytes(back, gif).ok());
    EXPECT_EQ(back.width * back.height, 0);
    // The reader reports colorCount 0 for these images even though a 2-entry table was written.
    EXPECT_EQ(back.colorCount, 0);
  }
}

TEST(GIFWriteTest, IndicesBeyondTheTableAreMasked) {
  // colorCount 5: 3 colour bits, so 13 is written as 13 & 7 = 5; colorCount 2: 7 -> 1.
  struct Case {
    int colorCount;
    std::vector<int> pixels;
    Bytes expected;
  };
  // Case 2: colorCount 2 gives 1 bit, so 2 & 1 = 0, and 7 and 1 both become 1.
  for (const Case& c : {Case{5, {13, 4, 255}, {5, 4, 7}}, Case{2, {7, 2, 1}, {1, 0, 1}}}) {
    GRImage image;
    ASSERT_TRUE(image.Allocate(3, 1).ok());
    image.colorCount = c.colorCount;
    for (int x = 0; x < 3; ++x) image.SetPixel(x, 0, c.pixels[x]);
    GRImage back;
    ASSERT_TRUE(ReadGIFBytes(back, Write(image)).ok());
    EXPECT_EQ(PixelsOf(back), c.expected);
  }
}

TEST(GIFWriteTest, DataSubBlocksHold254Bytes) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(120, 90).ok());
  FillRandom(image, 8, 3);
  Bytes gif = Write(image);
  // The header, the 256-entry table (768 bytes), the descriptor and the code size byte lead to the
  // first sub-block length.
  size_t pos = 13 + 768 + 10 + 1;
  std::vector<int> lengths;
  for (; gif[pos] != 0; pos += gif[pos] + 1) lengths.push_back(gif[pos]);
  ASSERT_GT(lengths.size(), 3u);
  // Every sub-block but the last is 254 bytes, not the 255 the format allows; the last one holds
  // the 1 to 254 bytes that are left.
  for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 254) << i;
  EXPECT_LE(lengths.back(), 254);
  EXPECT_GT(lengths.back(), 0);
  EXPECT_EQ(pos + 2, gif.size());  // then only the terminator and the trailer
}

// 120,000 random pixels produce far more than 4096 strings at every depth tested, so the table
// fills and the writer must emit mid-stream clears.
TEST(GIFWriteTest, FullTableEmitsClearAtTwelveBitsThenNarrowCodes) {
  for (int bits : {1, 4, 8}) {
    GRImage image;
    ASSERT_TRUE(image.Allocate(400, 300).ok());
    FillRandom(image, bits, 11 + bits);
    Bytes gif = Write(image);
    std::vector<ListedCode> codes = ListCodes(gif);
    // The minimum code size is at least 2, so 1-bit images use clear code 4, like 2-bit ones.
    int k = bits < 2 ? 2 : bits;
    int clear = 1 << k;
    int clears = 0;
    // The first code (the opening clear) and the last (the end code) are skipped. Each clear in
    // between is read at full width and is followed by a literal pixel at the reset width.
    for (size_t i = 1; i + 1 < codes.size(); ++i) {
      if (codes[i].code != clear) continue;
      ++clears;
      EXPECT_EQ(codes[i].width, 12) << "bits " << bits << " code " << i;
      EXPECT_EQ(codes[i + 1].width, k + 1) << "bits " << bits << " code " << i;
      EXPECT_LT(codes[i + 1].code, clear);
    }
    EXPECT_GT(clears, 0) << "bits " << bits;
    EXPECT_EQ(codes.back().code, clear + 1);
    GRImage back;
    ASSERT_TRUE(ReadGIFBytes(back, gif).ok());
    EXPECT_EQ(PixelsOf(back), PixelsOf(image)) << "bits " << bits;
  }
}

// The seed advances for each image, so no two images in the loop share their pixels or palette.
TEST(GIFWriteTest, RoundTripsForEveryColorDepth) {
  const std::pair<int, int> sizes[] = {{1, 1}, {7, 3}, {1, 10}, {10, 10}, {33, 17}, {90, 20}};
  unsigned seed = 1;
  for (int bits = 1; bits <= 8; ++bits) {
    for (int interlaced = 0; interlaced <= 1; ++interlaced) {
      for (auto [w, h] : sizes) {
        GRImage image;
        ASSERT_TRUE(image.Allocate(w, h).ok());
        FillRandom(image, bits, seed++);
        image.SetInterlace(interlaced);
        GRImage back;
        ASSERT_TRUE(ReadGIFBytes(back, Write(image)).ok());
        SCOPED_TRACE(testing::Message()
                     << bits << " bits, " << w << "x" << h << ", interlaced " << interlaced);
        ASSERT_EQ(back.width, w);
        ASSERT_EQ(back.height, h);
        EXPECT_EQ(back.interlaced, interlaced);
        EXPECT_EQ(PixelsOf(back), PixelsOf(image));
        // The reader may report fewer colours than the table size; the slots it reports must match
        // the written palette.
        EXPECT_LE(back.colorCount, 1 << bits);
        for (int i = 0; i < back.colorCount; ++i) {
          EXPECT_EQ(back.paletteRed[i], image.paletteRed[i]);
          EXPECT_EQ(back.paletteGreen[i], image.paletteGreen[i]);
          EXPECT_EQ(back.paletteBlue[i], image.paletteBlue[i]);
        }
      }
    }
  }
}

// Pixel patterns of the reference comparison. Index 0 that is rare comes late into the
// code table, after the table has many entries, which is where a table that mistakes a
// stored string for an empty slot goes wrong.
enum class Pattern { kUniform, kRareZero, kRuns };

// The pixels run row by row (y outer), unlike FillRandom. The first draw for c happens in every
// pattern, so each pattern uses the generator in the same rhythm.
void FillPattern(GRImage& image, int colorBits, Pattern pattern, unsigned seed) {
  std::mt19937 rng(seed);
  image.colorCount = 1 << colorBits;
  const int colors = image.colorCount;
  int run = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      int c = static_cast<int>(rng() % colors);
      if (pattern == Pattern::kRareZero) {
        // About one pixel in 50 is 0; all others are drawn from 1..colors-1. The colors == 1 test
        // keeps the modulo off zero.
        c = (rng() % 50 == 0 || colors == 1) ? 0 : 1 + static_cast<int>(rng() % (colors - 1));
      } else if (pattern == Pattern::kRuns) {
        // With chance 1/5 the run switches to the fresh colour; otherwise the run colour repeats,
        // and it starts at 0.
        if (rng() % 5 == 0) run = c;
        c = run;
      }
      image.SetPixel(x, y, c);
    }
}

// Straightforward LZW fed pixel by pixel, with a std::map as the string table: the clear
// code, the codes, a clear code whenever the 4096-entry table is full, the last string and
// the end code.
class ReferenceCoder {
 public:
  // codes_ starts with the clear code, and the first free code is clear + 2, after the end code.
  explicit ReferenceCoder(int clear) : clear_(clear), next_(clear + 2), codes_{clear} {}

  // Greedy LZW: the current string is held as its code in prefix_ (a single pixel is its own
  // code), and it is extended while (prefix, pixel) is in the table.
  void Add(int pixel) {
    if (prefix_ < 0) {
      prefix_ = pixel;
      return;
    }
    auto found = table_.find({prefix_, pixel});
    if (found != table_.end()) {
      prefix_ = found->second;
      return;
    }
    // On a miss the code of the longest known string is emitted; the new string gets the next code
    // while codes below 4096 are left.
    codes_.push_back(prefix_);
    if (next_ < 4096) {
      table_[{prefix_, pixel}] = next_++;
    } else {
      table_.clear();
      next_ = clear_ + 2;
      codes_.push_back(clear_);
    }
    prefix_ = pixel;
  }
  // The code the next new string gets.
  int Next() const { return next_; }
  // Flushes the pending string and appends the end code; it expects at least one pixel to have
  // been added.
  std::vector<int> Finish() {
    codes_.push_back(prefix_);
    codes_.push_back(clear_ + 1);
    return codes_;
  }

 private:
  int clear_;
  int next_;
  int prefix_ = -1;
  // Maps (prefix code, appended pixel) to the code of that string.
  std::map<std::pair<int, int>, int> table_;
  std::vector<int> codes_;
};

// The reference codes of the image's pixels in file order.
std::vector<int> ReferenceLZW(const GRImage& image) {
  // Clear code from the colour bits, at least 2 bits, as the writer uses; pixels below colorCount
  // are unchanged by the mask.
  const int bits = image.ColorBits();
  const int clear = 1 << (bits < 2 ? 2 : bits);
  ReferenceCoder coder(clear);
  // row only counts the rows coded; GIFNextRow moves y (and pass) to the next row in file order,
  // which covers interlaced images.
  for (int row = 0, y = 0, pass = 0; row < image.height; ++row) {
    for (int x = 0; x < image.width; ++x) coder.Add(image.GetPixel(x, y) & (clear - 1));
    GIFNextRow(image.interlaced != 0, image.height, y, pass);
  }
  return coder.Finish();
}

std::vector<int> WrittenCodes(const GRImage& image) {
  std::vector<int> codes;
  for (const ListedCode& code : ListCodes(Write(image))) codes.push_back(code.code);
  return codes;
}

// Three patterns at three sizes for each depth; the 400x300 image is the one meant to fill the
// table, and the interlaced ones test the row order.
TEST(GIFWriteTest, CodesEqualAReferenceLZWForEveryDepthAndAcrossClears) {
  struct Size {
    int width, height;
    bool interlaced;
  };
  const Size sizes[] = {{90, 20, true}, {400, 300, false}, {301, 257, true}};
  unsigned seed = 100;
  for (int bits = 1; bits <= 8; ++bits) {
    long clears = 0;  // every depth must fill the table at least once
    for (Pattern pattern : {Pattern::kUniform, Pattern::kRareZero, Pattern::kRuns}) {
      for (const Size& size : sizes) {
        GRImage image;
        ASSERT_TRUE(image.Allocate(size.width, size.height).ok());
        FillPattern(image, bits, pattern, seed++);
        image.SetInterlace(size.interlaced);
        SCOPED_TRACE(testing::Message() << bits << " bits, pattern " << static_cast<int>(pattern)
                                        << ", " << size.width << "x" << size.height);
        std::vector<int> expected = ReferenceLZW(image);
        std::vector<int> codes = WrittenCodes(image);
        ASSERT_EQ(codes.size(), expected.size());
        EXPECT_EQ(codes, expected);
        // The clear is the first reference code, so this counts the clears after the opening one.
        clears += std::count(expected.begin() + 1, expected.end(), expected.front());
      }
    }
    EXPECT_GT(clears, 0) << bits << " bits";
  }
}

// The table fills inside a run of pixels that each end a string: rows of 0 and 1 fill the
// table until between 64 and 195 codes are left, then a row begins with pixels 2..15 in an
// order in which no pair of neighbours repeats, so that every one of them misses and the
// last free code is made in the middle of the run. Rows of all 16 colours follow the clear.
TEST(GIFWriteTest, TableFillsInsideARunOfMisses) {
  constexpr int kWidth = 256;
  constexpr int kClear = 16;
  // Builds a walk over colours 2..15 that takes each ordered pair, repeats included, exactly once:
  // it keeps appending the highest colour that forms a new pair with the last one, until none is
  // left.
  std::vector<int> misses = {2};
  std::set<std::pair<int, int>> pairs;
  for (bool grown = true; grown;) {
    grown = false;
    for (int c = 15; c >= 2 && !grown; --c) {
      if (pairs.insert({misses.back(), c}).second) {
        misses.push_back(c);
        grown = true;
      }
    }
  }
  // 196 ordered pairs, so 197 pixels, and every one of them ends a string because no pair repeats.
  ASSERT_EQ(misses.size(), 14u * 14u + 1u);

  std::mt19937 rng(5);
  std::vector<std::vector<int>> rows;
  ReferenceCoder coder(kClear);
  auto addRow = [&](std::vector<int> row) {
    for (int pixel : row) coder.Add(pixel);
    rows.push_back(std::move(row));
  };
  // Binary rows never put colours 2..15 in the table, so each pixel of the miss run later emits a
  // code and uses one new entry. Rows stop once 196 codes or fewer are left.
  while (coder.Next() < 4096 - 14 * 14) {
    std::vector<int> row(kWidth);
    for (int& pixel : row) pixel = static_cast<int>(rng() % 2);
    addRow(row);
  }
  // A row adds at most 256 entries; at least 64 free codes must remain, so the table fills inside
  // the run and not before it.
  ASSERT_LE(coder.Next(), 4096 - 64);  // the run starts while the table has room for it
  std::vector<int> row = misses;
  // The run is padded with 0s to a full 256-pixel row.
  row.resize(kWidth, 0);
  addRow(row);
  for (int i = 0; i < 4; ++i) {
    std::vector<int> row(kWidth);
    for (int& pixel : row) pixel = static_cast<int>(rng() % 16);
    addRow(row);
  }

  GRImage image;

  ASSERT_TRUE(image.Allocate(kWidth, static_cast<int>(rows.size())).ok());
  image.colorCount = 16;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < kWidth; ++x) image.SetPixel(x, y, rows[y][x]);
  std::vector<int> expected = coder.Finish();
  // The opening clear plus the one inside the run. The four 16-colour rows add at most 1024
  // entries after the reset, too few to fill the table again.
  ASSERT_EQ(std::count(expected.begin(), expected.end(), kClear), 2);
  EXPECT_EQ(WrittenCodes(image), expected);
}

// The independent check: PIL decodes what we write to the same pixels.
TEST(GIFWriteTest, PilDecodesOurOutput) {
  std::string python = PilPython();
  if (python.empty()) GTEST_SKIP() << "python3-pil is not installed";
  struct Case {
    int w, h, bits, interlaced, transparent;
  };
  unsigned seed = 100;
  // Each case lists width, height, colour bits, interlace and the value given to SetTransparent.
  for (const Case& c :
       {Case{2, 2, 1, 0, -1}, Case{1, 10, 1, 1, 0}, Case{37, 23, 4, 1, 3}, Case{90, 20, 4, 0, -1},
        Case{400, 300, 8, 0, 7}, Case{255, 255, 3, 1, -1}, Case{300, 200, 2, 0, -1}}) {
    GRImage image;
    ASSERT_TRUE(image.Allocate(c.w, c.h).ok());
    FillRandom(image, c.bits, seed++);
    // Long runs too, so that strings of many pixels are coded.
    for (int x = 0; x < c.w / 3; ++x)
      for (int y = 0; y < c.h; ++y) image.SetPixel(x, y, 1);
    image.SetInterlace(c.interlaced);
    // The transparency setting changes only the control block and the signature, so the pixel
    // indices PIL returns must still equal ours.
    image.SetTransparent(c.transparent);
    int w = 0, h = 0;
    Bytes pixels;
    ASSERT_TRUE(DecodeWithPil(python, Write(image), w, h, pixels)) << c.w << "x" << c.h;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    // PIL returns the indices row by row, which is the order PixelsOf uses.
    EXPECT_EQ(pixels, PixelsOf(image)) << c.w << "x" << c.h;
  }
}

}  // namespace
