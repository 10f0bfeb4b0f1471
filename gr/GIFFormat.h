// GIFFormat: the byte values and limits of the GIF file format that the decoder (GIFRead) and
// the encoder (GRImage::WriteGIF) share.
#pragma once

// Block introducers.
constexpr int kGIFExtensionIntroducer = 0x21;  // '!'
constexpr int kGIFImageSeparator = 0x2C;       // ','
constexpr int kGIFTrailer = 0x3B;              // ';'

// Extension labels.
constexpr int kGIFGraphicControlLabel = 0xF9;
constexpr int kGIFCommentLabel = 0xFE;
constexpr int kGIFApplicationLabel = 0xFF;

// Sizes of the fixed parts.
constexpr int kGIFSignatureSize = 6;  // "GIF87a" / "GIF89a"
constexpr int kGIFScreenDescriptorSize = 7;
constexpr int kGIFImageDescriptorSize = 9;  // after the separator byte
constexpr int kGIFGraphicControlSize = 4;   // the one data sub-block of a graphic control block
constexpr int kGIFAppHeaderSize = 11;       // identifier (8) + authentication code (3)
constexpr int kGIFMaxSubBlock = 255;        // a data sub-block holds 1..255 bytes

// Flag bits.
constexpr int kGIFColorTableFlag = 0x80;  // screen / image descriptor: colour table follows
constexpr int kGIFInterlaceFlag = 0x40;   // image descriptor: rows are interlaced
constexpr int kGIFColorTableSizeMask = 0x07;
constexpr int kGIFTransparentFlag = 0x01;  // graphic control: transparent index is valid

// Palette and LZW limits.
constexpr int kGIFMaxColors = 256;
constexpr int kGIFMaxCodeBits = 12;
constexpr int kGIFCodeLimit = 1 << kGIFMaxCodeBits;  // 4096 codes
constexpr int kGIFMaxMinCodeSize = 8;                // larger sizes cannot address a 256 palette

// Interlaced row order: the four passes start at these rows and step by these amounts.
constexpr int kGIFInterlacePasses = 4;
constexpr int kGIFPassStart[kGIFInterlacePasses] = {0, 4, 2, 1};
constexpr int kGIFPassStep[kGIFInterlacePasses] = {8, 8, 4, 2};

// Moves `y` to the next row after a row has been completed, in plain or interlaced order
// (`pass` tracks the interlace pass and starts at 0). Returns false when every row of an
// image of `height` rows has been visited.
inline bool GIFNextRow(bool interlaced, int height, int& y, int& pass) {
  if (!interlaced) return ++y < height;
  y += kGIFPassStep[pass];
  while (y >= height) {
    if (++pass >= kGIFInterlacePasses) return false;
    y = kGIFPassStart[pass];
  }
  return true;
}
