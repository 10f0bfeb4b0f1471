// The GIF encoder: GRImage::WriteGIF writes a single-image GIF with a global colour table,
// the optional transparency, application and comment extensions, and LZW data of up to
// 12-bit codes packed into sub-blocks of at most 254 bytes.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "gr/GIFFormat.h"
#include "gr/GRIO.h"
#include "gr/GRImage.h"

namespace {

constexpr int kHashSize = 5003;     // open-addressing table of (prefix, index) keys
constexpr int kPacketLimit = 254;   // bytes per data sub-block written
constexpr int kCommentLimit = 255;  // comment characters written (one sub-block)
constexpr unsigned char kGIF87a[kGIFSignatureSize] = {'G', 'I', 'F', '8', '7', 'a'};
constexpr unsigned char kGIF89a[kGIFSignatureSize] = {'G', 'I', 'F', '8', '9', 'a'};

// The state of one WriteGIF call. About 30 KB, so it lives on the heap rather than on a
// worker's small stack; nothing is allocated while encoding. The arrays are left
// uninitialised: Compress clears the hash keys, and the codes and packet bytes are written
// before they are read.
struct GIFEncoder {
  const GRImage* image = nullptr;
  GRIO* sink = nullptr;
  int32_t curX = 0, curY = 0;
  int32_t width = 0, height = 0;
  int64_t pixelsLeft = 0;  // 64 bits: width x height may exceed 2^31
  int32_t pass = 0;
  int32_t colorBits = 0;
  int32_t codeWidth = 0;
  int32_t maxBits = kGIFMaxCodeBits;
  int32_t maxCode = 0;
  int32_t tableLimit = kGIFCodeLimit;
  int32_t hashKeys[kHashSize];
  uint16_t hashCodes[kHashSize];
  int32_t packetCount = 0;
  unsigned char packet[256];
  int32_t nextCode = 0;
  int32_t clearPending = 0;
  int32_t initialWidth = 0;
  int32_t clearCode = 0, endCode = 0;
  uint32_t bitBuffer = 0;
  int32_t bitCount = 0;
  int32_t indexMask = 0;  // 2^colorBits - 1: pixels are masked to the colour table's range
  bool interlaced = false;
};

void ResetEncoder(GIFEncoder& e, const GRImage& image, GRIO& sink) {
  e.image = &image;
  e.sink = &sink;
  e.width = image.width;
  e.height = image.height;
  if (image.width > 0 && image.height > 0) {
    e.pixelsLeft = static_cast<int64_t>(image.width) * image.height;
  }
  e.colorBits = image.ColorBits();
  e.indexMask = (1 << e.colorBits) - 1;
  e.interlaced = image.interlaced != 0;
}

// The next palette index in file order (plain or interlaced rows), or -1 after the last one.
// An index at or above 2^colorBits would collide with the clear and end codes, so only its
// low colorBits bits are written.
int NextPixel(GIFEncoder& e) {
  if (e.pixelsLeft == 0) return -1;
  --e.pixelsLeft;
  // An image without pixel storage reads as all index 0, like GetPixel outside the image.
  int pixel = e.image->pixelsAllocated ? e.image->pixelColumns[e.curX][e.curY] & e.indexMask : 0;
  if (++e.curX == e.width) {
    e.curX = 0;
    GIFNextRow(e.interlaced, e.height, e.curY, e.pass);
  }
  return pixel;
}

void FlushPacket(GIFEncoder& e) {
  if (e.packetCount > 0) {
    e.sink->PutBYTE(e.packetCount);
    e.sink->PutNUM(e.packet, e.packetCount);
    e.packetCount = 0;
  }
}

void PacketByte(GIFEncoder& e, int byte) {
  e.packet[e.packetCount++] = static_cast<unsigned char>(byte);
  if (e.packetCount >= kPacketLimit) FlushPacket(e);
}

// Appends a code at the current width (least significant bit first), then widens the codes
// when the table has outgrown them; the end code also flushes every pending bit.
void EmitCode(GIFEncoder& e, int code) {
  e.bitBuffer &= (1u << e.bitCount) - 1;
  if (e.bitCount > 0) {
    e.bitBuffer |= static_cast<uint32_t>(code) << e.bitCount;
  } else {
    e.bitBuffer = static_cast<uint32_t>(code);
  }
  e.bitCount += e.codeWidth;
  while (e.bitCount >= 8) {
    PacketByte(e, e.bitBuffer & 0xFF);
    e.bitBuffer >>= 8;
    e.bitCount -= 8;
  }

  if (e.nextCode > e.maxCode || e.clearPending) {
    if (e.clearPending) {
      e.codeWidth = e.initialWidth;
      e.maxCode = (1 << e.codeWidth) - 1;
      e.clearPending = 0;
    } else {
      ++e.codeWidth;
      e.maxCode = (e.codeWidth == e.maxBits) ? e.tableLimit : (1 << e.codeWidth) - 1;
    }
  }

  if (code == e.endCode) {
    while (e.bitCount > 0) {
      PacketByte(e, e.bitBuffer & 0xFF);
      e.bitBuffer >>= 8;
      e.bitCount -= 8;
    }
    FlushPacket(e);
    e.sink->Flush();
  }
}

void ClearHash(GIFEncoder& e) {
  for (int i = 0; i < kHashSize; ++i) e.hashKeys[i] = -1;
}

// Finds the slot of `key` (returns true and sets slot) or the slot where it is to be stored.
// The key 0 (index 0 after prefix 0) ends a probe chain like an empty slot.
bool FindKey(const GIFEncoder& e, int32_t key, int& slot) {
  if (e.hashKeys[slot] == key) return true;
  if (e.hashKeys[slot] < 0) return false;
  int step = (slot == 0) ? 1 : kHashSize - slot;
  for (;;) {
    slot -= step;
    if (slot < 0) slot += kHashSize;
    if (e.hashKeys[slot] == key) return true;
    if (e.hashKeys[slot] <= 0) return false;
  }
}

// LZW-compresses every pixel into the sink, from the first clear code to the end code.
void Compress(GIFEncoder& e, int minCodeSize) {
  e.initialWidth = e.codeWidth = minCodeSize + 1;
  e.maxCode = (1 << e.codeWidth) - 1;
  e.clearCode = 1 << minCodeSize;
  e.endCode = e.clearCode + 1;
  e.nextCode = e.clearCode + 2;
  e.clearPending = 0;
  e.packetCount = 0;
  e.bitBuffer = 0;
  e.bitCount = 0;

  int prefix = NextPixel(e);
  ClearHash(e);
  EmitCode(e, e.clearCode);
  if (prefix < 0) {  // an image without pixels: clear code and end code only
    EmitCode(e, e.endCode);
    return;
  }
  for (int c = NextPixel(e); c >= 0; c = NextPixel(e)) {
    int32_t key = (c << kGIFMaxCodeBits) + prefix;
    int slot = (c << 4) ^ prefix;
    if (FindKey(e, key, slot)) {
      prefix = e.hashCodes[slot];
      continue;
    }
    EmitCode(e, prefix);
    prefix = c;
    if (e.nextCode < e.tableLimit) {
      e.hashCodes[slot] = static_cast<uint16_t>(e.nextCode++);
      e.hashKeys[slot] = key;
    } else {  // the table is full: start again with an empty one
      ClearHash(e);
      e.nextCode = e.clearCode + 2;
      e.clearPending = 1;
      EmitCode(e, e.clearCode);
    }
  }
  EmitCode(e, prefix);
  EmitCode(e, e.endCode);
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
  std::unique_ptr<GIFEncoder> encoder(new (std::nothrow) GIFEncoder);
  if (!encoder) throw kAllocateError;
  GIFEncoder& e = *encoder;
  ResetEncoder(e, *this, sink);
  int minCodeSize = e.colorBits < 2 ? 2 : e.colorBits;

  WriteScreen(*this, sink, e.colorBits);
  if (transparentIndex >= 0) WriteGraphicControl(*this, sink);
  if (appData != nullptr) WriteApplication(*this, sink);
  if (HasComment(*this)) WriteComment(*this, sink);
  WriteImageDescriptor(*this, sink);
  sink.PutBYTE(minCodeSize);
  Compress(e, minCodeSize);
  sink.PutBYTE(0);  // block terminator
  sink.PutBYTE(kGIFTrailer);
}
