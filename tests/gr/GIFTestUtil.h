// Helpers for the GIF reader and writer tests: building GIF byte streams by hand (with an LZW
// code packer that knows nothing of the encoder), reading bytes through GRImage::ReadGIF,
// listing the codes of an encoded stream, and decoding with an independent decoder (PIL).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/Status.h"
#include "gr/GRImage.h"

using Bytes = std::vector<uint8_t>;

// Reads `bytes` into `image` through GRImage::ReadGIF.
inline Status ReadGIFBytes(GRImage& image, const Bytes& bytes) {
  FILE* file = bytes.empty() ? std::tmpfile()
                             : fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  if (file == nullptr) return Status::Error("test: cannot open stream");
  Status read = image.ReadGIF(file);
  std::fclose(file);
  return read;
}

// Packs LZW codes least significant bit first, each at the width given with it.
class CodePacker {
 public:
  CodePacker& Add(int code, int width) {
    for (int i = 0; i < width; ++i) {
      if (bitCount_ % 8 == 0) bytes_.push_back(0);
      if ((code >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1 << (bitCount_ % 8));
      ++bitCount_;
    }
    return *this;
  }
  const Bytes& Packed() const { return bytes_; }

 private:
  Bytes bytes_;
  int bitCount_ = 0;
};

// Splits data into sub-blocks of at most `blockSize` bytes with their length bytes, followed
// by the zero-length terminator.
inline Bytes SubBlocks(const Bytes& data, size_t blockSize = 255) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += blockSize) {
    size_t n = std::min(blockSize, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + i, data.begin() + i + n);
  }
  out.push_back(0);
  return out;
}

inline void Append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

inline void AppendWord(Bytes& out, int w) {
  out.push_back(static_cast<uint8_t>(w & 0xFF));
  out.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
}

// Signature and screen descriptor; with tableBits > 0 a global colour table of 2^tableBits
// entries follows, entry i = (i, 2i, 3i) mod 256.
inline Bytes GIFHeader(const char* version, int width, int height, int tableBits) {
  Bytes out = {'G', 'I', 'F'};
  out.insert(out.end(), version, version + 3);
  AppendWord(out, width);
  AppendWord(out, height);
  out.push_back(tableBits > 0 ? static_cast<uint8_t>(0x80 | (tableBits - 1)) : 0);
  out.push_back(0);
  out.push_back(0);
  for (int i = 0; i < (tableBits > 0 ? 1 << tableBits : 0); ++i) {
    out.push_back(static_cast<uint8_t>(i));
    out.push_back(static_cast<uint8_t>(2 * i));
    out.push_back(static_cast<uint8_t>(3 * i));
  }
  return out;
}

// An image descriptor at (0, 0) with the given flags, the minimum code size and the data
// (already split into sub-blocks).
inline Bytes GIFImage(int width, int height, int flags, int minCodeSize, const Bytes& blocks) {
  Bytes out = {0x2C};
  AppendWord(out, 0);
  AppendWord(out, 0);
  AppendWord(out, width);
  AppendWord(out, height);
  out.push_back(static_cast<uint8_t>(flags));
  out.push_back(static_cast<uint8_t>(minCodeSize));
  Append(out, blocks);
  return out;
}

// An extension with its data sub-blocks (each given whole) and the terminator.
inline Bytes GIFExtension(int label, const std::vector<Bytes>& blocks) {
  Bytes out = {0x21, static_cast<uint8_t>(label)};
  for (const Bytes& b : blocks) {
    out.push_back(static_cast<uint8_t>(b.size()));
    Append(out, b);
  }
  out.push_back(0);
  return out;
}

// Uncompressed LZW data for minimum code size k: a clear code before every index so the code
// width never grows, then the end code. Decoders must read it as the plain index list.
inline Bytes PlainCodes(const std::vector<int>& indices, int k) {
  CodePacker p;
  for (int v : indices) p.Add(1 << k, k + 1).Add(v, k + 1);
  p.Add((1 << k) + 1, k + 1);
  return p.Packed();
}

// The LZW codes of the first image of a GIF stream, with the width each was read at,
// following the decoder's rules for growing the width. Stops at the end code.
struct ListedCode {
  int code;
  int width;
};
inline std::vector<ListedCode> ListCodes(const Bytes& gif) {
  size_t pos = 13;
  if (gif[10] & 0x80) pos += 3u << ((gif[10] & 7) + 1);
  while (gif[pos] == 0x21) {  // extensions
    pos += 2;
    while (gif[pos] != 0) pos += gif[pos] + 1;
    ++pos;
  }
  pos += 10;  // image descriptor
  int k = gif[pos++];
  Bytes data;
  while (gif[pos] != 0) {
    data.insert(data.end(), gif.begin() + pos + 1, gif.begin() + pos + 1 + gif[pos]);
    pos += gif[pos] + 1;
  }
  std::vector<ListedCode> codes;
  int clear = 1 << k;
  int width = k + 1;
  int next = clear + 2;
  bool first = true;
  size_t bit = 0;
  while (bit + width <= data.size() * 8) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
    codes.push_back({code, width});
    if (code == clear + 1) break;
    if (code == clear) {
      width = k + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (!first && next < 4096) {
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    first = false;
  }
  return codes;
}

// Pixels of an image row by row (y outer), for comparisons.
inline Bytes PixelsOf(const GRImage& image) {
  Bytes out;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) out.push_back(static_cast<uint8_t>(image.GetPixel(x, y)));
  return out;
}

// The machine's Python with PIL, the independent decoder; empty when it is not installed.
inline std::string PilPython() {
  const char* python = "/usr/bin/python3";
  std::string probe = std::string(python) + " -c 'import PIL' >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0 ? python : "";
}

// Decodes a GIF with PIL. Returns false when PIL fails; otherwise fills the size, the pixel
// indices row by row and the first 3 * 2^b palette bytes that PIL reports.
inline bool DecodeWithPil(const std::string& python, const Bytes& gif, int& width, int& height,
                          Bytes& pixels) {
  std::string path =
      std::string(TEST_BINARY_DIR) + "/pil_check_" + std::to_string(getpid()) + ".gif";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(gif.data(), 1, gif.size(), f);
  std::fclose(f);
  std::string cmd = python +
                    " -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                    "im.load()\nsys.stdout.write(\"%d %d \" % im.size)\n"
                    "sys.stdout.write(im.tobytes().hex())\n' " +
                    path;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  int status = pclose(p);
  std::remove(path.c_str());
  if (status != 0) return false;
  size_t consumed = 0;
  if (std::sscanf(out.c_str(), "%d %d %zn", &width, &height, &consumed) < 2) return false;
  pixels.clear();
  for (size_t i = consumed; i + 1 < out.size(); i += 2) {
    pixels.push_back(static_cast<uint8_t>(std::stoi(out.substr(i, 2), nullptr, 16)));
  }
  return true;
}
