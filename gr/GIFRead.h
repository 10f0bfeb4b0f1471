// GIFRead: the GIF decoder behind GRImage::ReadGIF. Reads the first image of a GIF87a or
// GIF89a stream, with its transparency, application and comment extensions, into a GRImage.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/Status.h"
#include "gr/GIFFormat.h"

class GRImage;

// The messages of the decoder's failures.
extern const char* const kGIFReadFileError;   // "GIFRead::Decode- Error reading file"
extern const char* const kGIFNotGIFError;     // "GIFRead::Decode- Not a GIF file"
extern const char* const kGIFVersionError;    // "GIFRead::Decode- Not GIF87A or GIF89A"
extern const char* const kGIFNoImageError;    // "GIFRead::Decode- No Image in File"
extern const char* const kGIFColorMapError;   // "GIFRead::ReadColorMap - Cannot read ..."
extern const char* const kGIFDataBlockError;  // "GIFRead::GetDataBlock - Cannot read ..."
extern const char* const kGIFCodeSizeError;   // "GIFRead::ReadImageData- LZW minimum ..."

// Size of the decoder's output stack: longer table chains are treated as corrupt data.
constexpr int kGIFOutStackSize = 8192;
// The bit reader's buffer: two carried bytes plus one data sub-block, with room to spare.
constexpr int kGIFReadBufferSize = 280;

// One colour table as read from the file; entries the file does not give stay 0.
struct GIFColorMap {
  uint8_t red[kGIFMaxColors];
  uint8_t green[kGIFMaxColors];
  uint8_t blue[kGIFMaxColors];
};

// Decodes one GIF stream into one image. All LZW and bit-reader state belongs to the object,
// so decodings on different threads do not interfere. About 22 KB: make it on the heap.
class GIFRead {
 public:
  // Reads from `file` (open, positioned at the start of the GIF; not owned) into `image`.
  GIFRead(GRImage* image, FILE* file);
  GIFRead(const GIFRead&) = delete;
  GIFRead& operator=(const GIFRead&) = delete;

  // The whole decoding: header, colour tables, extensions and the first image's pixels.
  // On failure it returns one of the messages above (or GRImage's kAllocateError) at the
  // first fault found; the image then holds what was read up to it.
  Status Decode();
  // LZW decoder. With init 1 it starts a new image of the given minimum code size (0..8) and
  // returns 0; otherwise it returns the next palette index (0..255), or a negative value once
  // the data has ended or could not be read (then on every further call, without reading
  // more image data).
  int NextIndex(int init, int minCodeSize);

 private:
  // Records the first failure; returns false, so that `return Fail(...)` ends a step.
  bool Fail(const char* message);
  void ClearMetadata();
  bool ReadBlocks();
  bool ReadImage(int imageCount);
  // Reads `count` (at most 256) colour triples into `map`.
  bool ReadColorMap(int count, GIFColorMap& map);
  // Reads one data sub-block into `buffer` (room for 255 bytes); returns its length 0..255,
  // or -1 when it cannot be read.
  int GetDataBlock(unsigned char* buffer);
  // Handles one extension whose label byte has just been read.
  bool ReadExtension(int label);
  // Sets the image's palette from `map` and decodes the LZW data into its pixels; with
  // `skip` 1 the data is read and dropped.
  bool ReadImageData(int width, int height, const GIFColorMap& map, int interlaced, int skip);
  // Bit reader: the next code of `width` bits (1..12), or -1 when the data is exhausted or
  // a sub-block cannot be read.
  int ReadCode(int width);
  void TrimPalette();
  void SkipSubBlocks();
  bool ReadGraphicControl(unsigned char* block);
  bool ReadApplication(unsigned char* block);
  bool ReadComment(unsigned char* block);
  void StartImage(int c);
  void ResetTable();
  int StartString();
  bool ExpandCode(int code);
  int EndOfData();
  void Refill();
  bool ReadBytes(unsigned char* buffer, int count);

  GRImage* image_;
  FILE* file_;
  const char* failure_ = nullptr;  // the message of the first failure
  GIFColorMap globalMap_ = {};
  GIFColorMap localMap_ = {};

  // LZW state of the image being decoded.
  int minCodeSize_ = 0;
  int codeSize_ = 0;  // current code width in bits
  int clearCode_ = 0;
  int endCode_ = 0;
  int maxCode_ = 0;      // next table entry to define
  int maxCodeSize_ = 0;  // 2^codeSize; when maxCode reaches it the width grows
  int firstCode_ = 0;    // first index of the last string
  int oldCode_ = 0;      // last code read
  int fresh_ = 0;        // 1 right after initialisation
  int finished_ = 0;     // 1 once the data has ended: every further NextIndex reports the end
  uint16_t prefix_[kGIFCodeLimit] = {};
  uint8_t suffix_[kGIFCodeLimit] = {};
  uint8_t outStack_[kGIFOutStackSize] = {};
  int stackTop_ = 0;

  // Bit-reader state.
  unsigned char readBuffer_[kGIFReadBufferSize] = {};
  int curBit_ = 0;    // next bit to read
  int lastBit_ = 0;   // end of the valid bits in readBuffer
  int lastByte_ = 0;  // valid bytes in readBuffer
  int done_ = 0;      // 1 once the zero-length sub-block has been read
};
