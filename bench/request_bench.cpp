// Speed of one request's work without the network: reading a typical browser request,
// building the effective style, rendering a six-digit counter and encoding the GIF into a
// byte sink, each stage alone and all four together. Also the answer to a connection that
// sent nothing (the message image), which load generators that drop connections cause.
//
// The set-up is a real one: a parameter file, a counter file and the odometer digit set
// drawn by the tallix-digits designs into a scratch directory, read by the parameter-file
// reader into the owners a server has (settings, styles, digit sets, counter file); the logs
// stay closed. CreateGIFStyle is given a real (unconnected) TCPSocket, which only its
// failure paths would use.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "config/CounterFile.h"
#include "config/DigitSetCache.h"
#include "config/GIFStyle.h"
#include "config/ParameterFile.h"
#include "config/RepeatVisitTable.h"
#include "gr/FileGRIO.h"
#include "gr/GRIO.h"
#include "gr/GRImage.h"
#include "gr/MemoryGRIO.h"
#include "image/RequestContext.h"
#include "image/Modes.h"
#include "image/ServerParts.h"
#include "image/creatgif.h"
#include "log/LogFile.h"
#include "net/TCPSocket.h"
#include "request/Keywords.h"
#include "request/ParseURL.h"
#include "request/ReadRequest.h"
#include "request/RequestInfo.h"
#include "tools/DigitDesigns.h"

namespace {

// What a browser sends for <img src="http://host:8081/BENCH|STY=ODO">.
constexpr char kRequestText[] =
    "GET /BENCH|STY=ODO HTTP/1.1\r\n"
    "Host: counter.example.org:8081\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\r\n"
    "Accept: image/avif,image/webp,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5\r\n"
    "Accept-Language: en-US,en;q=0.5\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Connection: keep-alive\r\n"
    "Referer: http://www.example.org/index.html\r\n"
    "\r\n";

// The counter starts with six significant digits and keeps them for the whole run.
constexpr char kParameters[] =
    "THREAD = 8\n"
    "MAXCNTRS = 10\n"
    "LOGREQ = N\n"
    "LOGERR = N\n"
    "[DEFAULT]\n"
    "DIGIT = DEFAULT\n"
    "DMAX = 6\n"
    "[ODO]\n"
    "DIGIT = DEFAULT\n";
constexpr char kCounters[] = "BENCH             100000 Jan 01 2025\n";
constexpr int kStartCount = 100000;
// Renders between two resets of the counter to kStartCount, so that it stays six digits.
constexpr int kResetMask = 0xFFFF;

// A sink that only counts, so that encoding is measured without storing the bytes.
class CountingGRIO : public GRIO {
 public:
  void PutBYTE(int) override { ++count; }
  void PutWORD(int) override { count += 2; }
  void PutNUM(const unsigned char*, int n) override { count += n; }
  void Flush() override {}
  long count = 0;
};

void WriteText(const std::string& path, const char* text) {
  FILE* file = fopen(path.c_str(), "w");
  if (file == nullptr) throw "cannot write the benchmark set-up";
  fputs(text, file);
  fclose(file);
}

// The scratch set-up and one worker's records, made once for all benchmarks.
struct Setup {
  Setup() {
    char pattern[] = "/tmp/tallix-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw "cannot make a scratch directory";
    dir = pattern;
    std::filesystem::create_directory(dir + "/dig");
    DrawDigits(dir + "/dig/DEFAULT.GIF");
    WriteText(dir + "/tqcount", kCounters);
    std::string parameters = "CFILE = " + dir + "/tqcount\nDPATH = " + dir + "/dig\n" + kParameters;
    WriteText(dir + "/bench.par", parameters.c_str());
    if (!ReadParameterFile((dir + "/bench.par").c_str(), &config).ok()) {
      throw "cannot read parameters";
    }
    const Settings& settings = *config.settings;
    counters.LoadCounterValues(settings.counterFilePath.c_str(), settings.maxCounters,
                               settings.newCounterFile);
    digits = std::make_unique<DigitSetCache>(settings.digitPath, settings.maxDigitSets);
    digits->LoadStyleSets(*config.styles);
    screen.Init(settings.screenRecords, settings.screenMinutes);
    parts = {config.settings.get(), config.styles.get(), digits.get(), &counters, &screen,
             &errorLog};

    record.message = message;
    record.request = &request;
    record.urlParameters = true;
    record.styles = config.styles.get();
    ctx.threadNumber = 1;
    ctx.url = url;
    ctx.clientAddress = address;
    ctx.request = &request;
    ctx.style = &style;
    ctx.parts = &parts;
  }
  ~Setup() { std::filesystem::remove_all(dir); }

  // Every kResetMask + 1 calls, presets the counter back to kStartCount.
  void KeepSixDigits() {
    if ((++renders & kResetMask) != 0) return;
    counters.UpdateCounter(counters.FindCounter("BENCH", CounterLookup::kFind),
                           CounterUpdate::kPreset, kStartCount);
  }

  static void DrawDigits(const std::string& path) {
    GRImage picture;
    if (!FindDigitDesign("odometer")->draw(&picture).ok()) throw "cannot draw the digit set";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) throw "cannot write the digit set";
    FileGRIO sink(file);
    picture.WriteGIF(sink);
    fclose(file);
  }

  // Reads the request text as the worker does: a fresh copy, cut into lines in place.
  bool Read() {
    std::memcpy(text, kRequestText, sizeof kRequestText);
    record.requestText = text;
    return ReadRequest(&record);
  }

  std::string dir;
  Configuration config;
  CounterFile counters;
  std::unique_ptr<DigitSetCache> digits;
  RepeatVisitTable screen;
  ErrorLog errorLog;      // never opened
  ServerParts parts;
  char text[sizeof kRequestText];
  char message[kRequestMessageSize];
  char url[201] = "/BENCH|STY=ODO";
  char address[kAddressTextSize] = "127.0.0.1";
  ParseRecord record{};
  RequestInfo request{};
  GIFStyle style{};
  RequestContext ctx{};
  long renders = 0;

  // Builds the request's style; false when the build failed.
  bool BuildStyle() {
    Response failure;
    return CreateGIFStyle(&ctx, &failure);
  }
};

Setup& TheSetup() {
  static Setup* setup = new Setup;
  return *setup;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "request_bench: %s\n", what);
    abort();
  }
}

void BM_ReadRequest(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) benchmark::DoNotOptimize(s.Read());
  Check(s.Read(), "ReadRequest rejected the request");
}
BENCHMARK(BM_ReadRequest);

void BM_CreateGIFStyle(benchmark::State& state) {
  Setup& s = TheSetup();
  Check(s.Read(), "ReadRequest rejected the request");
  Response failure;
  bool built = false;
  for (auto _ : state) benchmark::DoNotOptimize(built = CreateGIFStyle(&s.ctx, &failure));
  Check(built, "CreateGIFStyle failed");
}
BENCHMARK(BM_CreateGIFStyle);

// A request's DIGIT name that has no file (DN=NOSUCH): the cache remembers it, so each
// request after the first costs a lookup...
void BM_MissingDigitSet(benchmark::State& state) {
  Setup& s = TheSetup();
  const DigitSet* set = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(s.digits->LoadRequested("NOSUCH", &set));
  Check(set == nullptr, "a set named NOSUCH was found");
}
BENCHMARK(BM_MissingDigitSet);

// ...where looking for the file again would scan the digit directory each time.
void BM_DigitDirectoryScan(benchmark::State& state) {
  Setup& s = TheSetup();
  const std::string directory = s.dir + "/dig";
  for (auto _ : state) {
    DigitSet set;
    benchmark::DoNotOptimize(DigitSetCache::ReadDigitSet("NOSUCH", directory, &set));
  }
}
BENCHMARK(BM_DigitDirectoryScan);

void BM_RenderCounter(benchmark::State& state) {
  Setup& s = TheSetup();
  Check(s.Read() && s.BuildStyle(), "request set-up failed");
  for (auto _ : state) {
    std::unique_ptr<GRImage> image = RenderMode(&s.ctx).image;
    benchmark::DoNotOptimize(image.get());
    s.KeepSixDigits();
  }
}
BENCHMARK(BM_RenderCounter);

// The same counter in a frame (FRAME=4): the digit cells no longer span whole canvas
// columns, so each column is copied as a run of its own, and the frame is drawn.
void BM_RenderFramedCounter(benchmark::State& state) {
  Setup& s = TheSetup();
  Check(s.Read(), "ReadRequest rejected the request");
  s.request.frameWidth = 4;
  Check(s.BuildStyle(), "request set-up failed");
  for (auto _ : state) {
    std::unique_ptr<GRImage> image = RenderMode(&s.ctx).image;
    benchmark::DoNotOptimize(image.get());
    s.KeepSixDigits();
  }
  Check(s.Read() && s.BuildStyle(), "request set-up failed");  // back to no frame
}
BENCHMARK(BM_RenderFramedCounter);

void BM_WriteGIF(benchmark::State& state) {
  Setup& s = TheSetup();
  Check(s.Read() && s.BuildStyle(), "request set-up failed");
  std::unique_ptr<GRImage> image = RenderMode(&s.ctx).image;
  CountingGRIO sink;
  for (auto _ : state) image->WriteGIF(sink);
  state.counters["bytes"] = static_cast<double>(sink.count) / state.iterations();
}
BENCHMARK(BM_WriteGIF);

// The four stages of one counter request, the GIF collected in memory.
void BM_WholeRequest(benchmark::State& state) {
  Setup& s = TheSetup();
  MemoryGRIO sink;
  for (auto _ : state) {
    s.Read();
    s.BuildStyle();
    std::unique_ptr<GRImage> image = RenderMode(&s.ctx).image;
    sink.Clear();
    image->WriteGIF(sink);
    s.KeepSixDigits();
  }
  Check(sink.Size() > 0, "the request failed");
  state.counters["bytes"] = static_cast<double>(sink.Size());
}
BENCHMARK(BM_WholeRequest);

// A connection that closed without sending: the empty request text is answered with the
// image of the reader's message.
void BM_EmptyRequestMessage(benchmark::State& state) {
  Setup& s = TheSetup();
  MemoryGRIO sink;
  for (auto _ : state) {
    s.text[0] = '\0';
    s.record.requestText = s.text;
    ReadRequest(&s.record);
    std::unique_ptr<GRImage> image(CreateMessageGIF(s.message));
    sink.Clear();
    image->WriteGIF(sink);
  }
  state.counters["bytes"] = static_cast<double>(sink.Size());
}
BENCHMARK(BM_EmptyRequestMessage);

}  // namespace

BENCHMARK_MAIN();
