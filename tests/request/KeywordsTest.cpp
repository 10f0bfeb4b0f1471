// Tests of the keyword tables and the value parsers.
#include "request/Keywords.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// A keyword as written in a table and the code its lookup must return.
struct KeywordCase {
  const char* keyword;
  int code;
};

// The tables as the server documents them, written out independently of Keywords.cpp.
const std::vector<KeywordCase> kModes = {
    {"COUNTER", 37}, {"CNTR", 37},     {"CREP", 43},   {"DATE", 39},    {"GRAPHICHITS", 40},
    {"GHIT", 40},    {"TEXTHITS", 41}, {"THIT", 41},   {"LITERAL", 42}, {"LIT", 42},
    {"PREP", 44},    {"RAND", 45},     {"RANDOM", 45}, {"TIME", 38},
};

// Long and short forms share a code, for example FWIDTH and FW both give 7. The tag codes run from
// 1 to 17.
const std::vector<KeywordCase> kUrlTags = {
    {"CNT", 1},     {"COUNTER", 1},    {"DIGIT", 3},  {"DN", 3},      {"DM", 2},
    {"DMAX", 2},    {"FCOLOR", 6},     {"FRGB", 6},   {"FORMAT", 5},  {"FMT", 5},
    {"FWIDTH", 7},  {"FW", 7},         {"HCOLOR", 9}, {"HRGB", 9},    {"HITFORMAT", 8},
    {"HFMT", 8},    {"INCREMENT", 10}, {"INCR", 10},  {"MODE", 11},   {"NEGATE", 12},
    {"NEG", 12},    {"NODISPLAY", 4},  {"DONT", 4},   {"PRESET", 13}, {"PRE", 13},
    {"ROTATE", 14}, {"ROT", 14},       {"STYLE", 15}, {"STY", 15},    {"TRANSPARENT", 16},
    {"TRAN", 16},   {"TCOLOR", 17},    {"TRGB", 17},
};

// Parameter codes run from 18 to 36 and from 46 to 49, leaving 37 to 45 to the mode table, so the
// three tables never share a code.
const std::vector<KeywordCase> kParameters = {
    {"ALLOWNEW", 27}, {"ANEW", 27},    {"BEEP", 22},     {"CFILE", 28},    {"DPATH", 31},
    {"FLUSH", 26},    {"LOGERR", 24},  {"LOGIN", 29},    {"LOGREQ", 23},   {"LPATH", 32},
    {"MAXCNTRS", 20}, {"MCNT", 20},    {"MAXDIG", 21},   {"NEWCFILE", 25}, {"NCFL", 25},
    {"ONTHEFLY", 33}, {"OFLY", 33},    {"PASSWORD", 30}, {"PASS", 30},     {"PORT", 19},
    {"SCREEN", 34},   {"SCRTIME", 35}, {"SRECORDS", 36}, {"SREC", 36},     {"THREAD", 18},
    {"PROXY", 46},    {"NOCACHE", 47},    {"STORE", 48},    {"STOREKEY", 49},
};

using LookUpFunction = int (*)(char*);

// Converts only ASCII A to Z, independent of the locale, to build the lower-case form of each
// keyword.
std::string LowerCased(const char* text) {
  std::string s = text;
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Each keyword gives its code as written and in lower case, and is left upper-cased.
void ExpectEveryKeywordFound(LookUpFunction lookUp, const std::vector<KeywordCase>& table) {
  for (const KeywordCase& k : table) {
    std::string upper = k.keyword;
    // The lookup takes a writable char* and may change it; data() on a non-const string gives one.
    EXPECT_EQ(lookUp(upper.data()), k.code) << k.keyword;
    EXPECT_EQ(upper, k.keyword);
    std::string lower = LowerCased(k.keyword);
    EXPECT_EQ(lookUp(lower.data()), k.code) << lower;
    // After the lookup the lower-case copy must have been turned back into the upper-case keyword.
    EXPECT_EQ(lower, k.keyword) << "not upper-cased in place";
  }
}

TEST(KeywordTables, EveryModeKeywordFound) { ExpectEveryKeywordFound(ModeCode, kModes); }

TEST(KeywordTables, EveryUrlTagFound) { ExpectEveryKeywordFound(UrlTagCode, kUrlTags); }

TEST(KeywordTables, EveryParameterKeywordFound) {
  ExpectEveryKeywordFound(ParameterCode, kParameters);
}

// The lookups accept any mix of case and write the upper-cased text back into the caller's buffer.
TEST(KeywordTables, MixedCaseUrlTagIsUpperCasedInPlace) {
  char text[] = "fw";
  EXPECT_EQ(UrlTagCode(text), kTagFrameWidth);
  EXPECT_STREQ(text, "FW");
  char mixed[] = "sTyLe";
  EXPECT_EQ(UrlTagCode(mixed), kTagStyle);
  EXPECT_STREQ(mixed, "STYLE");
}

// Each lookup searches only its own table. TIME is only a mode, PORT only a parameter and CNT only
// a tag, so each gives 0 from the other two lookups.
TEST(KeywordTables, TablesDoNotShareKeywords) {
  // COUNTER is both a mode and a tag, with different codes.
  char mode[] = "counter";
  EXPECT_EQ(ModeCode(mode), kModeCounter);
  char tag[] = "counter";
  EXPECT_EQ(UrlTagCode(tag), kTagCounter);
  char time[] = "TIME";
  EXPECT_EQ(UrlTagCode(time), 0);
  EXPECT_EQ(ParameterCode(time), 0);
  char port[] = "PORT";
  EXPECT_EQ(UrlTagCode(port), 0);
  EXPECT_EQ(ModeCode(port), 0);
  char cnt[] = "CNT";
  EXPECT_EQ(ParameterCode(cnt), 0);
  EXPECT_EQ(ModeCode(cnt), 0);
}

// A match must cover the whole text after upper-casing, so extra blanks, a missing letter or a
// trailing character all give 0. Only a to z are converted, so the characters just outside the
// letters and bytes above 127 are left alone.
TEST(KeywordTables, UnknownOrInexactTextGivesZero) {
  struct Case {
    const char* text;
    const char* upperCased;
  };
  const Case cases[] = {
      {"", ""},
      {"xyz", "XYZ"},
      {"fw ", "FW "},  // comparison is exact
      {" FW", " FW"},
      {"F", "F"},
      {"FWIDTHX", "FWIDTHX"},
      {"fw2", "FW2"},
      {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"`{@[", "`{@["},        // neighbours of the letters stay
      {"caf\xe9", "CAF\xe9"},  // only a..z are converted
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(UrlTagCode(text.data()), 0) << c.text;
    EXPECT_EQ(text, c.upperCased);
    // The text is reset before each lookup because the previous call upper-cased it in place.
    text = c.text;
    EXPECT_EQ(ParameterCode(text.data()), 0) << c.text;
    text = c.text;
    EXPECT_EQ(ModeCode(text.data()), 0) << c.text;
  }
}

// ModeName gives the first keyword listed for a code: RAND rather than RANDOM, COUNTER rather than
// CNTR.
TEST(ModeNameTest, NamesEachModeByItsFirstKeyword) {
  const KeywordCase cases[] = {
      {"COUNTER", 37}, {"TIME", 38}, {"DATE", 39}, {"GRAPHICHITS", 40}, {"TEXTHITS", 41},
      {"LITERAL", 42}, {"CREP", 43}, {"PREP", 44}, {"RAND", 45},
  };
  for (const KeywordCase& c : cases) EXPECT_STREQ(ModeName(c.code), c.keyword) << c.code;
}

// Any code outside the mode codes falls back to "COUNTER", including 0, tag and parameter codes,
// negatives and the int extremes.
TEST(ModeNameTest, CodesWithoutAModeGiveCounter) {
  for (int code : {0, 46, 47, 99, -1, 1, 18, 36, INT_MAX, INT_MIN}) {
    EXPECT_STREQ(ModeName(code), "COUNTER") << code;
  }
}

// ParseMode gives 0 for empty or unknown text and, like the lookups, upper-cases its argument in
// place, as the "CLOCK" check shows.
TEST(ParseModeTest, EmptyTextUnknownNameAndKnownNames) {
  char empty[] = "";
  EXPECT_EQ(ParseMode(empty), 0);
  char clock[] = "clock";
  EXPECT_EQ(ParseMode(clock), 0);
  EXPECT_STREQ(clock, "CLOCK");
  char time[] = "time";
  EXPECT_EQ(ParseMode(time), kModeTime);
  char random[] = "Random";
  EXPECT_EQ(ParseMode(random), kModeRandom);
  char ghit[] = "GHIT";
  EXPECT_EQ(ParseMode(ghit), kModeGraphicHits);
}

// A flag is exactly one character: 1, T or Y for true and 0, F or N for false, with letters in
// either case. On success the output is overwritten.
TEST(ParseFlagTest, EachAcceptedCharacter) {
  const struct {
    const char* text;
    uint8_t value;
  } cases[] = {
      {"1", 1}, {"T", 1}, {"t", 1}, {"Y", 1}, {"y", 1},
      {"0", 0}, {"F", 0}, {"f", 0}, {"N", 0}, {"n", 0},
  };
  for (const auto& c : cases) {
    uint8_t out = 7;
    EXPECT_TRUE(ParseFlag(c.text, &out)) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

TEST(ParseFlagTest, AnythingElseFailsAndLeavesOutputUnchanged) {
  // Whole words, two characters, blanks and other digits all fail, and the output keeps its
  // sentinel 7.
  for (const char* text : {"YES", "Yes", "No", "", "yy", "1 ", " 1", "2", "x", "true", "01"}) {
    uint8_t out = 7;
    EXPECT_FALSE(ParseFlag(text, &out)) << '"' << text << '"';
    EXPECT_EQ(out, 7) << '"' << text << '"';
  }
  // An empty field of a zero-filled record: the terminator must not count as a flag character.
  const char emptyField[8] = {};
  uint8_t out = 7;
  // Every byte of the field is zero, so the text is empty and must fail like "".
  EXPECT_FALSE(ParseFlag(emptyField, &out));
  EXPECT_EQ(out, 7);
}

// One call: the text, the bounds, whether the parse must succeed, and what the output must hold
// afterwards.
struct BoundedCase {
  const char* text;
  int min;
  int max;
  bool ok;
  int32_t value;  // expected output; the untouched sentinel when !ok
};

// Negative, so it can never be a real result, because accepted values are always absolute.
constexpr int32_t kUntouched = -77;

// The cases show the rule. Leading blanks are skipped, then a sign that touches the digits is
// allowed, and text after the digits is ignored. The absolute value is taken and clamped to
// INT_MAX. The result must be at least min, and at most max only when max is nonzero. For example,
// "4294967297" clamps to INT_MAX, which is above 10, so it fails instead of wrapping to 1. The
// output is written only on success.
TEST(ParseBoundedIntTest, Cases) {
  const BoundedCase cases[] = {
      {"5", 2, 10, true, 5},
      {"-5", 2, 10, true, 5},   // absolute value
      {"7x", 2, 10, true, 7},   // text after the number ignored
      {"  8", 2, 10, true, 8},  // leading blanks skipped
      {"\t+9", 2, 10, true, 9},
      {"2", 2, 10, true, 2},  // both bounds included
      {"10", 2, 10, true, 10},
      {"-10", 2, 10, true, 10},
      {"007", 2, 10, true, 7},
      {"1", 2, 10, false, kUntouched},
      {"12", 2, 10, false, kUntouched},
      {"-12", 2, 10, false, kUntouched},
      {"abc", 2, 10, false, kUntouched},
      {"", 2, 10, false, kUntouched},
      {"   ", 2, 10, false, kUntouched},
      {"-", 2, 10, false, kUntouched},
      {"- 5", 2, 10, false, kUntouched},  // the sign must touch the digits
      {"x7", 2, 10, false, kUntouched},
      {"0", 0, 0, true, 0},
      {"123456", 0, 0, true, 123456},  // max 0: no upper bound
      {"123456", 2, 0, true, 123456},
      {"1", 2, 0, false, kUntouched},  // the minimum still holds
      // Values beyond an int saturate before the bounds are applied.
      {"2147483647", 0, 0, true, INT_MAX},
      {"2147483648", 0, 0, true, INT_MAX},
      {"99999999999999999999", 0, 0, true, INT_MAX},
      {"-2147483648", 0, 0, true, INT_MAX},
      {"-99999999999999999999", 0, 0, true, INT_MAX},
      {"4294967297", 2, 10, false, kUntouched},  // would be 1 if it wrapped
      {"99999999999999999999", 2, 10, false, kUntouched},
      {"999999999", 0, 999999999, true, 999999999},
      {"1000000000", 0, 999999999, false, kUntouched},
  };
  for (const BoundedCase& c : cases) {
    // Starts at the sentinel so the test shows whether the output was written.
    int32_t out = kUntouched;
    EXPECT_EQ(ParseBoundedInt(c.text, &out, c.min, c.max), c.ok)
        << '"' << c.text << "\" " << c.min << ".." << c.max;
    EXPECT_EQ(out, c.value) << '"' << c.text << "\" " << c.min << ".." << c.max;
  }
}

// Only 0 gives "No"; any other int, negative ones included, gives "Yes".
TEST(YesNoTest, ZeroIsNoEverythingElseYes) {
  EXPECT_STREQ(YesNo(0), "No");
  for (int flag : {1, 2, -1, 255, INT_MIN}) EXPECT_STREQ(YesNo(flag), "Yes") << flag;
}

}  // namespace
