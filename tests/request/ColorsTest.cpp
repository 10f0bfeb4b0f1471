// Tests of colour parsing, colour names and the colour-name table.
#include "request/Colors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// One input text with the red, green and blue components expected from it; the KnownValues test
// reuses it with `text` as a table row name rather than as parser input.
struct ColorCase {
  const char* text;
  int red;
  int green;
  int blue;
};

TEST(ParseColorTest, EveryFormGivesTheColour) {
  const ColorCase cases[] = {
      // decimal triples
      {"255;0;0", 255, 0, 0},
      {"1; 2; 3", 1, 2, 3},  // blanks before a number are skipped
      {" 1;\t2;\n3", 1, 2, 3},
      {"255;0;0 and more", 255, 0, 0},  // text after the match is ignored
      {"255;0;0;9", 255, 0, 0},
      {"+5;+6;+7", 5, 6, 7},
      {"-0;0;0", 0, 0, 0},
      {"0;0;255", 0, 0, 255},
      {"007;08;0255", 7, 8, 255},
      // run-together hexadecimal
      {"FF0000", 255, 0, 0},
      {"ff0000", 255, 0, 0},
      {"Ff00fF", 255, 0, 255},
      {"0a0b0c", 10, 11, 12},
      {"123456", 0x12, 0x34, 0x56},
      {"1234567", 0x12, 0x34, 0x56},  // seventh digit ignored
      {"FF 00 00", 255, 0, 0},  // blanks before each field are skipped
      {"F 0 0", 15, 0, 0},  // one digit per field
      {"ABCDEFG", 0xAB, 0xCD, 0xEF},
      // with "#"
      {"#FF0000", 255, 0, 0},
      {"#ff8000", 255, 128, 0},
      {"# FF0000", 255, 0, 0},
      // names, any case
      {"red", 255, 0, 0},
      {"RED", 255, 0, 0},
      {"rEd", 255, 0, 0},
      {"DeepSkyBlue1", 0, 191, 255},
      {"LightGoldenrodYellow", 250, 250, 210},  // the longest name, 20 characters
      {"lightgoldenrodyellow", 250, 250, 210},
      {"gray50", 127, 127, 127},
      {"GREY", 190, 190, 190},
      {"navy", 0, 0, 128},
      {"yellow4", 139, 139, 0},
  };
  for (const ColorCase& c : cases) {
    // isSet starts at 0 and every component at 9, so a pass shows that success both sets isSet to
    // 1 and overwrites all three components instead of leaving a sentinel behind.
    ColorSpec color{0, 9, 9, 9};
    ASSERT_TRUE(ParseColor(c.text, &color)) << '"' << c.text << '"';
    EXPECT_EQ(color.isSet, 1) << c.text;
    EXPECT_EQ(color.red, c.red) << c.text;
    EXPECT_EQ(color.green, c.green) << c.text;
    EXPECT_EQ(color.blue, c.blue) << c.text;
  }
}

TEST(ParseColorTest, FailureClearsIsSetAndKeepsComponents) {
  // The list covers out-of-range and wrapping decimals, too few fields, blanks in the wrong place,
  // short hexadecimal forms of three or four digits, a misplaced or doubled "#", blanks around or
  // inside names, and names that are simply not in the table.
  const char* cases[] = {
      "256;0;0", "-1;0;0", "0;0;256", "0;-1;0",
      "10;20",  // two numbers only
      "10;20;",
      "10 ;20;30",  // no blank allowed before ";"
      "12345;0;0",  // matches as decimal first; never retried as hexadecimal
      "4294967296;0;0",  // would be 0 if the number wrapped
      "4294967551;0;0",  // would be 255
      "99999999999999999999;0;0",
      "rouge", "F00", "FF00", "#F00", "#", "", " ", " #FF0000", "##FF0000",
      "red ", " red", "re d", "light goldenrod yellow",
      "DarkBlue", "DarkRed", "LightGreen", "DarkGray",  // left out of the table
      "0x0x0x", "+F+F+F",  // hexadecimal fields hold digits only
  };
  for (const char* text : cases) {
    // isSet starts at 1 and the components at 11, 22, 33. A failure must clear only isSet and
    // leave the components as they were, so "256;0;0" stores neither 256 nor a partly parsed red.
    ColorSpec color{1, 11, 22, 33};
    EXPECT_FALSE(ParseColor(text, &color)) << '"' << text << '"';
    EXPECT_EQ(color.isSet, 0) << text;
    EXPECT_EQ(color.red, 11) << text;
    EXPECT_EQ(color.green, 22) << text;
    EXPECT_EQ(color.blue, 33) << text;
  }
}

// A failure only clears isSet, so a later success on the same spec must set it again and fill
// every component; nothing from the failed call sticks.
TEST(ParseColorTest, SuccessAfterFailureSetsAgain) {
  ColorSpec color{};
  EXPECT_FALSE(ParseColor("rouge", &color));
  EXPECT_TRUE(ParseColor("#010203", &color));
  EXPECT_EQ(color.isSet, 1);
  EXPECT_EQ(color.red, 1);
  EXPECT_EQ(color.green, 2);
  EXPECT_EQ(color.blue, 3);
}

// ColorName returns the name of the first row whose three components match, or an empty string
// when no row matches, as with 1;2;3. The note beside each case names the row that loses because
// it comes later.
TEST(ColorNameTest, FirstRowWithTheColour) {
  const struct {
    ColorSpec color;
    const char* name;
  } cases[] = {
      {{1, 0, 191, 255}, "DeepSkyBlue"},  // before DeepSkyBlue1
      {{1, 190, 190, 190}, "gray"},  // before grey
      {{1, 0, 0, 128}, "NavyBlue"},  // Blues list NavyBlue before navy
      {{1, 0, 0, 0}, "black"},  // before gray0
      {{1, 255, 255, 255}, "gray100"},  // greys come before white
      {{1, 127, 127, 127}, "gray50"},
      {{1, 139, 139, 0}, "yellow4"},
      {{1, 1, 2, 3}, ""},
      {{0, 255, 0, 0}, "red"},  // isSet is not looked at
      {{0, 0, 0, 0}, "black"},
  };
  // The int casts make the components print as numbers in the failure message, whatever their
  // stored type.
  for (const auto& c : cases) {
    EXPECT_STREQ(ColorName(c.color), c.name)
        << int(c.color.red) << ';' << int(c.color.green) << ';' << int(c.color.blue);
  }
}

// No table name is taken by one of the numeric forms, and names differ in more than case,
// so every name parses to its own row's value.
TEST(ParseColorTest, EveryTableNameGivesItsRow) {
  // Rows run from 0 to kColorTableRows - 1; the entry at kColorTableRows is the end row and is not
  // parsed.
  for (int i = 0; i < kColorTableRows; ++i) {
    const ColorNameEntry& row = kColorTable[i];
    ColorSpec color{};
    ASSERT_TRUE(ParseColor(row.name, &color)) << row.name;
    // std::tie compares all three components at once, so a failure shows the whole triple.
    EXPECT_EQ(std::tie(color.red, color.green, color.blue), std::tie(row.red, row.green, row.blue))
        << row.name;
  }
}

// --- the table itself ---

struct Group {
  // Names the group in failure messages.
  const char* title;
  // How many consecutive rows the group spans.
  int rows;
  // Expected name of the group's first row.
  const char* first;
  // Expected name of the group's last row.
  const char* last;
};

// The groups in table order. Their row counts add up to 651 (99+29+223+56+47+61+53+37+46), which
// the next test checks against kColorTableRows.
const Group kGroups[] = {
    {"Blues", 99, "AliceBlue", "turquoise4"},
    {"Browns", 29, "RosyBrown", "tan4"},
    {"Greys", 223, "DarkSlateGray", "grey99"},
    {"Greens", 56, "DarkGreen", "khaki4"},
    {"Oranges", 47, "DarkOrange", "sienna4"},
    {"Reds", 61, "DeepPink", "tomato4"},
    {"Violets", 53, "DarkOrchid", "violet"},
    {"Whites", 37, "AntiqueWhite", "white"},
    {"Yellows", 46, "BlanchedAlmond", "yellow4"},
};

// Linear search for a byte-exact, case-sensitive match, unlike ParseColor. It returns the first
// matching index, or -1 if no row has the name.
int RowOf(const char* name) {
  for (int i = 0; i < kColorTableRows; ++i) {
    if (std::strcmp(kColorTable[i].name, name) == 0) return i;
  }
  return -1;
}

TEST(ColorTableTest, RowsAndEndRow) {
  for (int i = 0; i < kColorTableRows; ++i) {
    ASSERT_NE(kColorTable[i].name, nullptr) << i;
    EXPECT_GT(std::strlen(kColorTable[i].name), 0u) << i;
    EXPECT_LE(std::strlen(kColorTable[i].name), 20u) << kColorTable[i].name;
    EXPECT_EQ(std::strchr(kColorTable[i].name, ' '), nullptr) << kColorTable[i].name;
  }
  // The end row sits one past the last real row and has an empty name, so the array holds
  // kColorTableRows + 1 entries.
  EXPECT_STREQ(kColorTable[kColorTableRows].name, "");
  EXPECT_EQ(kColorTableRows, 651);
}

TEST(ColorTableTest, GroupsInOrderEachSortedByBytes) {
  int start = 0;
  for (const Group& g : kGroups) {
    // Each group spans [start, end) and follows straight on from the previous one.
    int end = start + g.rows;
    ASSERT_LE(end, kColorTableRows) << g.title;
    EXPECT_STREQ(kColorTable[start].name, g.first) << g.title;
    EXPECT_STREQ(kColorTable[end - 1].name, g.last) << g.title;
    for (int i = start + 1; i < end; ++i) {
      // The check is non-decreasing, not strictly increasing, so equal neighbours pass; the two
      // yellow4 rows at the end of Yellows need this.
      EXPECT_LE(std::strcmp(kColorTable[i - 1].name, kColorTable[i].name), 0)
          << g.title << ": " << kColorTable[i - 1].name << " before " << kColorTable[i].name;
    }
    start = end;
  }
  // Together the groups must cover every row, with none left over.
  EXPECT_EQ(start, kColorTableRows);
}

// gray0..gray100 follow "gray" in byte order (gray0, gray1, gray10, gray100, gray11, ...),
// and the same for grey.
TEST(ColorTableTest, NumberedGreysInByteOrder) {
  for (const char* stem : {"gray", "grey"}) {
    std::vector<std::string> expected;
    for (int i = 0; i <= 100; ++i) expected.push_back(stem + std::to_string(i));
    // Sorting the strings is byte-wise, so index 3 must be gray100 (after gray0, gray1, gray10).
    // The next assertion confirms this before the table is compared.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected[3], std::string(stem) + "100");
    int row = RowOf(stem);
    ASSERT_GE(row, 0) << stem;
    for (size_t k = 0; k < expected.size(); ++k) {
      ASSERT_LT(row + 1 + int(k), kColorTableRows);
      // The 101 numbered names must fill the rows directly after the bare stem, in the sorted
      // order.
      EXPECT_EQ(kColorTable[row + 1 + k].name, expected[k]);
    }
  }
}

TEST(ColorTableTest, Yellow4TwiceAtTheEndOtherNamesOnce) {
  EXPECT_STREQ(kColorTable[kColorTableRows - 2].name, "yellow4");
  EXPECT_STREQ(kColorTable[kColorTableRows - 1].name, "yellow4");
  std::set<std::string> names;
  // Every row except the last goes into the set, so only the final yellow4 may repeat; the 651
  // rows then give 650 distinct names.
  for (int i = 0; i < kColorTableRows - 1; ++i) {
    EXPECT_TRUE(names.insert(kColorTable[i].name).second) << kColorTable[i].name << " twice";
  }
  EXPECT_EQ(names.size(), 650u);
}

TEST(ColorTableTest, LeftOutNamesAbsent) {
  for (const char* name : {"DarkBlue", "DarkCyan", "DarkGray", "DarkGrey", "DarkMagenta",
                           "DarkRed", "LightGreen"}) {
    EXPECT_EQ(RowOf(name), -1) << name;
  }
}

TEST(ColorTableTest, KnownValues) {
  const ColorCase cases[] = {
      {"gray", 190, 190, 190}, {"grey", 190, 190, 190}, {"gray0", 0, 0, 0},
      {"gray100", 255, 255, 255}, {"gray50", 127, 127, 127}, {"green", 0, 255, 0},
      {"maroon", 176, 48, 96}, {"purple", 160, 32, 240}, {"navy", 0, 0, 128},
      {"NavyBlue", 0, 0, 128},
  };
  for (const ColorCase& c : cases) {
    int row = RowOf(c.text);
    ASSERT_GE(row, 0) << c.text;
    EXPECT_EQ(kColorTable[row].red, c.red) << c.text;
    EXPECT_EQ(kColorTable[row].green, c.green) << c.text;
    EXPECT_EQ(kColorTable[row].blue, c.blue) << c.text;
  }
}

// Every row carries the value that the project's copy of the X colour database gives for
// exactly that name.
TEST(ColorTableTest, ValuesMatchTheColourDatabase) {
  // TEST_DATA_DIR is a string-literal macro joined to the file name at compile time.
  std::ifstream in(TEST_DATA_DIR "/rgb.txt");
  ASSERT_TRUE(in) << TEST_DATA_DIR "/rgb.txt";
  std::map<std::string, std::vector<std::tuple<int, int, int>>> database;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '!' are comments in this file format.
    if (line.empty() || line[0] == '!') continue;
    std::istringstream fields(line);
    int red, green, blue;
    ASSERT_TRUE(fields >> red >> green >> blue) << line;
    std::string name;
    // The name is the rest of the line after the three numbers and the blanks that follow them.
    // Blanks, tabs and CR are then trimmed from the end, so "250 250
    // 210\t\tLightGoldenrodYellow\r" gives "LightGoldenrodYellow". Names containing spaces stay
    // whole.
    std::getline(fields >> std::ws, name);
    name.erase(name.find_last_not_of(" \t\r") + 1);
    // A name can appear more than once in the file, so each name keeps a list of values.
    database[name].emplace_back(red, green, blue);
  }
  // More than 650 distinct names shows that the file was really read, not found empty.
  ASSERT_GT(database.size(), 650u);
  for (int i = 0; i < kColorTableRows; ++i) {
    const ColorNameEntry& row = kColorTable[i];
    auto found = database.find(row.name);
    ASSERT_NE(found, database.end()) << row.name << " not in the database";
    // Every value listed under the name must equal the row's value, so a name given two different
    // values in the file fails.
    for (const auto& value : found->second) {
      EXPECT_EQ(value, std::make_tuple(int(row.red), int(row.green), int(row.blue))) << row.name;
    }
  }
}

}  // namespace
