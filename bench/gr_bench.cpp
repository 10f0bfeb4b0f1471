// Speed of the GIF encoder and decoder on a typical counter image (six digit cells of
// 15 x 20 pixels, 16 colours) and on a 400 x 300 image with gradients, noise, flat areas
// and text (256 colours); and of the encoder on sets of counter images that each show a
// different count, encoded in turn, as a server that serves a new count per request does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "common/Status.h"
#include "gr/GRImage.h"
#include "gr/MemoryGRIO.h"

namespace {

// A new image of width x height pixels; the benchmarks cannot go on without it.
std::unique_ptr<GRImage> NewImage(int width, int height) {
  auto image = std::make_unique<GRImage>();
  if (Status allocated = image->Allocate(width, height); !allocated.ok()) {
    std::fprintf(stderr, "gr_bench: %s\n", allocated.message().c_str());
    std::exit(1);
  }
  return image;
}

// One glyph of the built-in font with its top-left corner at (x, y).
void DrawGlyph(GRImage* image, int x, int y, int code, int color) {
  const char text[] = {static_cast<char>(code), '\0'};
  image->DrawString(BuiltinFont, x, y, text, color);
}

// A one-pixel outline with the corners (x1, y1) and (x2, y2).
void DrawOutline(GRImage* image, int x1, int y1, int x2, int y2, int color) {
  image->FillRectangle(x1, y1, x2, y1, color);
  image->FillRectangle(x1, y2, x2, y2, color);
  image->FillRectangle(x1, y1, x1, y2, color);
  image->FillRectangle(x2, y1, x2, y2, color);
}

// A line from (x1, y1) to (x2, y2) whose x runs further than its y (Bresenham's walk from
// the left end).
void DrawFlatLine(GRImage* image, int x1, int y1, int x2, int y2, int color) {
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int dx = x2 - x1;
  const int dy = std::abs(y2 - y1);
  const int step = y2 > y1 ? 1 : -1;
  int d = 2 * dy - dx;
  for (int x = x1, y = y1; x <= x2; ++x) {
    image->SetPixel(x, y, color);
    if (d < 0) {
      d += 2 * dy;
    } else {
      y += step;
      d += 2 * (dy - dx);
    }
  }
}

constexpr int kCellWidth = 15;
constexpr int kCellHeight = 20;
constexpr int kCells = 6;

// Six digit cells side by side: a shaded background, a one-pixel frame, the digit in the
// built-in font with a drop shadow, 16 colours. Cell c shows digit digits[c].
std::unique_ptr<GRImage> CounterImage(const int* digits) {
  auto image = NewImage(kCells * kCellWidth, kCellHeight);
  for (int i = 0; i < 16; ++i) image->AllocateColor(i * 17, i * 17, 64 + i * 12);
  for (int cell = 0; cell < kCells; ++cell) {
    int left = cell * kCellWidth;
    for (int y = 0; y < kCellHeight; ++y) {
      image->FillRectangle(left, y, left + kCellWidth - 1, y, 1 + y / 5);  // shading bands
    }
    DrawOutline(image.get(), left, 0, left + kCellWidth - 1, kCellHeight - 1, 8);
    int digit = '0' + digits[cell];
    DrawGlyph(image.get(), left + 4, 3, digit, 6);   // shadow
    DrawGlyph(image.get(), left + 3, 2, digit, 15);  // digit
  }
  return image;
}

std::unique_ptr<GRImage> CounterImage() {
  int digits[kCells];
  for (int cell = 0; cell < kCells; ++cell) digits[cell] = (cell * 7 + 3) % 10;
  return CounterImage(digits);
}

constexpr int kDrumWidth = 20;
constexpr int kDrumHeight = 30;

// Six drum cells of 20 x 30 pixels, interlaced, 12 colours, like the odometer digit set: a
// dark drum shaded in bands towards its top and bottom edges, a separator line between
// cells, and a light digit whose edges fade into the drum in two steps.
std::unique_ptr<GRImage> DrumImage(const int* digits) {
  auto image = NewImage(kCells * kDrumWidth, kDrumHeight);
  image->SetInterlace(1);
  for (int i = 0; i < 8; ++i) image->AllocateColor(20 + i * 10, 20 + i * 10, 24 + i * 11);
  const int separator = image->AllocateColor(90, 90, 90);
  const int edgeDark = image->AllocateColor(120, 118, 110);
  const int edgeLight = image->AllocateColor(180, 177, 166);
  const int ink = image->AllocateColor(240, 236, 222);
  for (int cell = 0; cell < kCells; ++cell) {
    int left = cell * kDrumWidth;
    for (int y = 0; y < kDrumHeight; ++y) {
      int fromEdge = y < kDrumHeight / 2 ? y : kDrumHeight - 1 - y;
      image->FillRectangle(left, y, left + kDrumWidth - 1, y, fromEdge / 2 > 7 ? 7 : fromEdge / 2);
    }
    image->FillRectangle(left + kDrumWidth - 1, 0, left + kDrumWidth - 1, kDrumHeight - 1,
                         separator);
    int digit = '0' + digits[cell];
    for (int dx = 0; dx <= 2; ++dx)
      for (int dy = 0; dy <= 2; ++dy)
        DrawGlyph(image.get(), left + 5 + dx, 6 + dy, digit, edgeDark);
    DrawGlyph(image.get(), left + 6, 7, digit, edgeLight);
    DrawGlyph(image.get(), left + 7, 7, digit, ink);
  }
  return image;
}

// The six digits of count (below 10^6), most significant first.
void SixDigits(long count, int* digits) {
  for (int cell = kCells - 1; cell >= 0; --cell, count /= 10) digits[cell] = count % 10;
}

// kVarying images of the counts that a counter shows on successive visits, spread out so
// that every digit place changes from one image to the next.
constexpr int kVarying = 64;
template <class Draw>
std::vector<std::unique_ptr<GRImage>> VaryingImages(Draw draw) {
  std::vector<std::unique_ptr<GRImage>> images;
  for (int i = 0; i < kVarying; ++i) {
    int digits[kCells];
    SixDigits(104729L + 123457L * i, digits);
    images.push_back(draw(digits));
  }
  return images;
}

// 400 x 300, 256 colours: a gradient band, a noise band, flat rectangles and lines, text.
std::unique_ptr<GRImage> VariedImage() {
  auto image = NewImage(400, 300);
  for (int i = 0; i < 256; ++i) image->AllocateColor(i, (i * 7) & 0xFF, 255 - i);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 400; ++x) image->SetPixel(x, y, (x * 255 / 399 + y / 10) & 0xFF);
  unsigned v = 12345;
  for (int y = 100; y < 160; ++y)
    for (int x = 0; x < 400; ++x) {
      v = v * 1103515245u + 12345u;
      image->SetPixel(x, y, (v >> 16) & 0xFF);
    }
  image->FillRectangle(0, 160, 399, 299, 30);
  for (int i = 0; i < 12; ++i) {
    image->FillRectangle(10 + i * 32, 170 + (i % 3) * 20, 30 + i * 32, 230, 40 + i * 15);
  }
  for (int i = 0; i < 40; ++i) DrawFlatLine(image.get(), 0, 160 + i * 3, 399, 299 - i * 2, 200 + i);
  image->DrawString(BuiltinFont, 20, 260, "Tallix counters: 0123456789 hits", 255);
  return image;
}

void Encode(benchmark::State& state, const GRImage& image) {
  MemoryGRIO sink;
  for (auto _ : state) {
    sink.Clear();
    image.WriteGIF(sink);
    benchmark::DoNotOptimize(sink.Bytes().data());
  }
  state.SetItemsProcessed(state.iterations() * image.width * image.height);
  state.counters["gif_bytes"] = static_cast<double>(sink.Size());
}

// Encodes the images in turn, so that no one image's branches can be learnt. The time per
// iteration is the time per image; time_per_pixel (in seconds, n = 10^-9) divides it by the pixels of an image.
void EncodeInTurn(benchmark::State& state, const std::vector<std::unique_ptr<GRImage>>& images) {
  MemoryGRIO sink;
  size_t next = 0;
  long bytes = 0;
  for (auto _ : state) {
    sink.Clear();
    images[next]->WriteGIF(sink);
    benchmark::DoNotOptimize(sink.Bytes().data());
    bytes += static_cast<long>(sink.Size());
    next = next + 1 == images.size() ? 0 : next + 1;
  }
  const double pixels = static_cast<double>(images[0]->width) * images[0]->height;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
  state.counters["gif_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  state.counters["time_per_pixel"] = benchmark::Counter(
      pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Decode(benchmark::State& state, const GRImage& image) {
  MemoryGRIO sink;
  image.WriteGIF(sink);
  std::vector<unsigned char> gif = sink.Bytes();
  GRImage target;
  for (auto _ : state) {
    FILE* file = fmemopen(gif.data(), gif.size(), "rb");
    Status read = target.ReadGIF(file);
    std::fclose(file);
    if (!read.ok()) {
      state.SkipWithError(read.message().c_str());
      break;
    }
    benchmark::DoNotOptimize(target.pixelColumns);
  }
  state.SetItemsProcessed(state.iterations() * image.width * image.height);
  state.counters["gif_bytes"] = static_cast<double>(gif.size());
}

void BM_EncodeCounter(benchmark::State& state) { Encode(state, *CounterImage()); }
void BM_DecodeCounter(benchmark::State& state) { Decode(state, *CounterImage()); }
void BM_EncodeCounterVarying(benchmark::State& state) {
  EncodeInTurn(state, VaryingImages([](const int* d) { return CounterImage(d); }));
}
void BM_EncodeDrumVarying(benchmark::State& state) {
  EncodeInTurn(state, VaryingImages([](const int* d) { return DrumImage(d); }));
}
void BM_EncodeDrumSame(benchmark::State& state) {
  EncodeInTurn(state, VaryingImages([](const int*) {
                 const int digits[kCells] = {1, 0, 4, 7, 2, 9};
                 return DrumImage(digits);
               }));
}
void BM_EncodeVaried400x300(benchmark::State& state) { Encode(state, *VariedImage()); }
void BM_DecodeVaried400x300(benchmark::State& state) { Decode(state, *VariedImage()); }

BENCHMARK(BM_EncodeCounter);
BENCHMARK(BM_DecodeCounter);
BENCHMARK(BM_EncodeCounterVarying);
BENCHMARK(BM_EncodeDrumVarying);
BENCHMARK(BM_EncodeDrumSame);
BENCHMARK(BM_EncodeVaried400x300);
BENCHMARK(BM_DecodeVaried400x300);

}  // namespace

BENCHMARK_MAIN();
