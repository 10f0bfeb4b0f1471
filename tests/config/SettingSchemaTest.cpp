// The schema of settings against the behaviour it promises, written out here independently of
// the schema: every style keyword read from a style section and from a URL lands in the same
// style field within the same bounds (or the difference its row notes), and every setting of
// the server lands in its Settings field with its default and bounds. A row added to the
// schema without an entry here fails the coverage checks.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "config/StyleTable.h"
#include "request/ParseURL.h"
#include "request/SettingSchema.h"

namespace {

using configtest::ConfigTestBase;

// --- style fields ---

// The fields of a style in a fixed order, each as text (a colour not set is "unset", its
// components then mean nothing); the name is left out.
enum StyleMember {
  kMode, kAllowTransparent, kNegate, kDontDisplay, kFrameWidth, kMaxDigits, kRotate,
  kFrameColor, kTransparentColor, kHitsColor, kDigitName, kFormat, kHitFormat,
};

std::string ColorText(const ColorSpec& c) {
  if (!c.isSet) return "unset";
  return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue);
}

std::vector<std::string> Fields(const GIFStyle& s) {
  return {std::to_string(s.mode),       std::to_string(s.allowTransparent),
          std::to_string(s.negate),     std::to_string(s.dontDisplay),
          std::to_string(s.frameWidth), std::to_string(s.maxDigits),
          std::to_string(s.rotate),     ColorText(s.frameColor),
          ColorText(s.transparentColor), ColorText(s.hitsColor),
          s.digitName,                  s.format,
          s.hitFormat};
}

// One value of a keyword: what a style section keeps of it, and what a URL keeps of it or the
// text the URL refuses it with.
struct Sample {
  std::string value;
  std::string fromFile;
  std::string fromUrl;  // when refusal is empty
  std::string refusal = "";
};

struct StyleKeyword {
  const char* name;
  const char* shortName;
  StyleMember member;
  const char* defaultValue;
  SettingBounds file;  // numbers only
  SettingBounds url;
  std::vector<Sample> samples;
};

const std::string k30(30, 'q');
const std::string k20(20, 'q');

const std::vector<StyleKeyword> kStyleKeywords = {
    {"DMAX", "DM", kMaxDigits, "6", {0, 8}, {2, 10},
     {{"4", "4", "4"},
      {"8", "8", "8"},
      {"10", "8", "10"},
      {"11", "8", "", "Exceeded Max digit size: 11"},
      {"2", "2", "2"},
      {"1", "1", "", "Exceeded Max digit size: 1"},
      {"-3", "0", "3"},
      {"7x", "7", "7"},
      {"abc", "0", "", "Exceeded Max digit size: abc"}}},
    {"FWIDTH", "FW", kFrameWidth, "0", {0, 50}, {0, 50},
     {{"3", "3", "3"},
      {"50", "50", "50"},
      {"51", "50", "", "Bad frame width: 51"},
      {"-4", "0", "4"},
      {"x", "0", "", "Bad frame width: x"}}},
    {"ROTATE", "ROT", kRotate, "0", {INT32_MIN, INT32_MAX}, {0, 270},
     {{"90", "90", "90"},
      {"270", "270", "270"},
      {"-90", "-90", "90"},
      {"45", "45", "", "Rotate must be 90,180,270; Not 45"},
      {"360", "360", "", "Rotate must be 90,180,270; Not 360"}}},
    {"MODE", nullptr, kMode, "0", {}, {},
     {{"time", "38", "38"},
      {"Crep", "43", "43"},
      {"clock", "37", "", "Bad mode command: CLOCK"},
      {"", "37", "", "Bad mode command: "}}},
    {"TRANSPARENT", "TRAN", kAllowTransparent, "2", {}, {},
     {{"Y", "1", "1"}, {"n", "0", "0"}, {"x", "2", "", "Bad Allow Transparent flag: x"}}},
    {"NEGATE", "NEG", kNegate, "0", {}, {},
     {{"1", "1", "1"}, {"F", "0", "0"}, {"yes", "0", "", "Bad Negate flag: yes"}}},
    {"NODISPLAY", "DONT", kDontDisplay, "0", {}, {},
     {{"t", "1", "1"}, {"0", "0", "0"}, {"", "0", "", "Bad Don't Display flag: "}}},
    {"DIGIT", "DN", kDigitName, "DEFAULT", {}, {},
     {{"RED", "RED", "RED"}, {"MixedCase", "MixedCase", "MIXEDCASE"}, {k30, k20, std::string(20, 'Q')}}},
    {"FORMAT", "FMT", kFormat, "", {}, {},
     {{"D-M-Y", "D-M-Y", "D-M-Y"}, {"%H:%M", "%H:%M", "%H:%M"}, {k30, k20, k20}}},
    {"HITFORMAT", "HFMT", kHitFormat, "", {}, {},
     {{"Since_%b", "Since_%b", "Since_%b"}, {k30, k20, k20}}},
    {"FCOLOR", "FRGB", kFrameColor, "unset", {}, {},
     {{"red", "255 0 0", "255 0 0"},
      {"1;2;3", "1 2 3", "1 2 3"},
      {"00ff80", "0 255 128", "0 255 128"},
      {"rouge", "unset", "", "Bad frame color: rouge"}}},
    {"TCOLOR", "TRGB", kTransparentColor, "unset", {}, {},
     {{"navy", "0 0 128", "0 0 128"}, {"256;0;0", "unset", "", "Bad transparent color: 256;0;0"}}},
    {"HCOLOR", "HRGB", kHitsColor, "unset", {}, {},
     {{"yellow", "255 255 0", "255 255 0"}, {"10;20", "unset", "", "Bad hits color: 10;20"}}},
};

// The styles the URL parser may name.
class NoStyles : public StyleLookup {
 public:
  bool StyleExists(const char*) const override { return false; }
};

class SettingSchemaTest : public ConfigTestBase {
 protected:
  // The style that `keyword=value` in a style section gives (its name cleared).
  GIFStyle FromFile(const std::string& keyword, const std::string& value) {
    Read("[S]\n" + keyword + "=" + value + "\n");
    GIFStyle style = styles().At(1);
    style.styleName[0] = '\0';
    return style;
  }

  // Parses `v|keyword=value`; true when accepted, with the style of the schema's defaults and
  // the URL's values laid over it in *style; false with the refusal in *refusal.
  bool FromUrl(const std::string& keyword, const std::string& value, GIFStyle* style,
               std::string* refusal) {
    char message[kRequestMessageSize] = {};
    RequestInfo request = {};
    NoStyles none;
    ParseRecord record = {nullptr, message, &request, true, &none, {}};
    const std::string url = "v|" + keyword + "=" + value;
    if (!ParseURL(url.c_str(), &record)) {
      *refusal = message;
      return false;
    }
    *style = DefaultStyle();
    ApplyRequestValues(request, style);
    return true;
  }
};

// Every field but `member` keeps the schema's default.
void ExpectOnly(const GIFStyle& style, StyleMember member, const std::string& where) {
  const std::vector<std::string> got = Fields(style);
  const std::vector<std::string> defaults = Fields(DefaultStyle());
  for (size_t i = 0; i < got.size(); ++i) {
    if (i == static_cast<size_t>(member)) continue;
    EXPECT_EQ(got[i], defaults[i]) << where << " field " << i;
  }
}

TEST_F(SettingSchemaTest, StyleKeywordsLandInTheSameFieldFromTheFileAndFromAUrl) {
  std::set<int> covered;
  for (const StyleKeyword& k : kStyleKeywords) {
    SCOPED_TRACE(k.name);
    const SettingRow* row = FindSettingRow(k.name, kInStyle | kInUrl);
    ASSERT_NE(row, nullptr);
    covered.insert(row->code);
    EXPECT_EQ(row->places, kInStyle | kInUrl);
    if (k.shortName != nullptr) {
      EXPECT_EQ(FindSettingRow(k.shortName, kInUrl), row);
    }
    EXPECT_EQ(Fields(DefaultStyle())[k.member], k.defaultValue);
    if (row->kind == SettingKind::kNumber || row->kind == SettingKind::kRotation) {
      EXPECT_EQ(row->file.min, k.file.min);
      EXPECT_EQ(row->file.max, k.file.max);
      EXPECT_EQ(row->url.min, k.url.min);
      EXPECT_EQ(row->url.max, k.url.max);
    }
    bool differs = row->file.min != row->url.min || row->file.max != row->url.max;
    for (const Sample& sample : k.samples) {
      for (const char* name : {k.name, k.shortName}) {
        if (name == nullptr) continue;
        const std::string where = std::string(name) + "=" + sample.value;
        const GIFStyle file = FromFile(name, sample.value);
        EXPECT_EQ(Fields(file)[k.member], sample.fromFile) << where << " in the file";
        ExpectOnly(file, k.member, where + " in the file");

        GIFStyle url;
        std::string refusal;
        const bool accepted = FromUrl(name, sample.value, &url, &refusal);
        EXPECT_EQ(accepted, sample.refusal.empty()) << where << " in a URL: " << refusal;
        if (!accepted) {
          EXPECT_EQ(refusal, sample.refusal) << where;
          continue;
        }
        EXPECT_EQ(Fields(url)[k.member], sample.fromUrl) << where << " in a URL";
        ExpectOnly(url, k.member, where + " in a URL");
        differs |= sample.fromFile != sample.fromUrl;
      }
    }
    // Where the file and a URL keep a value differently, the row says so.
    if (differs) {
      EXPECT_NE(row->note, nullptr);
    }
  }
  // Every style row of the schema is covered above.
  for (const SettingRow* row = kSettingSchema; row->code != 0; ++row) {
    if ((row->places & kInStyle) == 0) continue;
    EXPECT_EQ(covered.count(row->code), 1u) << row->names[0] << " has no case here";
    EXPECT_NE(StyleFieldOf(row->code), nullptr) << row->names[0];
  }
}

TEST_F(SettingSchemaTest, AStyleOfTheDefaultsIsWhatAnEmptyFileGives) {
  Read("");
  GIFStyle base = styles().At(0);
  EXPECT_STREQ(base.styleName, "DEFAULT");
  EXPECT_EQ(Fields(base), Fields(DefaultStyle()));
  EXPECT_EQ(Fields(GIFStyle()), Fields(DefaultStyle()));
}

// --- settings of the server ---

enum class Value { kNumber, kFlag, kWhole, kAsWritten };

// A setting of the server: its names, the field it lands in (as text), its default and its
// bounds (the longest text for a path or credential).
struct FileKeyword {
  const char* name;
  const char* shortName;
  Value value;
  std::string (*field)(const Settings&);
  std::string defaultValue;
  int64_t min;
  int64_t max;
};

#define NUMBER(member) [](const Settings& s) { return std::to_string(s.member); }
#define TEXT(member) [](const Settings& s) { return s.member; }

constexpr int64_t kNone = 0;
const std::vector<FileKeyword> kFileKeywords = {
    {"THREAD", nullptr, Value::kNumber, NUMBER(threadCount), "6", 1, 1024},
    {"MAXCNTRS", "MCNT", Value::kNumber, NUMBER(maxCounters), "10", 1, 1000000},
    {"MAXDIG", nullptr, Value::kNumber, NUMBER(maxDigitSets), "10", 1, 10000},
    {"PORT", nullptr, Value::kNumber, NUMBER(port), "81", INT32_MIN, INT32_MAX},
    {"FLUSH", nullptr, Value::kNumber, NUMBER(flushSeconds), "15", 0, INT32_MAX},
    {"SCRTIME", nullptr, Value::kNumber, NUMBER(screenMinutes), "30", INT32_MIN, INT32_MAX},
    {"SRECORDS", "SREC", Value::kNumber, NUMBER(screenRecords), "2000", 0, 1000000},
    {"BEEP", nullptr, Value::kFlag, NUMBER(beep), "0", kNone, kNone},
    {"ALLOWNEW", "ANEW", Value::kFlag, NUMBER(allowNewCounters), "1", kNone, kNone},
    {"LOGREQ", nullptr, Value::kFlag, NUMBER(logRequests), "1", kNone, kNone},
    {"LOGERR", nullptr, Value::kFlag, NUMBER(logErrors), "1", kNone, kNone},
    {"NEWCFILE", "NCFL", Value::kFlag, NUMBER(newCounterFile), "0", kNone, kNone},
    {"ONTHEFLY", "OFLY", Value::kFlag, NUMBER(urlParameters), "1", kNone, kNone},
    {"SCREEN", nullptr, Value::kFlag, NUMBER(screenVisits), "0", kNone, kNone},
    {"NOCACHE", nullptr, Value::kFlag, NUMBER(noCache), "0", kNone, kNone},
    {"CFILE", nullptr, Value::kWhole, TEXT(counterFilePath), "tqcount", 0, PATH_MAX - 1},
    {"DPATH", nullptr, Value::kWhole, TEXT(digitPath), "dig", 0, PATH_MAX - 1},
    {"LPATH", nullptr, Value::kWhole, TEXT(logPath), "log", 0, PATH_MAX - 1},
    {"LOGIN", nullptr, Value::kWhole, TEXT(loginName), "", 0, 255},
    {"PASSWORD", "PASS", Value::kWhole, TEXT(password), "", 0, 255},
    {"STORE", nullptr, Value::kAsWritten, TEXT(storeUrl), "", kNone, kNone},
    {"STOREKEY", nullptr, Value::kAsWritten, TEXT(storeKey), "tallix", kNone, kNone},
    {"PROXY", nullptr, Value::kAsWritten,
     [](const Settings& s) { return FormatProxyRanges(s.proxies); }, "", kNone, kNone},
};

#undef NUMBER
#undef TEXT

class FileKeywordTest : public SettingSchemaTest {
 protected:
  // The field of k after reading `name=value`.
  std::string After(const FileKeyword& k, const char* name, const std::string& value) {
    Read(std::string(name) + "=" + value + "\n");
    return k.field(settings());
  }

  // A value that k keeps and that differs from its default.
  static std::string Distinct(const FileKeyword& k) {
    switch (k.value) {
      case Value::kNumber: return "77";
      case Value::kFlag: return k.defaultValue == "1" ? "0" : "1";
      default: return "10.0.0.0/8";
    }
  }
};

TEST_F(FileKeywordTest, EachSettingLandsInItsFieldWithItsDefaultAndBounds) {
  std::set<int> covered;
  for (const FileKeyword& k : kFileKeywords) {
    SCOPED_TRACE(k.name);
    const SettingRow* row = FindSettingRow(k.name, kInFile);
    ASSERT_NE(row, nullptr);
    covered.insert(row->code);
    EXPECT_EQ(row->places, kInFile);
    Read("");
    EXPECT_EQ(k.field(settings()), k.defaultValue);
    for (const char* name : {k.name, k.shortName}) {
      if (name == nullptr) continue;
      SCOPED_TRACE(name);
      switch (k.value) {
        case Value::kNumber:
          EXPECT_EQ(row->file.min, k.min);
          EXPECT_EQ(row->file.max, k.max);
          EXPECT_EQ(After(k, name, "77"), "77");
          EXPECT_EQ(After(k, name, std::to_string(k.min - 1)), std::to_string(k.min));
          EXPECT_EQ(After(k, name, std::to_string(k.max + 1)), std::to_string(k.max));
          EXPECT_EQ(After(k, name, "x"), std::to_string(k.min > 0 ? k.min : 0));
          break;
        case Value::kFlag:
          EXPECT_EQ(After(k, name, "y"), "1");
          EXPECT_EQ(After(k, name, "0"), "0");
          EXPECT_EQ(After(k, name, "maybe"), k.defaultValue);
          break;
        case Value::kWhole: {
          EXPECT_EQ(row->file.max, k.max);
          const std::string longest(static_cast<size_t>(k.max), 'p');
          EXPECT_EQ(After(k, name, longest), longest);
          EXPECT_TRUE(status_.ok());
          EXPECT_EQ(After(k, name, longest + "p"), k.defaultValue);
          EXPECT_FALSE(status_.ok());
          break;
        }
        case Value::kAsWritten:
          EXPECT_EQ(After(k, name, "10.0.0.0/8"), "10.0.0.0/8");
          break;
      }
      // A setting of the server counts in a style section too, and is no URL tag.
      Read(std::string("[S]\n") + name + "=" + Distinct(k) + "\n");
      EXPECT_EQ(k.field(settings()), Distinct(k));
      char message[kRequestMessageSize] = {};
      RequestInfo request = {};
      NoStyles none;
      ParseRecord record = {nullptr, message, &request, true, &none, {}};
      const std::string url = std::string("v|") + name + "=1";
      EXPECT_FALSE(ParseURL(url.c_str(), &record));
      EXPECT_EQ(std::string(message), std::string("Bad URL tag: [") + name + "]");
    }
  }
  // Every setting row of the schema is covered above, and has its field.
  for (const SettingRow* row = kSettingSchema; row->code != 0; ++row) {
    if ((row->places & kInFile) == 0) continue;
    EXPECT_EQ(covered.count(row->code), 1u) << row->names[0] << " has no case here";
    EXPECT_NE(SettingFieldOf(row->code), nullptr) << row->names[0];
  }
}

TEST(SettingSchema, NamesAreUniqueAndDumpLabelsFitTheirColumn) {
  std::set<std::string> names;
  for (const SettingRow* row = kSettingSchema; row->code != 0; ++row) {
    for (const char* name : row->names) {
      if (name != nullptr) {
        EXPECT_TRUE(names.insert(name).second) << name;
      }
    }
    if (row->dump.label != nullptr) {
      EXPECT_LE(std::string(row->dump.label).size(), 12u);
    }
    if ((row->places & kInUrl) != 0 && row->kind != SettingKind::kText &&
        row->kind != SettingKind::kName) {
      EXPECT_NE(row->urlRefusal, nullptr) << row->names[0];
    }
  }
}

}  // namespace
