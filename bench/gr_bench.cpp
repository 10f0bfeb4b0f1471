// Speed of the GIF encoder and decoder on a typical counter image (six digit cells of
// 15 x 20 pixels, 16 colours) and on a 400 x 300 image with gradients, noise, flat areas
// and text (256 colours).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "gr/GRImage.h"
#include "gr/MemoryGRIO.h"

namespace {

constexpr int kCellWidth = 15;
constexpr int kCellHeight = 20;
constexpr int kCells = 6;

// Six digit cells side by side: a shaded background, a one-pixel frame, the digit in the
// built-in font with a drop shadow, 16 colours.
std::unique_ptr<GRImage> CounterImage() {
  auto image = std::make_unique<GRImage>(kCells * kCellWidth, kCellHeight);
  for (int i = 0; i < 16; ++i) image->AllocateColor(i * 17, i * 17, 64 + i * 12);
  for (int cell = 0; cell < kCells; ++cell) {
    int left = cell * kCellWidth;
    for (int y = 0; y < kCellHeight; ++y) {
      image->FillRectangle(left, y, left + kCellWidth - 1, y, 1 + y / 5);  // shading bands
    }
    image->DrawRectangle(left, 0, left + kCellWidth - 1, kCellHeight - 1, 8);
    int digit = '0' + (cell * 7 + 3) % 10;
    image->DrawChar(BuiltinFont, left + 4, 3, digit, 6);   // shadow
    image->DrawChar(BuiltinFont, left + 3, 2, digit, 15);  // digit
  }
  return image;
}

// 400 x 300, 256 colours: a gradient band, a noise band, flat rectangles and lines, text.
std::unique_ptr<GRImage> VariedImage() {
  auto image = std::make_unique<GRImage>(400, 300);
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
  for (int i = 0; i < 40; ++i) image->DrawLine(0, 160 + i * 3, 399, 299 - i * 2, 200 + i);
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

void Decode(benchmark::State& state, const GRImage& image) {
  MemoryGRIO sink;
  image.WriteGIF(sink);
  std::vector<unsigned char> gif = sink.Bytes();
  GRImage target;
  for (auto _ : state) {
    FILE* file = fmemopen(gif.data(), gif.size(), "rb");
    try {
      target.ReadGIF(file);
    } catch (const char* text) {
      state.SkipWithError(text);
    }
    std::fclose(file);
    benchmark::DoNotOptimize(target.pixelColumns);
  }
  state.SetItemsProcessed(state.iterations() * image.width * image.height);
  state.counters["gif_bytes"] = static_cast<double>(gif.size());
}

void BM_EncodeCounter(benchmark::State& state) { Encode(state, *CounterImage()); }
void BM_DecodeCounter(benchmark::State& state) { Decode(state, *CounterImage()); }
void BM_EncodeVaried400x300(benchmark::State& state) { Encode(state, *VariedImage()); }
void BM_DecodeVaried400x300(benchmark::State& state) { Decode(state, *VariedImage()); }

BENCHMARK(BM_EncodeCounter);
BENCHMARK(BM_DecodeCounter);
BENCHMARK(BM_EncodeVaried400x300);
BENCHMARK(BM_DecodeVaried400x300);

}  // namespace

BENCHMARK_MAIN();
