// The GIF decoder: block structure, extensions, and the LZW decoder with its bit reader.

#include "gr/GIFRead.h"

#include <cstring>
#include <memory>
#include <new>

#include "gr/GRImage.h"

const char* const kGIFReadFileError = "GIFRead::Decode- Error reading file";
const char* const kGIFNotGIFError = "GIFRead::Decode- Not a GIF file";
const char* const kGIFVersionError = "GIFRead::Decode- Not GIF87A or GIF89A";
const char* const kGIFNoImageError = "GIFRead::Decode- No Image in File";
const char* const kGIFColorMapError = "GIFRead::ReadColorMap - Cannot read color map";
const char* const kGIFDataBlockError = "GIFRead::GetDataBlock - Cannot read data block";
const char* const kGIFCodeSizeError =
    "GIFRead::ReadImageData- LZW minimum code size above 8 not supported";

namespace {

// NextIndex's result once the image data has ended.
constexpr int kEndOfData = -2;

// Copies a fixed-size GIF field of `size` bytes: stops at a zero byte and fills the rest of
// `dst` with zero bytes (the fields are not NUL-terminated).
void CopyField(char* dst, const unsigned char* src, int size) {
  int i = 0;
  for (; i < size && src[i] != 0; ++i) dst[i] = static_cast<char>(src[i]);
  for (; i < size; ++i) dst[i] = 0;
}

}  // namespace

Status GRImage::ReadGIF(FILE* file) {
  FreePixels();
  std::unique_ptr<GIFRead> reader(new (std::nothrow) GIFRead(this, file));
  if (!reader) return Status::Error(kAllocateError);
  return reader->Decode();
}

GIFRead::GIFRead(GRImage* image, FILE* file) : image_(image), file_(file) {}

bool GIFRead::Fail(const char* message) {
  if (failure_ == nullptr) failure_ = message;
  return false;
}

bool GIFRead::ReadBytes(unsigned char* buffer, int count) {
  return std::fread(buffer, 1, count, file_) == static_cast<size_t>(count);
}

void GIFRead::ClearMetadata() {
  std::memset(image_->appIdentifier, 0, sizeof(image_->appIdentifier));
  std::memset(image_->appAuthCode, 0, sizeof(image_->appAuthCode));
  delete[] image_->appData;
  image_->appData = nullptr;
  image_->appDataLength = 0;
  delete[] image_->comment;
  image_->comment = nullptr;
}

Status GIFRead::Decode() {
  failure_ = nullptr;
  ClearMetadata();
  if (!ReadBlocks()) return Status::Error(failure_);
  TrimPalette();
  return Status::OK();
}

// Reads the header, the global colour table and the blocks up to the trailer.
bool GIFRead::ReadBlocks() {
  unsigned char header[kGIFScreenDescriptorSize];
  if (!ReadBytes(header, kGIFSignatureSize)) return Fail(kGIFReadFileError);
  if (std::memcmp(header, "GIF", 3) != 0) return Fail(kGIFNotGIFError);
  if (std::memcmp(header + 3, "87a", 3) != 0 && std::memcmp(header + 3, "89a", 3) != 0) {
    return Fail(kGIFVersionError);
  }
  if (!ReadBytes(header, kGIFScreenDescriptorSize)) return Fail(kGIFReadFileError);
  int screenFlags = header[4];
  if ((screenFlags & kGIFColorTableFlag) &&
      !ReadColorMap(2 << (screenFlags & kGIFColorTableSizeMask), globalMap_)) {
    return false;
  }

  int imageCount = 0;
  for (;;) {
    int c = std::fgetc(file_);
    if (c == EOF) return Fail(kGIFReadFileError);
    if (c == kGIFTrailer) break;
    if (c == kGIFExtensionIntroducer) {
      int label = std::fgetc(file_);
      if (label == EOF) return Fail(kGIFReadFileError);
      if (!ReadExtension(label)) return false;
    } else if (c == kGIFImageSeparator) {
      ++imageCount;
      if (!ReadImage(imageCount)) return false;
    }
    // Any other byte is not a block introducer and is passed over.
  }
  if (imageCount == 0) return Fail(kGIFNoImageError);
  return true;
}

// Reads one image descriptor with its optional local colour table and its data. Only the
// first image of the file is kept; later ones re-allocate the pixels and are skipped.
bool GIFRead::ReadImage(int imageCount) {
  unsigned char descriptor[kGIFImageDescriptorSize];
  if (!ReadBytes(descriptor, kGIFImageDescriptorSize)) return Fail(kGIFReadFileError);
  int width = descriptor[4] | (descriptor[5] << 8);
  int height = descriptor[6] | (descriptor[7] << 8);
  int flags = descriptor[8];
  if (!image_->Allocate(width, height).ok()) return Fail(kAllocateError);
  image_->interlaced = (flags & kGIFInterlaceFlag) ? 1 : 0;
  const GIFColorMap* map = &globalMap_;
  if (flags & kGIFColorTableFlag) {
    localMap_ = GIFColorMap{};
    if (!ReadColorMap(1 << ((flags & kGIFColorTableSizeMask) + 1), localMap_)) return false;
    map = &localMap_;
  }
  return ReadImageData(width, height, *map, image_->interlaced, imageCount > 1 ? 1 : 0);
}

// Drops the free slots at the end of the palette: the image keeps exactly the slots up to the
// highest index that its pixels use.
void GIFRead::TrimPalette() {
  while (image_->colorCount > 0 && image_->slotFree[image_->colorCount - 1] != 0) {
    --image_->colorCount;
  }
}

bool GIFRead::ReadColorMap(int count, GIFColorMap& map) {
  unsigned char triple[3];
  for (int i = 0; i < count && i < kGIFMaxColors; ++i) {
    if (!ReadBytes(triple, 3)) return Fail(kGIFColorMapError);
    map.red[i] = triple[0];
    map.green[i] = triple[1];
    map.blue[i] = triple[2];
  }
  return true;
}

int GIFRead::GetDataBlock(unsigned char* buffer) {
  int n = std::fgetc(file_);
  if (n == EOF) {
    Fail(kGIFDataBlockError);
    return -1;
  }
  if (n > 0 && !ReadBytes(buffer, n)) {
    Fail(kGIFDataBlockError);
    return -1;
  }
  return n;
}

// Reads and drops data sub-blocks up to and including the zero-length one, or up to the
// one that cannot be read.
void GIFRead::SkipSubBlocks() {
  unsigned char block[kGIFMaxSubBlock];
  while (GetDataBlock(block) > 0) {
  }
}

bool GIFRead::ReadExtension(int label) {
  unsigned char block[kGIFMaxSubBlock];
  // Each reader returns false when the extension has already ended (an empty sub-block) or
  // could not be read.
  bool more = true;
  switch (label) {
    case kGIFGraphicControlLabel:
      more = ReadGraphicControl(block);
      break;
    case kGIFApplicationLabel:
      more = ReadApplication(block);
      break;
    case kGIFCommentLabel:
      more = ReadComment(block);
      break;
    default:  // plain text and unknown extensions
      break;
  }
  if (more) SkipSubBlocks();
  return failure_ == nullptr;
}

// Takes the transparent index; disposal, user input and delay are not used. A block too
// short to hold the index gives none.
bool GIFRead::ReadGraphicControl(unsigned char* block) {
  int n = GetDataBlock(block);
  if (n <= 0) return false;
  if (n >= kGIFGraphicControlSize && (block[0] & kGIFTransparentFlag)) {
    image_->SetTransparent(block[3]);
  }
  return true;
}

// Takes the identifier, the authentication code and the first data sub-block (the digit
// loader reads its metrics there); bytes missing from a short identifier block count as 0.
bool GIFRead::ReadApplication(unsigned char* block) {
  int n = GetDataBlock(block);
  if (n <= 0) return false;
  if (n < kGIFAppHeaderSize) std::memset(block + n, 0, kGIFAppHeaderSize - n);
  CopyField(image_->appIdentifier, block, sizeof(image_->appIdentifier));
  CopyField(image_->appAuthCode, block + sizeof(image_->appIdentifier),
            sizeof(image_->appAuthCode));
  n = GetDataBlock(block);
  if (n <= 0) return false;
  unsigned char* data = new (std::nothrow) unsigned char[n];
  if (data == nullptr) return Fail(kAllocateError);
  std::memcpy(data, block, n);
  delete[] image_->appData;
  image_->appData = data;
  image_->appDataLength = static_cast<uint8_t>(n);
  return true;
}

// Takes the first sub-block of the comment as its text.
bool GIFRead::ReadComment(unsigned char* block) {
  int n = GetDataBlock(block);
  if (n <= 0) return false;
  char* text = new (std::nothrow) char[n + 1];
  if (text == nullptr) return Fail(kAllocateError);
  std::memcpy(text, block, n);
  text[n] = '\0';
  delete[] image_->comment;
  image_->comment = text;
  return true;
}

bool GIFRead::ReadImageData(int width, int height, const GIFColorMap& map, int interlaced,
                            int skip) {
  for (int i = 0; i < kGIFMaxColors; ++i) {
    image_->paletteRed[i] = map.red[i];
    image_->paletteGreen[i] = map.green[i];
    image_->paletteBlue[i] = map.blue[i];
    image_->slotFree[i] = 1;
  }
  image_->colorCount = kGIFMaxColors;

  int c = std::fgetc(file_);
  if (c == EOF) return true;  // no data: the image stays blank
  if (c > kGIFMaxMinCodeSize) return Fail(kGIFCodeSizeError);
  NextIndex(1, c);

  // A later image, or one without pixels: read through its data and keep nothing.
  if (skip == 1 || width <= 0 || height <= 0) {
    while (NextIndex(0, c) >= 0) {
    }
    return failure_ == nullptr;
  }

  unsigned char** columns = image_->pixelColumns;
  int x = 0;
  int y = 0;
  int pass = 0;
  for (;;) {
    int v = NextIndex(0, c);
    if (v < 0) break;
    image_->slotFree[v] = 0;
    columns[x][y] = static_cast<unsigned char>(v);
    if (++x == width) {
      x = 0;
      if (!GIFNextRow(interlaced != 0, height, y, pass)) break;
    }
  }
  // For well-formed data this reads the end code and the sub-blocks up to the terminator.
  NextIndex(0, c);
  return failure_ == nullptr;
}

// Empties the string table: single indices below the clear code, nothing above it.
void GIFRead::ResetTable() {
  codeSize_ = minCodeSize_ + 1;
  maxCodeSize_ = 2 * clearCode_;
  maxCode_ = clearCode_ + 2;
  for (int i = 0; i < clearCode_; ++i) {
    prefix_[i] = 0;
    suffix_[i] = static_cast<uint8_t>(i);
  }
  std::memset(prefix_ + clearCode_, 0, sizeof(prefix_[0]) * (kGIFCodeLimit - clearCode_));
  std::memset(suffix_ + clearCode_, 0, sizeof(suffix_[0]) * (kGIFCodeLimit - clearCode_));
  stackTop_ = 0;
}

// Ends the image data: drops the sub-blocks that remain up to the terminator (unless it has
// been read already) and makes every further NextIndex report the end.
int GIFRead::EndOfData() {
  if (!done_) {
    SkipSubBlocks();
    done_ = 1;
  }
  finished_ = 1;
  stackTop_ = 0;
  return kEndOfData;
}

// Reads the first code after initialisation or a clear code: further clear codes are passed
// over, the end code ends the data, and a code that is not a single index cannot start a
// string (the table is empty), so the data is corrupt and ends here.
int GIFRead::StartString() {
  int code;
  do {
    code = ReadCode(codeSize_);
  } while (code == clearCode_);
  if (code < 0) return code;
  if (code >= clearCode_) return EndOfData();
  firstCode_ = code;
  oldCode_ = code;
  return code;
}

// Starts the decoding of one image's data with minimum code size c.
void GIFRead::StartImage(int c) {
  minCodeSize_ = c;
  clearCode_ = 1 << c;
  endCode_ = clearCode_ + 1;
  ResetTable();
  curBit_ = lastBit_ = lastByte_ = 0;
  done_ = 0;
  finished_ = 0;
  fresh_ = 1;
}

// Pushes the string of `code` onto the output stack (last index deepest) and adds the entry
// "previous string + first index of this one" to the table. Returns false when the chain is
// longer than the stack: a valid chain is at most 4096 long, so such data loops.
bool GIFRead::ExpandCode(int code) {
  int incode = code;
  if (code >= maxCode_) {  // not in the table yet: the previous string plus its first index
    outStack_[stackTop_++] = static_cast<uint8_t>(firstCode_);
    code = oldCode_;
  }
  while (code >= clearCode_) {
    if (stackTop_ >= kGIFOutStackSize - 1) return false;
    outStack_[stackTop_++] = suffix_[code];
    code = prefix_[code];
  }
  firstCode_ = suffix_[code];
  outStack_[stackTop_++] = static_cast<uint8_t>(firstCode_);

  if (maxCode_ < kGIFCodeLimit) {
    prefix_[maxCode_] = static_cast<uint16_t>(oldCode_);
    suffix_[maxCode_] = static_cast<uint8_t>(firstCode_);
    ++maxCode_;
    // Widen the codes as soon as the next entry needs it, never beyond 12 bits.
    if (maxCode_ >= maxCodeSize_ && maxCodeSize_ < kGIFCodeLimit) {
      maxCodeSize_ *= 2;
      ++codeSize_;
    }
  }
  oldCode_ = incode;
  return true;
}

int GIFRead::NextIndex(int init, int minCodeSize) {
  if (init) {
    StartImage(minCodeSize);
    return 0;
  }
  if (finished_) return kEndOfData;
  if (fresh_) {
    fresh_ = 0;
    return StartString();
  }
  if (stackTop_ > 0) return outStack_[--stackTop_];

  int code = ReadCode(codeSize_);
  if (code < 0) return code;
  if (code == clearCode_) {
    ResetTable();
    return StartString();
  }
  if (code == endCode_ || !ExpandCode(code)) return EndOfData();
  return outStack_[--stackTop_];
}

// Moves the last two valid bytes to the front (a code may straddle sub-blocks) and appends
// the next data sub-block after them.
void GIFRead::Refill() {
  if (lastByte_ >= 2) {
    readBuffer_[0] = readBuffer_[lastByte_ - 2];
    readBuffer_[1] = readBuffer_[lastByte_ - 1];
  }
  int n = GetDataBlock(readBuffer_ + 2);
  if (n <= 0) {  // the data ends here, or cannot be read: no code is read after it
    done_ = 1;
    n = 0;
  }
  lastByte_ = 2 + n;
  curBit_ = curBit_ - lastBit_ + 16;
  lastBit_ = lastByte_ * 8;
}

int GIFRead::ReadCode(int width) {
  // Sub-blocks may be shorter than a code, so refill until the whole code is present.
  while (curBit_ + width > lastBit_) {
    if (done_) return -1;
    Refill();
  }
  int byte = curBit_ >> 3;
  uint32_t bits = readBuffer_[byte] | (readBuffer_[byte + 1] << 8) |
                  (static_cast<uint32_t>(readBuffer_[byte + 2]) << 16);
  int code = static_cast<int>((bits >> (curBit_ & 7)) & ((1u << width) - 1));
  curBit_ += width;
  return code;
}
