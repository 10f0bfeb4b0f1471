// Helpers of the creatgif tests: digit sets with known cell colours built in memory, pixel
// colours as a GIF shows them, a scratch directory, and a request fixture with the real
// owners (settings, styles, digit-set cache, counter file, screen), an error log on a file
// and a fixed clock, which authorizes and renders as the request pipeline does.
#pragma once

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/CopyText.h"
#include "config/DigitSet.h"
#include "config/GIFStyle.h"
#include "config/CounterFile.h"
#include "config/DigitSetCache.h"
#include "config/ParameterFile.h"
#include "config/RepeatVisitTable.h"
#include "gr/FileGRIO.h"
#include "gr/GRImage.h"
#include "gr/MemoryGRIO.h"
#include "image/Authorization.h"
#include "image/Modes.h"
#include "image/RequestContext.h"
#include "image/Response.h"
#include "image/ServerParts.h"
#include "image/creatgif.h"
#include "log/LogFile.h"
#include "log/LogTime.h"
#include "request/ParseURL.h"
#include "request/RequestInfo.h"

namespace imagetest {

// A colour as a GIF shows it: the low 8 bits of each stored component.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

inline Rgb SlotColor(const GRImage& image, int index) {
  return {image.paletteRed[index] & 0xFF, image.paletteGreen[index] & 0xFF,
          image.paletteBlue[index] & 0xFF};
}

inline Rgb PixelColor(const GRImage& image, int x, int y) {
  return SlotColor(image, image.GetPixel(x, y));
}

inline Rgb Complement(Rgb c) { return {255 - c.r, 255 - c.g, 255 - c.b}; }

// Cell i of a test digit set is filled with CellColor(i) except its bottom row, which is
// the background colour (the set's transparent colour when it has one).
inline Rgb CellColor(int i) { return {18 * i, 9 * i, 5 * i}; }
inline constexpr Rgb kBackground = {1, 2, 3};

// Builds a digit set in memory: cells side by side with the given widths, each `height`
// rows; with `extension` the widths travel in the width extension (14 cells), otherwise
// the ten equal cells of width widths[0]. The background is the transparent colour when
// `transparent` is set.
inline void MakeDigitSet(DigitSet* set, const std::vector<int>& widths, int height,
                         bool extension, bool transparent) {
  const int cells = extension ? static_cast<int>(widths.size()) : kPlainDigitCells;
  int total = 0;
  for (int i = 0; i < cells; ++i) total += extension ? widths[i] : widths[0];
  GRImage& image = set->image;
  image.Allocate(total, height);
  std::vector<int> slots;
  for (int i = 0; i < cells; ++i) {
    Rgb c = CellColor(i);
    slots.push_back(image.AllocateColor(c.r, c.g, c.b));
  }
  int background = image.AllocateColor(kBackground.r, kBackground.g, kBackground.b);
  int x = 0;
  for (int i = 0; i < cells; ++i) {
    int w = extension ? widths[i] : widths[0];
    for (int k = 0; k < w; ++k, ++x) {
      for (int y = 0; y < height; ++y) {
        image.SetPixel(x, y, y == height - 1 ? background : slots[i]);
      }
    }
  }
  image.SetTransparent(transparent ? background : -1);
  if (extension) {
    int16_t w16[kMaxDigitCells] = {};
    for (int i = 0; i < cells && i < kMaxDigitCells; ++i) w16[i] = static_cast<int16_t>(widths[i]);
    unsigned char data[kWidthExtensionLength];
    PackWidthExtension(cells, w16, data);
    image.SetAppExtension("TALLIXDG", "1.0", data, kWidthExtensionLength);
  }
  CopyText(set->name, "TEST");
  SetDigitCells(set);
}

// Writes a digit set's picture as a GIF file.
inline void WriteDigitFile(const DigitSet& set, const std::string& path) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  FileGRIO sink(file);
  set.image.WriteGIF(sink);
  fclose(file);
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The GIF bytes of an image as our encoder writes them.
inline std::string GIFBytes(const GRImage& image) {
  MemoryGRIO sink;
  image.WriteGIF(sink);
  return std::string(sink.Bytes().begin(), sink.Bytes().end());
}

// Expects two images to show the same picture: size, transparency, interlace and the
// shown colour of every pixel.
inline void ExpectSamePicture(const GRImage& actual, const GRImage& expected) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  EXPECT_EQ(actual.interlaced, expected.interlaced);
  EXPECT_EQ(actual.transparentIndex >= 0, expected.transparentIndex >= 0);
  if (actual.transparentIndex >= 0 && expected.transparentIndex >= 0) {
    EXPECT_EQ(SlotColor(actual, actual.transparentIndex),
              SlotColor(expected, expected.transparentIndex));
  }
  int mismatches = 0;
  for (int x = 0; x < actual.width; ++x) {
    for (int y = 0; y < actual.height; ++y) {
      if (PixelColor(actual, x, y) != PixelColor(expected, x, y) && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel (" << x << "," << y << ") " << PixelColor(actual, x, y)
                      << " expected " << PixelColor(expected, x, y);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

inline time_t UtcTime(int year, int month, int day, int hour, int minute) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return timegm(&t);
}

// The time every clock of a test reads.
inline time_t fixedNow = 0;
inline time_t FixedNow() { return fixedNow; }
inline void NoAlarm() {}

// Log timestamp of FixedNow in the UTC zone the fixture sets.
inline std::string LogStamp() {
  char buf[kLogTimeSize];
  return FormatLogTime(buf);
}

// Parameter-file text that points CFILE and DPATH into dir (appended to `settings`).
inline std::string ParameterText(const std::string& dir, const std::string& settings) {
  return "CFILE=" + dir + "/tqcount\nNEWCFILE=Y\nDPATH=" + dir + "/dig\n" + settings;
}

// One request: a scratch directory with the parameter file, counter file, digit files and
// error log, the owners made from them as the server makes them, and the request and style
// records. All clocks read fixedNow (5 Mar 1997 14:07 UTC by default) in the UTC zone; the
// style alarm is silent.
class RequestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    fixedNow = UtcTime(1997, 3, 5, 14, 7);
    SetLogClock(FixedNow);
    SetRenderClock(FixedNow);
    SetStyleAlarm(NoAlarm);
    char pattern[] = "/tmp/imgXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directory(dir_ + "/dig");
    errorLog_ = std::make_unique<ErrorLog>();
    ASSERT_EQ(errorLog_->Open((dir_ + "/TqError.log").c_str()), 1);
    ResetRequestInfo(&request_);
    request_.presetValue = 0;
    request_.userName[0] = '\0';
    request_.password[0] = '\0';
    ctx_.threadNumber = 1;
    ctx_.url = url_;
    ctx_.clientAddress = address_;
    ctx_.clientAddressValue = htonl(INADDR_LOOPBACK);
    ctx_.request = &request_;
    ctx_.style = &style_;
    ctx_.digitSet = nullptr;
    ctx_.parts = &parts_;
    parts_.errorLog = errorLog_.get();
    parts_.screen = &screen_;
    screen_.SetClock(FixedNow);
  }

  void TearDown() override {
    SetLogClock(nullptr);
    SetRenderClock(nullptr);
    SetStyleAlarm(nullptr);
    std::filesystem::remove_all(dir_);
  }

  // Reads the configuration (settings appended to the paths) and a counter file text, and
  // makes the owners of a server from them.
  void Configure(const std::string& settings, const std::string& counters = "") {
    WriteFile(dir_ + "/tqcount", counters);
    WriteFile(dir_ + "/test.par", ParameterText(dir_, settings));
    config_ = Configuration();
    ASSERT_TRUE(ReadParameterFile((dir_ + "/test.par").c_str(), &config_).ok());
    counters_ = std::make_unique<CounterFile>();
    counters_->SetClock(FixedNow);
    LoadCounters();
    digits_ = std::make_unique<DigitSetCache>(config_.settings->digitPath,
                                              config_.settings->maxDigitSets);
    screen_.Init(config_.settings->screenRecords, config_.settings->screenMinutes);
    parts_.settings = config_.settings.get();
    parts_.styles = config_.styles.get();
    parts_.digits = digits_.get();
    parts_.counters = counters_.get();
  }

  // (Re)loads the counter file as the server does at start-up.
  void LoadCounters() {
    const Settings& settings = *config_.settings;
    counters_->LoadCounterValues(settings.counterFilePath.c_str(), settings.maxCounters,
                                 settings.newCounterFile);
  }

  // Puts a copy of the styles, with DEFAULT renamed, in place of the configured ones.
  void RenameDefaultStyle(const char* name) {
    std::vector<GIFStyle> list;
    for (int i = 0; i < config_.styles->Count(); ++i) list.push_back(config_.styles->At(i));
    CopyText(list[0].styleName, name);
    renamedStyles_ = std::make_unique<StyleTable>(std::move(list));
    parts_.styles = renamedStyles_.get();
  }

  // The authorize and render stages of the request pipeline (server/RequestPipeline.cpp):
  // the 401 page of the realm that the guards of the style's mode refuse, else the answer
  // of the mode's renderer.
  Response AuthorizeAndRender() {
    const ModeRow& mode = ModeOf(style_.mode);
    const char* realm = RefusedRealm(mode, &ctx_);
    if (realm != nullptr) return Response::Unauthorized(realm);
    return mode.render(&ctx_);
  }

  std::string ErrorLogText() {
    errorLog_->Flush();
    return ReadFile(dir_ + "/TqError.log");
  }
  // The tail of an error-log entry reported from source file `file` with text (the line
  // number varies).
  static std::string ErrorTail(const std::string& text, const char* file = "creatgif.cpp") {
    return "within file '" + std::string(file) + "'.\n" + text + "\n";
  }

  std::string dir_;
  char url_[201] = "/VISITS";
  char address_[16] = "127.0.0.1";
  Configuration config_;
  std::unique_ptr<StyleTable> renamedStyles_;
  std::unique_ptr<CounterFile> counters_;
  std::unique_ptr<DigitSetCache> digits_;
  RepeatVisitTable screen_;
  ServerParts parts_;
  RequestInfo request_;
  GIFStyle style_;
  std::unique_ptr<ErrorLog> errorLog_;
  RequestContext ctx_{};
  Response answer_;  // what a failed style build answers
};

}  // namespace imagetest
