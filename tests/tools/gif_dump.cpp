// gif_dump: the test-only helper of the interoperability tests. It makes images with our
// graphics library and writes them with our encoder, or reads GIFs with our decoder, and
// dumps the pixels and palette as plain text for an independent decoder to be checked
// against.
//
//   gif_dump gen BITS INTERLACED TRANSPARENT WIDTH HEIGHT SEED OUT.gif OUT.txt
//   gif_dump design NAME OUT.txt
//   gif_dump read IN.gif OUT.txt
//
// The dump holds the lines "size W H", "colors N", "transparent T", "interlaced I",
// "cells C", "left l0 .. l13", "width w0 .. w13" (the cell layout the digit loader would
// give), then "palette" and N lines "r g b" (the low 8 bits, as written to a GIF), then
// "pixels" and H lines of W indexes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Status.h"
#include "config/DigitSet.h"
#include "gr/FileGRIO.h"
#include "gr/GRImage.h"
#include "tools/DigitDesigns.h"

namespace {

// A small deterministic generator (xorshift32), so a seed always gives the same image.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t state_;
};

// Rows come in bands of three kinds, so that the encoder meets noise (many short strings,
// which fill the code table quickly), runs of random length and a repeating ramp (long
// strings).
void FillPattern(GRImage* image, int colors, Random* random) {
  constexpr int kBandRows = 7;
  int runColor = 0, runLeft = 0;
  for (int y = 0; y < image->height; ++y) {
    int band = (y / kBandRows) % 3;
    for (int x = 0; x < image->width; ++x) {
      int c;
      if (band == 0) {
        c = random->Below(colors);
      } else if (band == 1) {
        if (runLeft == 0) {
          runColor = random->Below(colors);
          runLeft = 1 + random->Below(40);
        }
        --runLeft;
        c = runColor;
      } else {
        c = (x + 3 * y) % colors;
      }
      image->SetPixel(x, y, c);
    }
  }
}

Status Generate(GRImage* image, int bits, int interlaced, int transparent, int width, int height,
                uint32_t seed) {
  Random random(seed);
  int colors = 1 << bits;
  for (int i = 0; i < colors; ++i) {
    uint32_t rgb = random.Next();
    image->AllocateColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  }
  if (Status allocated = image->Allocate(width, height); !allocated.ok()) return allocated;
  FillPattern(image, colors, &random);
  image->SetInterlace(interlaced);
  if (transparent) image->SetTransparent(random.Below(colors));
  return Status::OK();
}

bool WriteGIFFile(const GRImage& image, const char* path) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  FileGRIO sink(file);
  bool ok = image.WriteGIF(sink).ok();
  sink.Flush();
  ok = std::ferror(file) == 0 && ok;
  return std::fclose(file) == 0 && ok;
}

void PrintValues(FILE* out, const char* key, const int16_t* values) {
  std::fprintf(out, "%s", key);
  for (int i = 0; i < kMaxDigitCells; ++i) std::fprintf(out, " %d", values[i]);
  std::fprintf(out, "\n");
}

// Dumps image; `set` holds the image whose cells are shown.
bool Dump(DigitSet* set, const char* path) {
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) return false;
  const GRImage& image = set->image;
  SetDigitCells(set);
  std::fprintf(out, "size %d %d\n", image.width, image.height);
  std::fprintf(out, "colors %d\n", image.colorCount);
  std::fprintf(out, "transparent %d\n", image.transparentIndex);
  std::fprintf(out, "interlaced %d\n", image.interlaced ? 1 : 0);
  std::fprintf(out, "cells %d\n", set->cellCount);
  PrintValues(out, "left", set->cellLeft);
  PrintValues(out, "width", set->cellWidth);
  std::fprintf(out, "palette\n");
  for (int i = 0; i < image.colorCount; ++i) {
    std::fprintf(out, "%d %d %d\n", image.paletteRed[i] & 0xFF, image.paletteGreen[i] & 0xFF,
                 image.paletteBlue[i] & 0xFF);
  }
  std::fprintf(out, "pixels\n");
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      std::fprintf(out, x == 0 ? "%d" : " %d", image.GetPixel(x, y));
    }
    std::fprintf(out, "\n");
  }
  return std::fclose(out) == 0;
}

int Fail(const char* what) {
  std::fprintf(stderr, "gif_dump: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 10 && std::strcmp(argv[1], "gen") == 0) {
    int bits = std::atoi(argv[2]);
    if (bits < 1 || bits > 8) return Fail("colour bits must be 1..8");
    DigitSet set;
    Status made =
        Generate(&set.image, bits, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                 std::atoi(argv[6]), static_cast<uint32_t>(std::strtoul(argv[7], nullptr, 10)));
    if (!made.ok()) return Fail(made.message().c_str());
    if (!WriteGIFFile(set.image, argv[8])) return Fail("cannot write the GIF");
    return Dump(&set, argv[9]) ? 0 : Fail("cannot write the dump");
  }
  if (argc == 4 && std::strcmp(argv[1], "design") == 0) {
    const DigitDesign* design = FindDigitDesign(argv[2]);
    if (design == nullptr) return Fail("unknown design");
    DigitSet set;
    Status drawn = design->draw(&set.image);
    if (!drawn.ok()) return Fail(drawn.message().c_str());
    return Dump(&set, argv[3]) ? 0 : Fail("cannot write the dump");
  }
  if (argc == 4 && std::strcmp(argv[1], "read") == 0) {
    FILE* file = std::fopen(argv[2], "rb");
    if (file == nullptr) return Fail("cannot open the GIF");
    DigitSet set;
    Status read = set.image.ReadGIF(file);
    std::fclose(file);
    if (!read.ok()) return Fail(read.message().c_str());
    return Dump(&set, argv[3]) ? 0 : Fail("cannot write the dump");
  }
  return Fail(
      "usage: gif_dump gen BITS INTERLACED TRANSPARENT WIDTH HEIGHT SEED OUT.gif OUT.txt | "
      "design NAME OUT.txt | read IN.gif OUT.txt");
}
