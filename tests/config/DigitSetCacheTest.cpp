// The digit-set cache: loading digit GIFs with and without the width extension, the
// case-insensitive file lookup, names that are never opened, failed loads, the full cache,
// the styles' sets, the start-up loading, the memory of names that could not be loaded and
// concurrent loads.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ConfigTestSupport.h"
#include "common/Verbose.h"
#include "config/DigitSetCache.h"

namespace {

using configtest::ConfigTestBase;
using configtest::WriteFile;

// The clock of the caches of these tests.
int64_t fakeNowMs = 0;
int64_t FakeClock() { return fakeNowMs; }

// A GIF89a file of width x height pixels with a two-colour table and every pixel index
// (x % 2), optionally carrying an application extension with the given data. The LZW data
// use a minimum code size of 7, so every code is one byte, and a clear code every 100
// pixels keeps the code width from growing.
std::string MakeGif(int width, int height, const std::vector<unsigned char>& appData = {}) {
  std::string gif = "GIF89a";
  auto word = [&gif](int v) {
    gif += static_cast<char>(v & 0xFF);
    gif += static_cast<char>((v >> 8) & 0xFF);
  };
  word(width);
  word(height);
  gif += static_cast<char>(0x80);  // global colour table of 2 entries
  gif += '\0';
  gif += '\0';
  gif += std::string("\x00\x00\x00\xff\xff\xff", 6);
  if (!appData.empty()) {
    gif += "\x21\xff\x0b";
    gif += "TALLIXDG1.0";
    gif += static_cast<char>(appData.size());
    gif.append(reinterpret_cast<const char*>(appData.data()), appData.size());
    gif += '\0';
  }
  gif += ',';
  word(0);
  word(0);
  word(width);
  word(height);
  gif += '\0';
  const int clearCode = 128, endCode = 129;
  std::string codes;
  for (int i = 0; i < width * height; ++i) {
    if (i % 100 == 0) codes += static_cast<char>(clearCode);
    codes += static_cast<char>((i % width) % 2);
  }
  codes += static_cast<char>(endCode);
  gif += static_cast<char>(7);
  for (size_t at = 0; at < codes.size(); at += 255) {
    std::string block = codes.substr(at, 255);
    gif += static_cast<char>(block.size());
    gif += block;
  }
  gif += '\0';
  gif += ';';
  return gif;
}

// Width extension data: a cell count and 14 widths, low byte first.
std::vector<unsigned char> WidthExtension(int count, const std::vector<int>& widths) {
  std::vector<unsigned char> data(kWidthExtensionLength, 0);
  data[0] = static_cast<unsigned char>(count);
  for (size_t i = 0; i < widths.size(); ++i) {
    data[1 + 2 * i] = static_cast<unsigned char>(widths[i] & 0xFF);
    data[2 + 2 * i] = static_cast<unsigned char>(widths[i] >> 8);
  }
  return data;
}

class DigitCacheTest : public ConfigTestBase {
 protected:
  void SetUp() override {
    ConfigTestBase::SetUp();
    digits_ = dir_ + "/dig";
    std::filesystem::create_directory(digits_);
    fakeNowMs = 1000;
  }
  void TearDown() override {
    verbose = 0;
    ConfigTestBase::TearDown();
  }

  // Reads a parameter file whose DPATH is the test's digit directory, plus more lines, and
  // makes the cache of its DPATH and MAXDIG on the fake clock.
  void Configure(const std::string& more = "") {
    Read("DPATH=" + digits_ + "\n" + more);
    cache_ = std::make_unique<DigitSetCache>(settings().digitPath, settings().maxDigitSets,
                                             FakeClock);
  }

  void PutGif(const std::string& file, int width, const std::vector<unsigned char>& app = {}) {
    WriteFile(digits_ + "/" + file, MakeGif(width, 3, app));
  }

  std::string digits_;
  std::unique_ptr<DigitSetCache> cache_;
};

TEST_F(DigitCacheTest, PlainPicturesGetTenEqualCells) {
  PutGif("DEFAULT.GIF", 200);
  PutGif("ODD.GIF", 105);
  Configure();
  const DigitSet* set = cache_->Load("DEFAULT");
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(set->name, "DEFAULT");
  EXPECT_EQ(set->image.width, 200);
  EXPECT_EQ(set->image.height, 3);
  EXPECT_EQ(set->cellCount, 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(set->cellLeft[i], 20 * i);
    EXPECT_EQ(set->cellWidth[i], 20);
  }
  EXPECT_EQ(set->image.GetPixel(21, 1), 1);  // the pixels really were decoded

  const DigitSet* odd = cache_->Load("ODD");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->cellWidth[9], 10);
  EXPECT_EQ(odd->cellLeft[9], 90);
  EXPECT_EQ(odd->cellWidth[10], 0);

  EXPECT_EQ(cache_->Load("DEFAULT"), set);  // cached: no second entry
  EXPECT_EQ(cache_->Count(), 2);
  EXPECT_EQ(cache_->At(0), set);
  EXPECT_EQ(cache_->At(1), odd);
  EXPECT_EQ(cache_->At(2), nullptr);
  EXPECT_EQ(cache_->Find("ODD"), odd);
  EXPECT_EQ(cache_->Find("odd"), nullptr);  // keyed by the name as asked
}

TEST_F(DigitCacheTest, WidthExtensionGivesTheCells) {
  std::vector<int> widths = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 3, 4};
  PutGif("WIDE.GIF", 102, WidthExtension(12, widths));
  Configure();
  const DigitSet* set = cache_->Load("WIDE");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->cellCount, 12);
  int left = 0;
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(set->cellLeft[i], left) << i;
    EXPECT_EQ(set->cellWidth[i], widths[i]) << i;
    left += widths[i];
  }
  EXPECT_EQ(set->cellWidth[12], 0);
  EXPECT_EQ(set->cellWidth[13], 0);
}

TEST_F(DigitCacheTest, FileNamesMatchWithoutRegardToCase) {
  PutGif("blue.gif", 100);
  PutGif("Mixed.Gif", 120);
  PutGif("ext.GIF", 140);
  Configure();
  const DigitSet* lower = cache_->Load("blue");
  const DigitSet* upper = cache_->Load("BLUE");
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(lower, upper);  // two names, two entries
  EXPECT_STREQ(lower->name, "blue");
  EXPECT_STREQ(upper->name, "BLUE");

  const DigitSet* mixed = cache_->Load("MIXED");
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(mixed->image.width, 120);

  // A name with a dot would be a second entry for the same file: never opened.
  for (const char* alias : {"Ext.gif", "EXT.GIF", "ext.", "BLUE.GIF", "DEFAULT.GIF"}) {
    EXPECT_EQ(cache_->Load(alias), nullptr) << alias;
  }
  EXPECT_NE(cache_->Load("EXT"), nullptr);
  EXPECT_EQ(cache_->Count(), 4);
}

TEST_F(DigitCacheTest, EmptyDirectoryMeansTheWorkingDirectory) {
  PutGif("CWD.GIF", 100);
  DigitSet entry;
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(digits_);
  bool loaded = DigitSetCache::ReadDigitSet("cwd", "", &entry);
  std::filesystem::current_path(before);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(entry.image.width, 100);
}

TEST_F(DigitCacheTest, PathLikeNamesAreNeverOpened) {
  // Each of these would find a digit file if it were used as a path.
  PutGif("DEFAULT.GIF", 100);
  WriteFile(dir_ + "/X.GIF", MakeGif(100, 3));
  std::filesystem::create_directory(digits_ + "/a");
  WriteFile(digits_ + "/a/B.GIF", MakeGif(100, 3));
  PutGif("C:X.GIF", 100);
  PutGif("a\\b.GIF", 100);
  PutGif("x..y.GIF", 100);
  Configure();
  for (const char* name : {"../X", "..\\X", "a/b", "a\\b", "C:X", "x..y", "/tmp/X"}) {
    EXPECT_EQ(cache_->Load(name), nullptr) << name;
    DigitSet entry;
    EXPECT_FALSE(DigitSetCache::ReadDigitSet(name, digits_, &entry)) << name;
  }
  EXPECT_EQ(cache_->Count(), 0);
}

TEST_F(DigitCacheTest, LongPathsAreOpenedWholeAndDirectoriesNever) {
  // A directory path of 150 characters (beyond any fixed field but within the system's
  // limit) is used whole.
  std::string deep = dir_ + "/" + std::string(150 - dir_.size() - 1, 'd');
  std::filesystem::create_directory(deep);
  WriteFile(deep + "/A.GIF", MakeGif(100, 3));
  DigitSet fits;
  EXPECT_TRUE(DigitSetCache::ReadDigitSet("A", deep, &fits));

  // A "digit file" that is a directory cannot be opened.
  std::filesystem::create_directory(deep + "/DIR.GIF");
  DigitSet directory;
  EXPECT_FALSE(DigitSetCache::ReadDigitSet("DIR", deep, &directory));
  EXPECT_EQ(directory.image.width, 0);
}

TEST_F(DigitCacheTest, MissingAndBrokenFilesLeaveTheEntryFree) {
  WriteFile(digits_ + "/JUNK.GIF", "this is not a picture\n");
  WriteFile(digits_ + "/SHORT.GIF", MakeGif(100, 3).substr(0, 40));
  PutGif("GOOD.GIF", 100, WidthExtension(3, {10, 20, 30}));
  Configure();
  EXPECT_EQ(cache_->Load("NOPE"), nullptr);
  EXPECT_EQ(cache_->Load("JUNK"), nullptr);
  EXPECT_EQ(cache_->Load("SHORT"), nullptr);
  EXPECT_EQ(cache_->Count(), 0);
  EXPECT_EQ(cache_->Find("JUNK"), nullptr);

  // The next good load takes entry 0, with nothing left over from the failed ones.
  const DigitSet* good = cache_->Load("GOOD");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(cache_->At(0), good);
  EXPECT_STREQ(good->name, "GOOD");
  EXPECT_EQ(good->cellCount, 3);
  EXPECT_EQ(good->cellLeft[2], 30);
  EXPECT_EQ(good->image.width, 100);
}

TEST_F(DigitCacheTest, VerboseMessagesOfFailedLoads) {
  WriteFile(digits_ + "/JUNK.GIF", "this is not a picture\n");
  Configure();
  verbose = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(cache_->Load("nope"), nullptr);
  EXPECT_EQ(cache_->Load("junk"), nullptr);
  EXPECT_EQ(cache_->Load("../x"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Cannot open digit file " + digits_ + "/NOPE.GIF\n" +
                     "Error loading GIF image [" + digits_ + "/JUNK.GIF]\n" +
                     "GIFRead::Decode- Not a GIF file\n" + "Cannot open digit file " + digits_ +
                     "/../X.GIF\n");
}

TEST_F(DigitCacheTest, VerboseMessagesOfASuccessfulLoad) {
  PutGif("DEFAULT.GIF", 100);
  PutGif("wide.gif", 60, WidthExtension(3, {10, 20, 30}));
  Configure();
  verbose = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_NE(cache_->Load(""), nullptr);
  ASSERT_NE(cache_->Load("Wide"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "LoadImage - Read GIF file " + digits_ + "/DEFAULT.GIF\n" +
                     "LoadImage - Read GIF file " + digits_ + "/wide.gif\n");
  EXPECT_EQ(out,
            "ServerInfo::LoadDigit:Null digit name, returning default.gif\n"
            "DEFAULT     pos    0  10  20  30  40  50  60  70  80  90\n"
            "DEFAULT     wid   10  10  10  10  10  10  10  10  10  10\n" +
                digits_ + "/wide.gif Has AppExt\n" +
                "Wide        pos    0  10  30\n"
                "Wide        wid   10  20  30\n");
}

TEST_F(DigitCacheTest, FullCacheGivesTheDefaultSet) {
  PutGif("DEFAULT.GIF", 100);
  PutGif("ONE.GIF", 110);
  PutGif("TWO.GIF", 120);
  Configure("MAXDIG=2\n");
  cache_->LoadStyleSets(styles());
  ASSERT_EQ(cache_->Count(), 1);
  const DigitSet* base = cache_->SetOfStyle(styles().At(0));
  ASSERT_NE(base, nullptr);
  EXPECT_STREQ(base->name, "DEFAULT");
  EXPECT_FALSE(cache_->Full());

  const DigitSet* one = cache_->Load("ONE");
  ASSERT_NE(one, nullptr);
  EXPECT_STREQ(one->name, "ONE");
  EXPECT_TRUE(cache_->Full());

  verbose = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(cache_->Load("TWO"), base);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "ServerInfo::LoadDigit:Max digits loaded, returning default.gif\n");
  verbose = 0;
  EXPECT_EQ(cache_->Load("ONE"), base);  // a full cache answers every name with DEFAULT
  EXPECT_EQ(cache_->Find("ONE"), one);
  EXPECT_EQ(cache_->Find("TWO"), nullptr);
  EXPECT_EQ(cache_->Count(), 2);
}

TEST_F(DigitCacheTest, FullCacheWithoutDefaultGivesNone) {
  PutGif("ONE.GIF", 110);
  PutGif("TWO.GIF", 120);
  Configure("MAXDIG=1\n[DEFAULT]\nDIGIT=ONE\n");
  cache_->LoadStyleSets(styles());
  ASSERT_TRUE(cache_->Full());
  ASSERT_NE(cache_->At(0), nullptr);
  EXPECT_STREQ(cache_->At(0)->name, "ONE");
  // A full cache answers every name with DEFAULT, even the style's own loaded set.
  EXPECT_EQ(cache_->SetOfStyle(styles().At(0)), nullptr);
  EXPECT_EQ(cache_->Load("TWO"), nullptr);
}

TEST_F(DigitCacheTest, StartUpFallsBackToEntryZero) {
  PutGif("DEFAULT.GIF", 100);
  PutGif("blue.gif", 110);
  Configure("[MISSING]\nDIGIT=missing\n[BLUE]\nDIGIT=blue\n[AGAIN]\n");
  testing::internal::CaptureStdout();
  cache_->LoadStyleSets(styles());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "GIF file    missing.gif does not exist\n");
  ASSERT_EQ(cache_->Count(), 2);
  const DigitSet* entry0 = cache_->At(0);
  EXPECT_STREQ(entry0->name, "DEFAULT");
  EXPECT_STREQ(cache_->At(1)->name, "blue");
  EXPECT_EQ(cache_->SetOfStyle(styles().At(0)), entry0);
  EXPECT_EQ(cache_->SetOfStyle(styles().At(1)), entry0);
  EXPECT_EQ(cache_->SetOfStyle(styles().At(2)), cache_->At(1));
  EXPECT_EQ(cache_->SetOfStyle(styles().At(3)), entry0);
}

TEST_F(DigitCacheTest, StartUpWithAFullCacheSkipsTheRest) {
  PutGif("DEFAULT.GIF", 100);
  PutGif("blue.gif", 110);
  Configure("MAXDIG=1\n[BLUE]\nDIGIT=blue\n");
  testing::internal::CaptureStdout();
  cache_->LoadStyleSets(styles());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(cache_->Count(), 1);
  EXPECT_EQ(cache_->SetOfStyle(styles().At(1)), cache_->At(0));
}

TEST_F(DigitCacheTest, StylesResolveTheirSetsThroughTheCache) {
  PutGif("DEFAULT.GIF", 100);
  PutGif("blue.gif", 110);
  Configure("[BLUE]\nDIGIT=blue\n[GONE]\nDIGIT=gone\n");
  EXPECT_EQ(cache_->Count(), 0);  // nothing loaded yet

  const DigitSet* blue = cache_->SetOfStyle(*styles().Find("BLUE"));
  ASSERT_NE(blue, nullptr);
  EXPECT_STREQ(blue->name, "blue");

  const DigitSet* gone = cache_->SetOfStyle(*styles().Find("GONE"));
  ASSERT_NE(gone, nullptr);
  EXPECT_STREQ(gone->name, "DEFAULT");
  EXPECT_EQ(cache_->Count(), 2);
  EXPECT_EQ(cache_->SetOfStyle(*styles().Find("BLUE")), blue);  // loaded once
}

TEST_F(DigitCacheTest, StyleWithoutAnyDigitFileGivesNoSet) {
  Configure("[GONE]\nDIGIT=gone\n");
  EXPECT_EQ(cache_->SetOfStyle(*styles().Find("GONE")), nullptr);
  EXPECT_EQ(cache_->Count(), 0);
}

TEST_F(DigitCacheTest, RequestedNamesFindTheirSetOrSayWhyNot) {
  PutGif("DEFAULT.GIF", 100);
  PutGif("RED.GIF", 110);
  PutGif("BLUE.GIF", 120);
  Configure("MAXDIG=2\n");
  const DigitSet* set = nullptr;
  EXPECT_EQ(cache_->LoadRequested("NOPE", &set), DigitLookup::kCannotLoad);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(cache_->LoadRequested("RED", &set), DigitLookup::kFound);
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(set->name, "RED");
  EXPECT_EQ(cache_->LoadRequested("DEFAULT", &set), DigitLookup::kFound);
  ASSERT_TRUE(cache_->Full());
  // Unlike Load, a full cache does not answer a request's name with DEFAULT.
  EXPECT_EQ(cache_->LoadRequested("BLUE", &set), DigitLookup::kCacheFull);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(cache_->LoadRequested("RED", &set), DigitLookup::kFound);
  EXPECT_STREQ(set->name, "RED");
}

// A name that could not be loaded costs a lookup, not a directory scan, while the cache
// remembers it: with verbose on, each scan that finds nothing prints one line, and a file
// added meanwhile is found only once the memory has ended.
TEST_F(DigitCacheTest, MissingNamesAreNotLookedForAgainWhileRemembered) {
  PutGif("DEFAULT.GIF", 100);
  Configure("[LATE]\nDIGIT=late\n");
  const GIFStyle& late = *styles().Find("LATE");
  verbose = 1;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const DigitSet* set = nullptr;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cache_->Load("NOSUCH"), nullptr);
    EXPECT_EQ(cache_->LoadRequested("NOSUCH", &set), DigitLookup::kCannotLoad);
    ASSERT_NE(cache_->SetOfStyle(late), nullptr);
    EXPECT_STREQ(cache_->SetOfStyle(late)->name, "DEFAULT");
  }
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  verbose = 0;
  EXPECT_EQ(err, "Cannot open digit file " + digits_ + "/NOSUCH.GIF\n" +
                     "Cannot open digit file " + digits_ + "/LATE.GIF\n" +
                     "LoadImage - Read GIF file " + digits_ + "/DEFAULT.GIF\n");

  PutGif("NOSUCH.GIF", 110);
  PutGif("LATE.GIF", 120);
  fakeNowMs += kMissingMemoryMs - 1;
  EXPECT_EQ(cache_->Load("NOSUCH"), nullptr);
  EXPECT_EQ(cache_->LoadRequested("NOSUCH", &set), DigitLookup::kCannotLoad);
  EXPECT_STREQ(cache_->SetOfStyle(late)->name, "DEFAULT");

  fakeNowMs += 1;
  EXPECT_EQ(cache_->LoadRequested("NOSUCH", &set), DigitLookup::kFound);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->image.width, 110);
  EXPECT_EQ(cache_->Load("NOSUCH"), set);
  EXPECT_STREQ(cache_->SetOfStyle(late)->name, "late");
}

TEST_F(DigitCacheTest, TheOldestMissingNameIsForgottenFirst) {
  Configure("MAXDIG=10\n");
  for (size_t i = 0; i <= kMissingNamesMax; ++i) {
    const std::string name = std::string("N").append(std::to_string(i));
    EXPECT_EQ(cache_->Load(name.c_str()), nullptr);
  }
  PutGif("N0.GIF", 100);
  PutGif("N1.GIF", 110);
  EXPECT_NE(cache_->Load("N0"), nullptr);  // forgotten: looked for again
  EXPECT_EQ(cache_->Load("N1"), nullptr);  // still remembered
  fakeNowMs += kMissingMemoryMs;
  EXPECT_NE(cache_->Load("N1"), nullptr);
}

TEST_F(DigitCacheTest, ConcurrentLoadsShareOneEntryPerName) {
  const char* names[] = {"A", "B", "C", "D"};
  for (const char* name : names) PutGif(std::string(name) + ".GIF", 100);
  Configure();
  constexpr int kThreads = 8;
  std::vector<std::vector<const DigitSet*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (const char* name : names) seen[t].push_back(cache_->Load(name));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(cache_->Count(), 4);
  for (int t = 0; t < kThreads; ++t) {
    for (size_t i = 0; i < seen[t].size(); ++i) {
      const char* name = names[i % 4];
      ASSERT_NE(seen[t][i], nullptr);
      EXPECT_EQ(seen[t][i], cache_->Find(name));
    }
  }
}

// Requests racing to load sets into a cache with room for only some of them, and for names
// that cannot be loaded: every found set is the one asked for and can be read while others
// are published, the cache fills up to MAXDIG sets and no further, and a missing name is
// never found.
TEST_F(DigitCacheTest, ConcurrentRequestsFillTheCacheOnce) {
  const std::vector<std::string> present = {"A", "B", "C", "D", "E"};
  for (const std::string& name : present) PutGif(name + ".GIF", 100);
  const std::vector<std::string> names = {"A", "X", "B", "C", "Y", "D", "E"};
  Configure("MAXDIG=3\n");
  constexpr int kThreads = 8;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < names.size(); ++i) {
          const std::string& name = names[(i + t) % names.size()];
          const bool missing = name == "X" || name == "Y";
          const DigitSet* set = nullptr;
          const DigitLookup found = cache_->LoadRequested(name.c_str(), &set);
          if (found != DigitLookup::kFound) continue;
          if (missing) ++failures[t];
          if (set == nullptr || name != set->name || set->image.GetPixel(21, 1) != 1) {
            ++failures[t];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_EQ(cache_->Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cache_->Find(cache_->At(i)->name), cache_->At(i));
}

}  // namespace
