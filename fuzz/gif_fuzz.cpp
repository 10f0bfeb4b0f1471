// Fuzz target for the GIF reader: arbitrary bytes go through GRImage::ReadGIF. When reading
// succeeds, the image is written back with WriteGIF into memory and read again, which must
// succeed and give the same size and pixels.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/Status.h"
#include "gr/GIFFormat.h"
#include "gr/GRImage.h"
#include "gr/MemoryGRIO.h"

namespace {

// Images above this many pixels only measure how fast memory is cleared and copied.
constexpr int64_t kMaxPixels = int64_t{1} << 16;

// Every image descriptor the reader can meet starts at some separator byte of the input, so
// checking each such byte's would-be width and height finds any oversized image.
bool DeclaresHugeImage(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 8 < size; ++i) {
    if (data[i] != kGIFImageSeparator) continue;
    int64_t width = data[i + 5] | (data[i + 6] << 8);
    int64_t height = data[i + 7] | (data[i + 8] << 8);
    if (width * height > kMaxPixels) return true;
  }
  return false;
}

// Reads size bytes into image.
Status ReadBytes(GRImage& image, const uint8_t* data, size_t size) {
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) std::abort();
  Status read = image.ReadGIF(file);
  std::fclose(file);
  return read;
}

void Fail(const char* what) {
  std::fprintf(stderr, "gif_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || DeclaresHugeImage(data, size)) return 0;
  GRImage image;
  if (!ReadBytes(image, data, size).ok()) return 0;

  MemoryGRIO sink;
  if (Status written = image.WriteGIF(sink); !written.ok()) Fail(written.message().c_str());
  GRImage again;
  Status read = ReadBytes(again, sink.Bytes().data(), sink.Size());
  if (!read.ok()) Fail(read.message().c_str());
  if (again.width != image.width || again.height != image.height) Fail("size differs");
  for (int x = 0; x < image.width; ++x) {
    for (int y = 0; y < image.height; ++y) {
      if (again.GetPixel(x, y) != image.GetPixel(x, y)) Fail("pixels differ");
    }
  }
  return 0;
}
