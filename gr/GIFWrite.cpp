// The GIF encoder: GRImage::WriteGIF writes a single-image GIF with a global colour table,
// the optional transparency, application and comment extensions, and LZW data of up to
// 12-bit codes packed into sub-blocks of at most 254 bytes.

#include <bit>
#include <cstdint>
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
// The branch-free stretch runs only when at least this many codes are left before the table
// fills; closer to the full table the exact loop codes the pixels up to the clear.
constexpr int kShortestStretch = 64;
// Sub-blocks the code writer collects before it writes them.
constexpr int kBufferedPackets = 16;
constexpr int kDataFull = kPacketLimit * kBufferedPackets;
// Room for the full buffer, the bytes the last codes put may complete and an 8-byte store.
constexpr int kDataSize = kDataFull + 16;

// One thread's LZW work space, kept from one WriteGIF to the next so that encoding an image
// neither allocates nor clears whole tables. About 200 KB, on the heap.
struct LZWSpace {
  // child[(prefix << kDirectMaxBits) | pixel] is the node of the string `prefix` + `pixel`,
  // or the node of `pixel` alone when there is none (see DirectTable). A code's row is
  // emptied when the code is made, the rows of the single pixels at every table reset.
  uint16_t child[kGIFCodeLimit << kDirectMaxBits];
  // Hash table of (prefix << 8 | pixel) + 1 keys (0 = empty slot) and their codes; the
  // slots in use are listed so that a reset clears only those.
  uint32_t hashKey[kHashSlots];
  uint16_t hashCode[kHashSlots];
  uint16_t usedSlot[kGIFCodeLimit];
  int usedCount = 0;
  std::vector<uint8_t> row;  // the pixels of one row, masked to the colour table
  uint16_t nodes[kGIFCodeLimit];  // the strings of one branch-free stretch, not yet packed
  unsigned char data[kDataSize];  // packed codes not yet written
};

// The thread's work space, made on first use; null when it cannot be had.
LZWSpace* ThreadSpace() {
  thread_local std::unique_ptr<LZWSpace> space;
  if (!space) {
    space.reset(new (std::nothrow) LZWSpace);
    if (!space) return nullptr;
    std::memset(space->hashKey, 0, sizeof space->hashKey);
  }
  return space.get();
}

// A row of the direct table without strings: every entry holds the node of its pixel.
constexpr struct EmptyDirectRow {
  alignas(32) uint16_t node[1 << kDirectMaxBits];
  constexpr EmptyDirectRow() : node() {
    for (int pixel = 0; pixel < (1 << kDirectMaxBits); ++pixel)
      node[pixel] = static_cast<uint16_t>(pixel << kDirectMaxBits);
  }
} kEmptyRow;

// Code table for small palettes: a lookup is one load. Every row has 2^kDirectMaxBits
// entries, whatever the palette. A string is known by its node, its code shifted to the
// start of its row, and the table holds nodes: the next lookup's index is then the node or
// the pixel, which keeps the chain from one pixel's lookup to the next short. (A node fits
// 16 bits: codes stay below 2^12.)
//
// An entry with no string holds the node of the single pixel it is indexed by, which is the
// string that follows a miss; so the loaded entry is the next string whether or not the
// lookup found one, and a miss is told by a node below the first string code's.
class DirectTable {
 public:
  DirectTable(LZWSpace& space, int clearCode)
      : child_(space.child), clearCode_(clearCode), firstString_(Node(clearCode + 2)) {}

  // Empties the rows of the single pixels. Rows of string codes are emptied when the code
  // is made or, for a branch-free stretch, in advance.
  void Reset() {
    for (int code = 0; code < clearCode_; ++code) EmptyRow(code);
    emptyUntil_ = 0;
  }
  static int Node(int code) { return code << kDirectMaxBits; }
  static int Code(int node) { return node >> kDirectMaxBits; }
  // The node of the string `node` + pixel, or 0 when the table has none.
  int Find(int node, int pixel) const {
    const int found = child_[node | pixel];
    return found >= firstString_ ? found : 0;
  }
  // Enters `code` for node + pixel (just looked up and not found).
  void Add(int node, int pixel, int code) {
    child_[node | pixel] = static_cast<uint16_t>(Node(code));
    EmptyRow(code);
  }

  // Codes the pixels [from, to) of a row after the string `node` as the exact loop does,
  // with no branch per pixel, for a stretch in which the table cannot fill (nextCode +
  // to - from < kGIFCodeLimit). The nodes of the strings whose codes the exact loop would
  // write go to `nodes`, the first while nextCode is the code the next new string gets;
  // returns how many, and leaves the node of the string read so far in `node`.
  //
  // With pixels that change from image to image, whether a lookup finds a string cannot be
  // predicted, so every pixel does the work of both outcomes: the node of the string is
  // stored and kept only on a miss, and the entry is written with the found node or the
  // new one. The rows of the codes the stretch may make are emptied before it. The next
  // lookup waits only for this one.
  template <class Pixels>
  int CodeStretch(const Pixels& pixels, int from, int to, int& node, int nextCode,
                  uint16_t* nodes) {
    EmptyRowsAhead(nextCode, nextCode + (to - from));
    uint16_t* const child = child_;
    const uint32_t firstString = static_cast<uint32_t>(firstString_);
    const uint32_t firstFresh = static_cast<uint32_t>(Node(nextCode));
    const uint32_t unused = static_cast<uint32_t>(Node(clearCode_));
    uint32_t prefix = static_cast<uint32_t>(node);
    int made = 0;
    for (int i = from; i < to; ++i) {
      // The column of the pixel is found before the lookup, so that the lookup adds the
      // string's node to it in the load itself (a node has no pixel bits).
      uint16_t* const column = child + pixels[i];
      const uint32_t next = column[prefix];  // the longer string, or the pixel's own on a miss
      // All ones on a miss, else 0: the sign of next - firstString (both below 2^16).
      const uint32_t miss = static_cast<uint32_t>(static_cast<int32_t>(next - firstString) >> 31);
      const uint32_t fresh = firstFresh + (static_cast<uint32_t>(made) << kDirectMaxBits);
      nodes[made] = static_cast<uint16_t>(prefix);
      // On a miss the entry gets the new node; on a hit the new node goes to the clear
      // code's row, which no lookup reads.
      column[(prefix & miss) | (unused & ~miss)] = static_cast<uint16_t>(fresh);
      made -= static_cast<int>(miss);
      prefix = next;
    }
    node = static_cast<int>(prefix);
    return made;
  }

 private:
  // Sets every entry of the row of `code` to the node of its pixel.
  void EmptyRow(int code) const {
    std::memcpy(child_ + Node(code), kEmptyRow.node, sizeof kEmptyRow.node);
  }
  // Empties the rows of the codes [first, last), where `first` is the next code to be made,
  // skipping those still empty: no entry is written into the row of a code before it is
  // made, so rows emptied ahead stay empty until a reset.
  void EmptyRowsAhead(int first, int last) {
    for (int code = first > emptyUntil_ ? first : emptyUntil_; code < last; ++code) EmptyRow(code);
    if (last > emptyUntil_) emptyUntil_ = last;
  }

  uint16_t* child_;
  int clearCode_;
  int firstString_;    // the node of the first string code
  int emptyUntil_ = 0;  // the rows from the next code to be made up to this one are empty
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
    Put(static_cast<uint64_t>(code), width_);
    if (clearPending) {
      width_ = initialWidth_;
      maxCode_ = (1 << width_) - 1;
      clearPending = false;
    } else if (nextCode > maxCode_) {
      ++width_;
      maxCode_ = (width_ == kGIFMaxCodeBits) ? kGIFCodeLimit : (1 << width_) - 1;
    }
  }

  // Writes the codes nodes[j] >> shift for j in [0, count), each as Emit would with
  // nextCode first + j: the same bits, the width grown after the same codes. No clear code
  // may be among them. Up to four codes of one width are joined before they are packed, so
  // that the packing's dependent steps are taken once per four codes.
  void EmitNodes(const uint16_t* nodes, int count, int first, int shift) {
    int j = 0;
    while (j < count) {
      // Emit grows the width after the code written while nextCode > maxCode_.
      const int grow = maxCode_ + 1 - first;  // index of that code; never reached at 12 bits
      const int end = grow < count ? grow + 1 : count;
      const int width = width_;
      for (; j + 4 <= end; j += 4) {
        const uint64_t joined = static_cast<uint64_t>(nodes[j] >> shift) |
                                static_cast<uint64_t>(nodes[j + 1] >> shift) << width |
                                static_cast<uint64_t>(nodes[j + 2] >> shift) << (2 * width) |
                                static_cast<uint64_t>(nodes[j + 3] >> shift) << (3 * width);
        Put(joined, 4 * width);
      }
      for (; j < end; ++j) Put(static_cast<uint64_t>(nodes[j] >> shift), width);
      if (end == grow + 1) {
        ++width_;
        maxCode_ = (width_ == kGIFMaxCodeBits) ? kGIFCodeLimit : (1 << width_) - 1;
      }
    }
    nextCode = first + count;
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
  // Appends the `count` bits of `value` (at most 48).
  void Put(uint64_t value, int count) {
    bits_ |= value << bitCount_;
    bitCount_ += count;  // at most 7 + 48 bits pending
    StoreBits(data_ + length_, bits_);
    length_ += bitCount_ >> 3;
    bits_ >>= bitCount_ & ~7;
    bitCount_ &= 7;
    if (length_ >= kDataFull) length_ = WritePackets(*sink_, data_, length_, false);
  }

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

// Codes the pixel after the string `prefix` (a node): the longer string when the table knows
// it; otherwise writes the code of `prefix`, enters the new string (or, with the table full,
// writes a clear code and starts an empty table) and begins a string at the pixel. Returns
// the node of the string read so far.
template <class Table>
[[gnu::always_inline]] inline int CodePixel(Table& table, CodeWriter& out, int prefix, int pixel) {
  const int node = table.Find(prefix, pixel);
  if (node != 0) return node;
  out.Emit(table.Code(prefix));
  if (out.nextCode < kGIFCodeLimit) {
    table.Add(prefix, pixel, out.nextCode++);
  } else {  // the table is full: start again with an empty one
    table.Reset();
    out.nextCode = out.clearCode + 2;
    out.clearPending = true;
    out.Emit(out.clearCode);
  }
  return table.Node(pixel);
}

// Row y of an image's column-major pixels, each index masked as GatherRow does. Read in
// the branch-free loop, whose lookups wait on one another, the loads of the pixels cost
// nothing beside them.
class ColumnRow {
 public:
  ColumnRow(const GRImage& image, int y, int mask)
      : columns_(image.pixelColumns), y_(y), mask_(static_cast<uint32_t>(mask)) {}
  uint32_t operator[](int x) const { return columns_[x][y_] & mask_; }

 private:
  unsigned char* const* columns_;
  int y_;
  uint32_t mask_;
};

// A row already gathered.
class GatheredRow {
 public:
  explicit GatheredRow(const uint8_t* pixels) : pixels_(pixels) {}
  uint32_t operator[](int x) const { return pixels_[x]; }

 private:
  const uint8_t* pixels_;
};

// Codes the pixels of a row after the string `prefix` (-1 before the first pixel of the
// image) pixel by pixel. Returns the node of the string read so far.
template <class Table, class Pixels>
int CodeRowExact(Table& table, CodeWriter& out, const Pixels& pixels, int width, int prefix) {
  int x = 0;
  if (prefix < 0) prefix = table.Node(static_cast<int>(pixels[x++]));
  for (; x < width; ++x) prefix = CodePixel(table, out, prefix, static_cast<int>(pixels[x]));
  return prefix;
}

// Codes the pixels of a row after the string `prefix` (-1 before the first pixel of the
// image) with the direct table: in branch-free stretches while the table has room (their
// codes are then packed, the writer told the next code at each so that the code width grows
// where it does in the exact loop), and pixel by pixel from shortly before the table fills
// until it is cleared. Returns the node of the string read so far.
template <class Pixels>
int CodeRowDirect(DirectTable& table, CodeWriter& out, uint16_t* nodes, const Pixels& pixels,
                  int width, int prefix) {
  int x = 0;
  if (prefix < 0) prefix = table.Node(static_cast<int>(pixels[x++]));
  while (x < width) {
    const int room = kGIFCodeLimit - 1 - out.nextCode;
    if (room < kShortestStretch) {
      do {
        prefix = CodePixel(table, out, prefix, static_cast<int>(pixels[x++]));
      } while (x < width && out.nextCode != out.clearCode + 2);
      continue;
    }
    const int to = width - x < room ? width : x + room;
    const int first = out.nextCode;
    const int made = table.CodeStretch(pixels, x, to, prefix, first, nodes);
    out.EmitNodes(nodes, made, first, kDirectMaxBits);
    x = to;
  }
  return prefix;
}

// LZW-compresses every pixel, in file order (plain or interlaced rows), from the first clear
// code to the end code. `codeRow(out, y, mask, prefix)` codes row y (its indices masked with
// `mask`) after the string `prefix` and returns the node of the string read so far. The
// codes depend only on the pixels, not on how the table is kept.
template <class Table, class RowCoder>
void Compress(const GRImage& image, int colorBits, Table& table, GRIO& sink, LZWSpace& space,
              const RowCoder& codeRow) {
  const int minCodeSize = colorBits < 2 ? 2 : colorBits;
  CodeWriter out(sink, space.data, minCodeSize);
  table.Reset();
  out.Emit(out.clearCode);
  const int width = image.width;
  const int height = image.height;
  if (width <= 0 || height <= 0) {  // an image without pixels: clear code and end code only
    out.End();
    return;
  }
  space.row.resize(static_cast<size_t>(width));
  const int mask = (1 << colorBits) - 1;
  const bool interlaced = image.interlaced != 0;
  int prefix = -1;  // the node of the string read so far; -1 before the first pixel
  int y = 0;
  int pass = 0;
  for (int rows = 0; rows < height; ++rows) {
    prefix = codeRow(out, y, mask, prefix);
    GIFNextRow(interlaced, height, y, pass);
  }
  out.Emit(table.Code(prefix));
  out.End();
}

// Compress with the direct table: the pixels are read straight from the columns (a row
// gathered first only for an image without pixel storage, which reads as all index 0).
void CompressDirect(const GRImage& image, int colorBits, DirectTable& table, GRIO& sink,
                    LZWSpace& space) {
  const int width = image.width;
  Compress(image, colorBits, table, sink, space,
           [&](CodeWriter& out, int y, int mask, int prefix) {
             if (image.pixelsAllocated) {
               return CodeRowDirect(table, out, space.nodes, ColumnRow(image, y, mask), width,
                                    prefix);
             }
             GatherRow(image, y, mask, space.row.data());
             return CodeRowDirect(table, out, space.nodes, GatheredRow(space.row.data()), width,
                                  prefix);
           });
}

// Compress with the hash table, each row gathered first.
void CompressHashed(const GRImage& image, int colorBits, HashTable& table, GRIO& sink,
                    LZWSpace& space) {
  const int width = image.width;
  Compress(image, colorBits, table, sink, space,
           [&](CodeWriter& out, int y, int mask, int prefix) {
             GatherRow(image, y, mask, space.row.data());
             return CodeRowExact(table, out, GatheredRow(space.row.data()), width, prefix);
           });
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

Status GRImage::WriteGIF(GRIO& sink) const {
  LZWSpace* const work = ThreadSpace();
  if (work == nullptr) return Status::Error(kAllocateError);
  LZWSpace& space = *work;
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
    CompressDirect(*this, colorBits, table, sink, space);
  } else {
    HashTable table(space);
    CompressHashed(*this, colorBits, table, sink, space);
  }
  sink.PutBYTE(0);  // block terminator
  sink.PutBYTE(kGIFTrailer);
  return Status::OK();
}
