// The GIF encoder: GRImage::WriteGIF writes a single-image GIF with a global colour table,
// the optional transparency, application and comment extensions, and LZW data of up to
// 12-bit codes packed into sub-blocks of at most 254 bytes.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "gr/GIFFormat.h"
#include "gr/GRIO.h"
#include "gr/GRImage.h"

namespace {

constexpr int kPacketLimit = 254;   // bytes per data sub-block written
constexpr int kCommentLimit = 255;  // comment characters written (one sub-block)
constexpr unsigned char kGIF87a[kGIFSignatureSize] = {'G', 'I', 'F', '8', '7', 'a'};
constexpr unsigned char kGIF89a[kGIFSignatureSize] = {'G', 'I', 'F', '8', '9', 'a'};

// Palettes of up to 2^kDirectMaxBits colours (every digit set's) use a code table indexed
// directly by prefix code and pixel; larger ones use a hash table.
constexpr int kDirectMaxBits = 4;
constexpr int kHashBits = 13;  // 8192 slots for at most 4096 codes: probe runs stay short
constexpr int kHashSlots = 1 << kHashBits;
// Sub-blocks the code writer collects before it writes them.
constexpr int kBufferedPackets = 16;
constexpr int kDataFull = kPacketLimit * kBufferedPackets;
// Room for the full buffer, the 2 bytes the last code may complete and an 8-byte store.
constexpr int kDataSize = kDataFull + 16;

// One thread's LZW work space, kept from one WriteGIF to the next so that encoding an image
// neither allocates nor clears whole tables. About 200 KB, on the heap.
struct LZWSpace {
  // child[(prefix << kDirectMaxBits) | pixel] is the code of the string `prefix` + `pixel`, 0 when
  // there is none (no string code is 0: they start at clear code + 2). A code's row is
  // cleared when the code is made, the rows of the single pixels at every table reset.
  uint16_t child[kGIFCodeLimit << kDirectMaxBits];
  // Hash table of (prefix << 8 | pixel) + 1 keys (0 = empty slot) and their codes; the
  // slots in use are listed so that a reset clears only those.
  uint32_t hashKey[kHashSlots];
  uint16_t hashCode[kHashSlots];
  uint16_t usedSlot[kGIFCodeLimit];
  int usedCount = 0;
  std::vector<uint8_t> row;  // the pixels of one row, masked to the colour table
  unsigned char data[kDataSize];  // packed codes not yet written
};

// The thread's work space, made on first use. Throws kAllocateError when it cannot be had.
LZWSpace& ThreadSpace() {
  thread_local std::unique_ptr<LZWSpace> space;
  if (!space) {
    space.reset(new (std::nothrow) LZWSpace);
    if (!space) throw kAllocateError;
    std::memset(space->hashKey, 0, sizeof space->hashKey);
  }
  return *space;
}

// Code table for small palettes: a lookup is one load. Every row has 2^kDirectMaxBits
// entries, whatever the palette. A string is known by its node, its code shifted to the
// start of its row, and the table holds nodes: the next lookup's index is then the node or
// the pixel, which keeps the chain from one pixel's lookup to the next short. (A node fits
// 16 bits: codes stay below 2^12.)
class DirectTable {
 public:
  DirectTable(LZWSpace& space, int clearCode) : child_(space.child), clearCode_(clearCode) {}

  void Reset() { std::memset(child_, 0, sizeof(uint16_t) * (clearCode_ << kDirectMaxBits)); }
  static int Node(int code) { return code << kDirectMaxBits; }
  static int Code(int node) { return node >> kDirectMaxBits; }
  // The node of the string `node` + pixel, or 0 (no string's node is 0).
  int Find(int node, int pixel) const { return child_[node | pixel]; }
  // Enters `code` for node + pixel (just looked up and not found).
  void Add(int node, int pixel, int code) {
    child_[node | pixel] = static_cast<uint16_t>(Node(code));
    std::memset(child_ + Node(code), 0, sizeof(uint16_t) << kDirectMaxBits);
  }

 private:
  uint16_t* child_;
  int clearCode_;
};

// Code table for large palettes: open addressing with linear probing.
class HashTable {
 public:
  explicit HashTable(LZWSpace& space) : s_(space) {}

  // A string's node is its code.
  static int Node(int code) { return code; }
  static int Code(int node) { return node; }

  void Reset() {
    for (int i = 0; i < s_.usedCount; ++i) s_.hashKey[s_.usedSlot[i]] = 0;
    s_.usedCount = 0;
  }
  // The code of prefix + pixel, or 0; remembers the empty slot where a miss ended.
  int Find(int prefix, int pixel) {
    uint32_t key = (static_cast<uint32_t>(prefix) << 8 | static_cast<uint32_t>(pixel)) + 1;
    uint32_t slot = (key * 0x9E3779B1u) >> (32 - kHashBits);
    while (s_.hashKey[slot] != 0) {
      if (s_.hashKey[slot] == key) return s_.hashCode[slot];
      slot = (slot + 1) & (kHashSlots - 1);
    }
    missKey_ = key;
    missSlot_ = slot;
    return 0;
  }
  // Enters `code` for the string of the last Find, which missed.
  void Add(int, int, int code) {
    s_.hashKey[missSlot_] = missKey_;
    s_.hashCode[missSlot_] = static_cast<uint16_t>(code);
    s_.usedSlot[s_.usedCount++] = static_cast<uint16_t>(missSlot_);
  }

 private:
  LZWSpace& s_;
  uint32_t missKey_ = 0;
  uint32_t missSlot_ = 0;
};

// Writes the whole sub-blocks of the `length` bytes at `data`, and with `all` the last short
// one too; a short rest moves to the start of `data`. Returns the bytes left there.
int WritePackets(GRIO& sink, unsigned char* data, int length, bool all) {
  int at = 0;
  while (length - at >= kPacketLimit || (all && length > at)) {
    const int count = length - at < kPacketLimit ? length - at : kPacketLimit;
    sink.PutBYTE(count);
    sink.PutNUM(data + at, count);
    at += count;
  }
  std::memmove(data, data + at, static_cast<size_t>(length - at));
  return length - at;
}

// Stores the 8 bytes of `bits`, lowest first, at `to`.
inline void StoreBits(unsigned char* to, uint64_t bits) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, &bits, sizeof bits);
  } else {
    for (int i = 0; i < 8; ++i) to[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

// Packs codes least significant bit first into data sub-blocks of kPacketLimit bytes, and
// follows the code width: it grows once a code has been written while the next code to be
// made no longer fits, and returns to the initial width after a clear code.
//
// The packed bytes collect in the kDataSize-byte buffer `data` and are cut into sub-blocks
// when it fills and at the end. Emit stores the whole 64-bit bit buffer at the end of the
// data and advances by the bytes completed, so packing a code takes no branch on how many
// bytes it completes (with a new count in every image those branches are unpredictable).
// A writer lives in the compressing function and its address is never taken, so that its
// fields stay in registers.
class CodeWriter {
 public:
  CodeWriter(GRIO& sink, unsigned char* data, int minCodeSize)
      : sink_(&sink),
        data_(data),
        initialWidth_(minCodeSize + 1),
        width_(initialWidth_),
        maxCode_((1 << width_) - 1),
        clearCode(1 << minCodeSize),
        endCode(clearCode + 1),
        nextCode(clearCode + 2) {}

  // Writes one code at the current width.
  void Emit(int code) {
    bits_ |= static_cast<uint64_t>(code) << bitCount_;
    bitCount_ += width_;  // at most 7 + 12 bits pending
    StoreBits(data_ + length_, bits_);
    length_ += bitCount_ >> 3;
    bits_ >>= bitCount_ & ~7;
    bitCount_ &= 7;
    if (length_ >= kDataFull) length_ = WritePackets(*sink_, data_, length_, false);
    if (clearPending) {
      width_ = initialWidth_;
      maxCode_ = (1 << width_) - 1;
      clearPending = false;
    } else if (nextCode > maxCode_) {
      ++width_;
      maxCode_ = (width_ == kGIFMaxCodeBits) ? kGIFCodeLimit : (1 << width_) - 1;
    }
  }

  // Writes the end code and every pending bit, and hands the data to the sink.
  void End() {
    Emit(endCode);
    if (bitCount_ > 0) data_[length_++] = static_cast<unsigned char>(bits_);
    bits_ = 0;
    bitCount_ = 0;
    length_ = WritePackets(*sink_, data_, length_, true);
    sink_->Flush();
  }

 private:
  GRIO* sink_;
  unsigned char* data_;
  int initialWidth_;
  int width_;
  int maxCode_;
  uint64_t bits_ = 0;
  int bitCount_ = 0;
  int length_ = 0;  // bytes in data_

 public:
  int clearCode;
  int endCode;
  int nextCode;               // the code the next new string gets
  bool clearPending = false;  // a clear code is being written: the width resets after it
};

// Copies row y of the image into `row`, each index masked to the colour table's range (an
// index at or above 2^colorBits would collide with the clear and end codes). An image
// without pixel storage reads as all index 0, like GetPixel outside the image.
void GatherRow(const GRImage& image, int y, int mask, uint8_t* row) {
  if (!image.pixelsAllocated) {
    std::memset(row, 0, static_cast<size_t>(image.width));
    return;
  }
  unsigned char* const* columns = image.pixelColumns;
  for (int x = 0; x < image.width; ++x) row[x] = columns[x][y] & mask;
}

// LZW-compresses every pixel, in file order (plain or interlaced rows), from the first clear
// code to the end code. The codes depend only on the pixels, not on how the table is kept.
template <class Table>
void Compress(const GRImage& image, int colorBits, Table& table, GRIO& sink, LZWSpace& space) {
  const int minCodeSize = colorBits < 2 ? 2 : colorBits;
  CodeWriter out(sink, space.data, minCodeSize);
  std::vector<uint8_t>& row = space.row;
  table.Reset();
  out.Emit(out.clearCode);
  const int width = image.width;
  const int height = image.height;
  if (width <= 0 || height <= 0) {  // an image without pixels: clear code and end code only
    out.End();
    return;
  }
  row.resize(static_cast<size_t>(width));
  const int mask = (1 << colorBits) - 1;
  const bool interlaced = image.interlaced != 0;
  int prefix = -1;  // the node of the string read so far; -1 before the first pixel
  int y = 0;
  int pass = 0;
  for (int rows = 0; rows < height; ++rows) {
    GatherRow(image, y, mask, row.data());
    GIFNextRow(interlaced, height, y, pass);
    const uint8_t* pixels = row.data();
    int x = 0;
    if (prefix < 0) prefix = table.Node(pixels[x++]);
    for (; x < width; ++x) {
      const int pixel = pixels[x];
      const int node = table.Find(prefix, pixel);
      if (node != 0) {
        prefix = node;
        continue;
      }
      out.Emit(table.Code(prefix));
      if (out.nextCode < kGIFCodeLimit) {
        table.Add(prefix, pixel, out.nextCode++);
      } else {  // the table is full: start again with an empty one
        table.Reset();
        out.nextCode = out.clearCode + 2;
        out.clearPending = true;
        out.Emit(out.clearCode);
      }
      prefix = table.Node(pixel);
    }
  }
  out.Emit(table.Code(prefix));
  out.End();
}

bool HasComment(const GRImage& image) {
  return image.comment != nullptr && image.comment[0] != '\0';
}

void WriteScreen(const GRImage& image, GRIO& sink, int colorBits) {
  bool extended = image.transparentIndex >= 0 || image.appData != nullptr || HasComment(image);
  sink.PutNUM(extended ? kGIF89a : kGIF87a, kGIFSignatureSize);
  sink.PutWORD(image.width);
  sink.PutWORD(image.height);
  sink.PutBYTE(kGIFColorTableFlag | ((colorBits - 1) << 4) | (colorBits - 1));
  sink.PutBYTE(0);  // background colour
  sink.PutBYTE(0);  // aspect ratio
  for (int i = 0; i < (1 << colorBits); ++i) {
    sink.PutBYTE(image.paletteRed[i] & 0xFF);
    sink.PutBYTE(image.paletteGreen[i] & 0xFF);
    sink.PutBYTE(image.paletteBlue[i] & 0xFF);
  }
}

void WriteGraphicControl(const GRImage& image, GRIO& sink) {
  sink.PutBYTE(kGIFExtensionIntroducer);
  sink.PutBYTE(kGIFGraphicControlLabel);
  sink.PutBYTE(kGIFGraphicControlSize);
  sink.PutBYTE(kGIFTransparentFlag);  // disposal 0, no user input
  sink.PutBYTE(0);                    // delay, two bytes
  sink.PutBYTE(0);
  sink.PutBYTE(image.transparentIndex & 0xFF);
  sink.PutBYTE(0);  // terminator
}

void WriteApplication(const GRImage& image, GRIO& sink) {
  sink.PutBYTE(kGIFExtensionIntroducer);
  sink.PutBYTE(kGIFApplicationLabel);
  sink.PutBYTE(kGIFAppHeaderSize);
  sink.PutNUM(reinterpret_cast<const unsigned char*>(image.appIdentifier),
              sizeof(image.appIdentifier));
  sink.PutNUM(reinterpret_cast<const unsigned char*>(image.appAuthCode), sizeof(image.appAuthCode));
  // An empty data sub-block would itself end the extension, and the terminator after it
  // would be a stray byte; so the data sub-block is written only when there is data.
  if (image.appDataLength > 0) {
    sink.PutBYTE(image.appDataLength);
    sink.PutNUM(image.appData, image.appDataLength);
  }
  sink.PutBYTE(0);
}

void WriteComment(const GRImage& image, GRIO& sink) {
  int length = static_cast<int>(std::strlen(image.comment));
  if (length > kCommentLimit) length = kCommentLimit;
  sink.PutBYTE(kGIFExtensionIntroducer);
  sink.PutBYTE(kGIFCommentLabel);
  sink.PutBYTE(length);
  sink.PutNUM(reinterpret_cast<const unsigned char*>(image.comment), length);
  sink.PutBYTE(0);
  std::printf("Comment length = %d\n", length);
  std::printf("Comment = [%s]\n", image.comment);
}

void WriteImageDescriptor(const GRImage& image, GRIO& sink) {
  sink.PutBYTE(kGIFImageSeparator);
  sink.PutWORD(0);  // left
  sink.PutWORD(0);  // top
  sink.PutWORD(image.width);
  sink.PutWORD(image.height);
  sink.PutBYTE(image.interlaced != 0 ? kGIFInterlaceFlag : 0);
}

}  // namespace

int GRImage::ColorBits() const {
  int bits = 1;
  while (bits < 8 && (1 << bits) < colorCount) ++bits;
  return bits;
}

void GRImage::WriteGIF(GRIO& sink) const {
  LZWSpace& space = ThreadSpace();
  const int colorBits = ColorBits();
  const int minCodeSize = colorBits < 2 ? 2 : colorBits;

  WriteScreen(*this, sink, colorBits);
  if (transparentIndex >= 0) WriteGraphicControl(*this, sink);
  if (appData != nullptr) WriteApplication(*this, sink);
  if (HasComment(*this)) WriteComment(*this, sink);
  WriteImageDescriptor(*this, sink);
  sink.PutBYTE(minCodeSize);
  if (colorBits <= kDirectMaxBits) {
    DirectTable table(space, 1 << minCodeSize);
    Compress(*this, colorBits, table, sink, space);
  } else {
    HashTable table(space);
    Compress(*this, colorBits, table, sink, space);
  }
  sink.PutBYTE(0);  // block terminator
  sink.PutBYTE(kGIFTrailer);
}
