// The counter store: loading counter files, finding, creating and updating counters, the
// saved text, the atomic save and its failures, and concurrent updates.
#include "config/CounterFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Verbose.h"
#include "tests/config/CounterRows.h"

namespace {

using countertest::LocalNoon;
using countertest::Row;
using countertest::Rows;

time_t g_now = 0;
time_t FixedClock() { return g_now; }

const time_t kJul9 = LocalNoon(2024, 7, 9);    // stamps "Jul 09 2024"
const time_t kOct31 = LocalNoon(2025, 10, 31);  // stamps "Oct 31 2025"

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Success, or a failure that shows the save's message.
::testing::AssertionResult IsOk(const Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.message();
}

// The DEFAULT row that a load adds, stamped on kJul9.
Row kDefaultRow() { return {"DEFAULT", 0, "Jul 09 2024"}; }

class CounterStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "counterstoreXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/counts";
    verbose = 0;
    g_now = kJul9;
    store_.SetClock(FixedClock);
  }
  void TearDown() override {
    verbose = 0;
    std::filesystem::remove_all(dir_);
  }

  // Writes `text` as the counter file and loads it into store_.
  void Load(const std::string& text, int maxCounters) {
    WriteFile(path_, text);
    ASSERT_TRUE(store_.LoadCounterValues(path_.c_str(), maxCounters, 0).ok());
  }

  // Loads the counter file into a fresh store.
  std::vector<Row> Reload(int maxCounters) {
    CounterFile again;
    again.SetClock(FixedClock);
    again.LoadCounterValues(path_.c_str(), maxCounters, 0);
    return Rows(again);
  }

  std::string dir_;
  std::string path_;
  CounterFile store_;
};

// ---- Loading ----

struct LoadCase {
  const char* label;
  std::string text;
  int maxCounters;
  std::vector<Row> rows;
};

TEST_F(CounterStoreTest, LoadRules) {
  const Row kDefault = {"DEFAULT", 0, "Jul 09 2024"};
  const std::vector<LoadCase> cases = {
      {"full line, day rewritten left-aligned", "home 42 Mar 5 1996\n", 10,
       {{"HOME", 42, "Mar 5  1996"}, kDefault}},
      {"month word cut to three letters", "home 42 March 05 1996\n", 10,
       {{"HOME", 42, "Mar 5  1996"}, kDefault}},
      {"two-digit day fills both columns", "a 1 Dec 31 2001\n", 10,
       {{"A", 1, "Dec 31 2001"}, kDefault}},
      {"day 1 is a date", "a 1 jan 1 2000\n", 10, {{"A", 1, "jan 1  2000"}, kDefault}},
      {"day 0 is no date", "a 1 Mar 0 1996\n", 10, {{"A", 1, ""}, kDefault}},
      {"day 32 is no date", "a 1 Mar 32 1996\n", 10, {{"A", 1, ""}, kDefault}},
      {"four fields are no date", "a 1 Mar 5\n", 10, {{"A", 1, ""}, kDefault}},
      {"name and count only", "home 42\n", 10, {{"HOME", 42, ""}, kDefault}},
      {"name only", "home\n", 10, {{"HOME", 0, ""}, kDefault}},
      {"letters for the count end the line", "home abc Mar 5 1996\n", 10,
       {{"HOME", 0, ""}, kDefault}},
      {"negative count", "neg -5\n", 10, {{"NEG", -5, ""}, kDefault}},
      {"count past 32 bits is held at the top", "big 99999999999\n", 10,
       {{"BIG", INT32_MAX, ""}, kDefault}},
      {"tabs, CR LF and no final line end", "\t a\t7\tMay\t9\t1999\r\nb 2", 10,
       {{"A", 7, "May 9  1999"}, {"B", 2, ""}, kDefault}},
      {"name upper-cased and cut to 23", "abcdefghijklmnopqrstuvwxyz0123 5\n", 10,
       {{"ABCDEFGHIJKLMNOPQRSTUVW", 5, ""}, kDefault}},
      {"DEFAULT present: none added", "home 1\ndefault 7 Jan 2 2000\n", 10,
       {{"HOME", 1, ""}, {"DEFAULT", 7, "Jan 2  2000"}}},
      {"blank lines count towards the lines read", "a 1\n\nb 2\nc 3\n", 3,
       {{"A", 1, ""}, {"B", 2, ""}, kDefault}},
      {"a full table gains no DEFAULT", "a 1\nb 2\nc 3\n", 2, {{"A", 1, ""}, {"B", 2, ""}}},
      {"empty file", "", 10, {kDefault}},
      {"no rows at all", "a 1\n", 0, {}},
      // 195 letters, a blank and the count are 197 characters: one piece.
      {"a 197-character line is read whole", std::string(195, 'x') + " 5\n", 10,
       {{std::string(23, 'X'), 5, ""}, kDefault}},
      // One more letter pushes the count into a second piece, read as a line of its own.
      {"a longer line is read in pieces", std::string(196, 'x') + " 5\n", 10,
       {{std::string(23, 'X'), 0, ""}, {"5", 0, ""}, kDefault}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.label);
    CounterFile store;
    store.SetClock(FixedClock);
    WriteFile(path_, c.text);
    store.LoadCounterValues(path_.c_str(), c.maxCounters, 0);
    EXPECT_EQ(Rows(store), c.rows);
    EXPECT_EQ(store.MaxCounters(), c.maxCounters);
  }
}

// Operator-made files: a byte-order mark, more lines than MAXCNTRS. What is not loaded is
// written back unchanged by every save, so raising MAXCNTRS brings it back.
TEST_F(CounterStoreTest, OperatorFilesLoseNothingOnSave) {
  struct Case {
    const char* label;
    std::string text;
    int maxCounters;
    std::vector<Row> rows;
    const char* warning;  // in the standard-error output; "" for none
    std::string saved;    // after the first row is counted once more
  };
  const std::string kRest = "c 3\n\nlong-name-beyond-the-limit 4 Jan 2 2000\r\nd 5";
  const std::vector<Case> cases = {
      {"byte-order mark", "\xEF\xBB\xBFhome 42\nDEFAULT 1\n", 10,
       {{"HOME", 42, ""}, {"DEFAULT", 1, ""}}, "",
       "HOME                  43 Jul 09 2024\nDEFAULT                1\n"},
      {"lines beyond MAXCNTRS", "a 1\nb 2\n" + kRest, 2, {{"A", 1, ""}, {"B", 2, ""}},
       "has 4 lines beyond MAXCNTRS = 2",
       "A                      2 Jul 09 2024\nB                      2\n" + kRest},
      {"a blank line among those loaded", "a 1\n\nb 2\n", 2, {{"A", 1, ""}, kDefaultRow()},
       "has 1 lines beyond MAXCNTRS = 2",
       "A                      2 Jul 09 2024\nDEFAULT                0 Jul 09 2024\nb 2\n"},
      // Blank lines count toward MAXCNTRS; the save keeps the lines beyond where they were.
      {"blank lines leave room in the table", "DEFAULT 0\n\n\nb 2\n", 3,
       {{"DEFAULT", 0, ""}}, "has 1 lines beyond MAXCNTRS = 3",
       "DEFAULT                1 Jul 09 2024\n\n\nb 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CounterFile store;
    store.SetClock(FixedClock);
    WriteFile(path_, c.text);
    testing::internal::CaptureStderr();
    store.LoadCounterValues(path_.c_str(), c.maxCounters, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Rows(store), c.rows);
    if (c.warning[0] == '\0') {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(c.warning), std::string::npos) << err;
    }
    store.UpdateCounter(0, CounterUpdate::kIncrement, 0);
    ASSERT_TRUE(IsOk(store.Save()));
    EXPECT_EQ(ReadFile(path_), c.saved);
    EXPECT_EQ(Reload(c.maxCounters).size(), c.rows.size());  // the same counters are served
  }
  // Raising MAXCNTRS brings the lines back.
  WriteFile(path_, "a 1\nb 2\n" + kRest);
  store_.LoadCounterValues(path_.c_str(), 2, 0);
  store_.UpdateCounter(0, CounterUpdate::kIncrement, 0);
  ASSERT_TRUE(IsOk(store_.Save()));
  EXPECT_EQ(Reload(10).size(), 6u);  // A B C LONG-NAME… D and DEFAULT
}

TEST_F(CounterStoreTest, DirectoryIsNotACounterFile) {
  std::filesystem::create_directory(path_);
  for (int newCounterFile : {0, 1}) {
    const Status loaded = store_.LoadCounterValues(path_.c_str(), 10, newCounterFile);
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.message(), newCounterFile ? "Cannot create counter file"
                                               : "Not allowed to create new counter file");
  }
}

TEST_F(CounterStoreTest, AddedDefaultMarksTheStoreChanged) {
  Load("home 42\n", 10);
  EXPECT_EQ(store_.CountersDirty(), 1);
  CounterFile withDefault;
  WriteFile(path_, "DEFAULT 3\n");
  withDefault.LoadCounterValues(path_.c_str(), 10, 0);
  EXPECT_EQ(withDefault.CountersDirty(), 0);
}

TEST_F(CounterStoreTest, MissingFileMayNotBeCreated) {
  const Status loaded = store_.LoadCounterValues(path_.c_str(), 10, 0);
  EXPECT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.message(), "Not allowed to create new counter file");
  EXPECT_FALSE(Exists(path_));
}

TEST_F(CounterStoreTest, MissingFileIsCreatedEmptyWithoutDefault) {
  EXPECT_TRUE(store_.LoadCounterValues(path_.c_str(), 10, 1).ok());
  EXPECT_TRUE(Exists(path_));
  EXPECT_EQ(ReadFile(path_), "");
  EXPECT_EQ(store_.CounterCount(), 0);
  EXPECT_EQ(store_.CountersDirty(), 0);
  // The next start finds the empty file and adds DEFAULT.
  EXPECT_EQ(Reload(10), (std::vector<Row>{{"DEFAULT", 0, "Jul 09 2024"}}));
}

TEST_F(CounterStoreTest, MissingFileThatCannotBeCreated) {
  std::string inMissingDir = dir_ + "/nodir/counts";
  const Status loaded = store_.LoadCounterValues(inMissingDir.c_str(), 10, 1);
  EXPECT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.message(), "Cannot create counter file");
}

TEST_F(CounterStoreTest, VerboseMessages) {
  verbose = 1;
  WriteFile(path_, "home 1\n");
  ::testing::internal::CaptureStderr();
  store_.LoadCounterValues(path_.c_str(), 10, 0);
  store_.FindCounter("HOME", CounterLookup::kCreate);  // exists: no message
  store_.FindCounter("NEW", CounterLookup::kFind);   // find only: no message
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Counter does not exist: [DEFAULT]\nLoaded counter file = " + path_ + "\n");
  ::testing::internal::CaptureStderr();
  store_.Save();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Saved counter file = " + path_ + "\n");

  verbose = 0;
  ::testing::internal::CaptureStderr();
  CounterFile quiet;
  quiet.LoadCounterValues(path_.c_str(), 10, 0);
  quiet.FindCounter("NEW", CounterLookup::kCreate);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ---- Finding, creating and updating ----

TEST_F(CounterStoreTest, FindAndCreate) {
  Load("home 42\nDEFAULT 1 Jan 1 2000\n", 4);
  EXPECT_EQ(store_.FindCounter("HOME", CounterLookup::kFind), 0);
  EXPECT_EQ(store_.FindCounter("", CounterLookup::kFind), 1);  // the empty name is DEFAULT
  EXPECT_EQ(store_.FindCounter(nullptr, CounterLookup::kCreate), 1);
  EXPECT_EQ(store_.FindCounter("home", CounterLookup::kFind), -1);  // comparison is exact
  EXPECT_EQ(store_.FindCounter("NEW", CounterLookup::kFind), -1);
  EXPECT_EQ(store_.CounterCount(), 2);

  const char* twenty = "ABCDEFGHIJKLMNOPQRST";
  int created = store_.FindCounter(twenty, CounterLookup::kCreate);
  EXPECT_EQ(created, 2);
  EXPECT_EQ(store_.FindCounter(twenty, CounterLookup::kCreate), created);
  EXPECT_EQ(store_.FindCounter(twenty, CounterLookup::kFind), created);
  EXPECT_EQ(store_.CounterCount(), 3);
  CounterEntry entry;
  ASSERT_TRUE(store_.CounterAt(created, &entry));
  EXPECT_STREQ(entry.name, twenty);
  EXPECT_EQ(entry.count, 0);
  EXPECT_STREQ(entry.startDate, "");  // mode 1 does not stamp

  // A name longer than a row holds finds the row it created.
  const char* longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  int cut = store_.FindCounter(longName, CounterLookup::kCreate);
  EXPECT_EQ(cut, 3);
  EXPECT_EQ(store_.FindCounter(longName, CounterLookup::kFind), cut);
  ASSERT_TRUE(store_.CounterAt(cut, &entry));
  EXPECT_STREQ(entry.name, "ABCDEFGHIJKLMNOPQRSTUVW");

  // The table is full now: creating fails and adds nothing.
  EXPECT_EQ(store_.FindCounter("MORE", CounterLookup::kCreate), -1);
  EXPECT_EQ(store_.FindCounter("MORE", CounterLookup::kCreateStamped), -1);
  EXPECT_EQ(store_.CounterCount(), 4);
  EXPECT_FALSE(store_.CounterAt(4, &entry));
  EXPECT_FALSE(store_.CounterAt(-1, &entry));
}

// The name index: a name read twice is found at its first row, as a search from the top
// finds it, and every row stays found while the index grows.
TEST_F(CounterStoreTest, NameIndexFindsEveryRow) {
  Load("a 1\nb 2\na 3\n", 10);
  EXPECT_EQ(store_.FindCounter("A", CounterLookup::kFind), 0);
  EXPECT_EQ(store_.UpdateCounter(0, CounterUpdate::kIncrement, 0), 2);
  EXPECT_EQ(Rows(store_)[2], (Row{"A", 3, ""}));

  constexpr int kMany = 5000;
  const auto name = [](int i) { return std::to_string(i).insert(0, 1, 'C'); };
  Load("DEFAULT 0\n", kMany + 1);
  for (int i = 0; i < kMany; ++i) {
    ASSERT_EQ(store_.FindCounter(name(i).c_str(), CounterLookup::kCreate), i + 1);
  }
  for (int i = 0; i < kMany; ++i) {
    ASSERT_EQ(store_.FindCounter(name(i).c_str(), CounterLookup::kFind), i + 1);
  }
  EXPECT_EQ(store_.FindCounter("MORE", CounterLookup::kCreate), -1);
  // A reload (a new table and index over the same names) finds them at the same rows.
  ASSERT_TRUE(IsOk(store_.Save()));
  Load(ReadFile(path_), kMany + 1);
  EXPECT_EQ(store_.FindCounter("C4321", CounterLookup::kFind), 4322);
  EXPECT_EQ(store_.FindCounter("DEFAULT", CounterLookup::kFind), 0);
}

TEST_F(CounterStoreTest, ModeThreeStampsANewCounter) {
  Load("DEFAULT 0\n", 10);
  int index = store_.FindCounter("DATED", CounterLookup::kCreateStamped);
  CounterEntry entry;
  ASSERT_TRUE(store_.CounterAt(index, &entry));
  EXPECT_STREQ(entry.startDate, "Jul 09 2024");
  EXPECT_EQ(store_.CountersDirty(), 1);
}

TEST_F(CounterStoreTest, UpdateTypes) {
  Load("home 42 Mar 5 1996\nplain 7\nDEFAULT 0\n", 10);
  EXPECT_EQ(store_.UpdateCounter(0, CounterUpdate::kIncrement, 999), 43);
  EXPECT_EQ(store_.UpdateCounter(0, CounterUpdate::kNone, 999), 43);
  EXPECT_EQ(store_.UpdateCounter(1, CounterUpdate::kNone, 0), 7);
  EXPECT_EQ(store_.UpdateCounter(3, CounterUpdate::kIncrement, 0), -1);
  EXPECT_EQ(store_.UpdateCounter(-1, CounterUpdate::kIncrement, 0), -1);
  // Updates stamp an undated row but never change a date.
  EXPECT_EQ(Rows(store_), (std::vector<Row>{{"HOME", 43, "Mar 5  1996"},
                                            {"PLAIN", 7, "Jul 09 2024"},
                                            {"DEFAULT", 0, ""}}));
}

TEST_F(CounterStoreTest, EveryUpdateMarksTheStoreChanged) {
  Load("home 1 Mar 5 1996\nDEFAULT 0 Mar 5 1996\n", 10);
  ASSERT_EQ(store_.CountersDirty(), 0);
  store_.UpdateCounter(0, CounterUpdate::kNone, 0);  // shows only, changes nothing
  EXPECT_EQ(store_.CountersDirty(), 1);
}

TEST_F(CounterStoreTest, PresetRestartsTheStartDate) {
  Load("home 42 Mar 5 1996\nDEFAULT 0\n", 10);
  EXPECT_EQ(store_.UpdateCounter(0, CounterUpdate::kPreset, 0), 0);  // preset 0 keeps the date
  EXPECT_EQ(Rows(store_)[0], (Row{"HOME", 0, "Mar 5  1996"}));

  EXPECT_EQ(store_.UpdateCounter(0, CounterUpdate::kPreset, 500), 500);  // clears it
  EXPECT_EQ(Rows(store_)[0], (Row{"HOME", 500, ""}));

  g_now = kOct31;  // the next hit stamps its own day
  EXPECT_EQ(store_.UpdateCounter(0, CounterUpdate::kIncrement, 0), 501);
  EXPECT_EQ(Rows(store_)[0], (Row{"HOME", 501, "Oct 31 2025"}));
}

TEST_F(CounterStoreTest, CounterStartDateStampsOnce) {
  Load("home 42\nold 1 Feb 29 2000\nDEFAULT 0\n", 10);
  char date[kStartDateMax + 1];
  ASSERT_TRUE(store_.CounterStartDate(0, date));
  EXPECT_STREQ(date, "Jul 09 2024");
  g_now = kOct31;
  ASSERT_TRUE(store_.CounterStartDate(0, date));
  EXPECT_STREQ(date, "Jul 09 2024");
  ASSERT_TRUE(store_.CounterStartDate(1, date));
  EXPECT_STREQ(date, "Feb 29 2000");
  EXPECT_FALSE(store_.CounterStartDate(3, date));
}

TEST_F(CounterStoreTest, CountStopsAtTheTop) {
  Load("big 2147483646\nDEFAULT 0\n", 10);
  EXPECT_EQ(store_.UpdateCounter(0, CounterUpdate::kIncrement, 0), INT32_MAX);
  EXPECT_EQ(store_.UpdateCounter(0, CounterUpdate::kIncrement, 0), INT32_MAX);
  EXPECT_EQ(store_.UpdateCounter(1, CounterUpdate::kPreset, INT32_MAX), INT32_MAX);
  EXPECT_EQ(store_.UpdateCounter(1, CounterUpdate::kIncrement, 0), INT32_MAX);
}

// ---- Saving ----

TEST_F(CounterStoreTest, SavedText) {
  Load("home 42 Mar 5 1996\nvisits 7\nlongername123456789 1234567 Dec 31 2001\n", 10);
  store_.UpdateCounter(1, CounterUpdate::kNone, 0);  // stamps VISITS
  store_.Save();
  // Name in 15 columns, a blank, the count right-aligned in 8, a blank, the date.
  const std::string expected =
      "HOME" + std::string(11, ' ') + " " + std::string(6, ' ') + "42 Mar 5  1996\n" +
      "VISITS" + std::string(9, ' ') + " " + std::string(7, ' ') + "7 Jul 09 2024\n" +
      "LONGERNAME123456789  1234567 Dec 31 2001\n" +
      "DEFAULT" + std::string(8, ' ') + " " + std::string(7, ' ') + "0 Jul 09 2024\n";
  EXPECT_EQ(ReadFile(path_), expected);
  EXPECT_EQ(store_.CountersDirty(), 0);
  EXPECT_FALSE(Exists(path_ + kCounterTempSuffix));

  // An undated row is written without a date.
  store_.UpdateCounter(0, CounterUpdate::kPreset, 5);  // a preset clears HOME's date
  store_.Save();
  EXPECT_EQ(ReadFile(path_).substr(0, 25), "HOME" + std::string(19, ' ') + "5\n");
}

TEST_F(CounterStoreTest, SavedFileLoadsBackTheSameRows) {
  Load("home 42 Mar 5 1996\nneg -17\nDEFAULT 2147483647 xy 9 -12\n", 10);
  store_.FindCounter("NEWONE", CounterLookup::kCreateStamped);
  store_.UpdateCounter(1, CounterUpdate::kIncrement, 0);
  store_.Save();
  // Stamped dates come back with the day left-aligned instead of zero-padded.
  EXPECT_EQ(Reload(10), (std::vector<Row>{{"HOME", 42, "Mar 5  1996"},
                                          {"NEG", -16, "Jul 9  2024"},
                                          {"DEFAULT", INT32_MAX, "xy 9  -12"},
                                          {"NEWONE", 0, "Jul 9  2024"}}));
}

// Names come from visitors' URLs: a control character in one must not split its line when the
// file is read back (a name "PAGE\v999999" would otherwise load as PAGE with 999999 hits).
TEST_F(CounterStoreTest, NamesWithControlCharactersReadBackWhole) {
  Load("DEFAULT 0\n", 10);
  const char* names[] = {"PAGE\v999999", "A\f5", "B\r7", "C\r"};
  for (const char* name : names) store_.UpdateCounter(store_.FindCounter(name, CounterLookup::kCreate), CounterUpdate::kIncrement, 0);
  store_.Save();
  std::vector<Row> rows = Reload(10);
  ASSERT_EQ(rows.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i + 1].name, names[i]);
    EXPECT_EQ(rows[i + 1].count, 1);
  }
}

// The reader skips a byte-order mark at the start of the file; a first counter whose name
// begins with those bytes (names come from visitors' URLs) must still read back whole.
TEST_F(CounterStoreTest, AFirstNameStartingWithAByteOrderMarkReadsBackWhole) {
  Load("\xEF\xBB\xBF" "BOM 3\nDEFAULT 1\n", 10);  // this mark is the file's own
  store_.UpdateCounter(0, CounterUpdate::kIncrement, 0);
  ASSERT_EQ(Rows(store_)[0].name, "BOM");
  store_.Save();
  std::vector<Row> first = Reload(10);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].name, "BOM");
  EXPECT_EQ(first[0].count, 4);

  CounterFile named;
  std::filesystem::remove(path_);
  named.LoadCounterValues(path_.c_str(), 10, 1);  // a new file: the name is the first row
  const std::string name = "\xEF\xBB\xBF" "X";
  named.UpdateCounter(named.FindCounter(name.c_str(), CounterLookup::kCreate),
                      CounterUpdate::kIncrement, 0);
  ASSERT_TRUE(IsOk(named.Save()));
  std::vector<Row> rows = Reload(10);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].name, name);
  EXPECT_EQ(rows[0].count, 1);
}

TEST_F(CounterStoreTest, SaveWithoutChangesLeavesTheFileAlone) {
  Load("home 1\nDEFAULT 2\n", 10);
  WriteFile(path_, "edited by hand\n");
  store_.Save();
  EXPECT_EQ(ReadFile(path_), "edited by hand\n");

  store_.UpdateCounter(0, CounterUpdate::kIncrement, 0);
  store_.Save();
  WriteFile(path_, "edited again\n");
  store_.Save();  // nothing changed since the last save
  EXPECT_EQ(ReadFile(path_), "edited again\n");
  EXPECT_FALSE(Exists(path_ + kCounterTempSuffix));
}

// The local snapshot of a shared store: the other store's rows in its order, written only
// when they changed, this table left alone.
TEST_F(CounterStoreTest, SaveCopyOfWritesTheOtherStoresRows) {
  Load("local 5\n", 10);
  const std::string sharedPath = dir_ + "/shared";
  WriteFile(sharedPath, "alpha 41 Jan 2 2020\nbeta 7\n");
  CounterFile shared;
  shared.SetClock(FixedClock);
  shared.LoadCounterValues(sharedPath.c_str(), 10, 0);

  ASSERT_TRUE(IsOk(store_.SaveCopyOf(shared)));
  const std::string copy = "ALPHA" + std::string(10, ' ') + " " + std::string(6, ' ') +
                           "41 Jan 2  2020\n" + "BETA" + std::string(11, ' ') + " " +
                           std::string(7, ' ') + "7\n" + "DEFAULT" + std::string(8, ' ') +
                           " " + std::string(7, ' ') + "0 Jul 09 2024\n";
  EXPECT_EQ(ReadFile(path_), copy);
  EXPECT_EQ(Rows(store_), (std::vector<Row>{{"LOCAL", 5, ""}, {"DEFAULT", 0, "Jul 09 2024"}}));

  WriteFile(path_, "edited by hand\n");
  ASSERT_TRUE(IsOk(store_.SaveCopyOf(shared)));
  EXPECT_EQ(ReadFile(path_), "edited by hand\n");  // the shared rows did not change
  shared.UpdateCounter(1, CounterUpdate::kIncrement, 0);
  ASSERT_TRUE(IsOk(store_.SaveCopyOf(shared)));
  EXPECT_NE(ReadFile(path_).find("BETA" + std::string(11, ' ') + " " + std::string(7, ' ') +
                                 "8 Jul 09 2024\n"),
            std::string::npos);
}

// The save writes the temporary file completely before the counter file is replaced.
int CrashAtRename(const char*, const char*) { _exit(3); }
int FailRename(const char*, const char*) {
  errno = EIO;
  return -1;
}

// Saves with files limited to `bytes`, as on a full disk.
Status SaveWithFileSizeLimit(CounterFile* store, rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  return store->Save();
}

using CounterStoreDeathTest = CounterStoreTest;

TEST_F(CounterStoreDeathTest, CrashBeforeRenameLeavesTheOldFileWhole) {
  const std::string old = "HOME 1\nDEFAULT 2\n";
  Load(old, 10);
  store_.UpdateCounter(0, CounterUpdate::kIncrement, 0);
  store_.SetRename(CrashAtRename);
  EXPECT_EXIT(store_.Save(), ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(ReadFile(path_), old);
  EXPECT_EQ(ReadFile(path_ + kCounterTempSuffix).substr(0, 24),
            "HOME" + std::string(19, ' ') + "2");
}

TEST_F(CounterStoreTest, FailedRenameFailsTheSave) {
  const std::string old = "HOME 1\nDEFAULT 2\n";
  Load(old, 10);
  store_.UpdateCounter(0, CounterUpdate::kIncrement, 0);
  store_.SetRename(FailRename);
  Status saved = store_.Save();
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(saved.message(), "Error writing to counter file " + path_);
  EXPECT_EQ(ReadFile(path_), old);
  EXPECT_FALSE(Exists(path_ + kCounterTempSuffix));
}

// A failed save leaves its changes marked, so the next save (the one at the stop) writes
// them; a change made while a save writes is left for the next save too.
CounterFile* g_changedDuringWrite = nullptr;
int CountWhileWriting(const char* from, const char* to) {
  g_changedDuringWrite->UpdateCounter(1, CounterUpdate::kIncrement, 0);
  return ::rename(from, to);
}

TEST_F(CounterStoreTest, ChangesStayMarkedUntilASaveWritesThem) {
  Load("HOME 1\nDEFAULT 2\n", 10);
  store_.UpdateCounter(0, CounterUpdate::kIncrement, 0);
  store_.SetRename(FailRename);
  EXPECT_FALSE(store_.Save().ok());
  EXPECT_EQ(store_.CountersDirty(), 1);
  store_.SetRename(::rename);
  ASSERT_TRUE(IsOk(store_.Save()));
  EXPECT_EQ(store_.CountersDirty(), 0);
  EXPECT_EQ(Reload(10)[0], (Row{"HOME", 2, "Jul 9  2024"}));

  g_changedDuringWrite = &store_;
  store_.UpdateCounter(0, CounterUpdate::kIncrement, 0);
  store_.SetRename(CountWhileWriting);
  ASSERT_TRUE(IsOk(store_.Save()));
  EXPECT_EQ(Reload(10)[1], (Row{"DEFAULT", 2, ""}));  // the text was built before the hit
  EXPECT_EQ(store_.CountersDirty(), 1);
  store_.SetRename(::rename);
  ASSERT_TRUE(IsOk(store_.Save()));
  EXPECT_EQ(Reload(10)[1], (Row{"DEFAULT", 3, "Jul 9  2024"}));
  EXPECT_EQ(store_.CountersDirty(), 0);
}

TEST_F(CounterStoreDeathTest, FullDiskFailsTheSave) {
  std::string old;
  for (char c = 'A'; c <= 'J'; ++c) old += std::string(1, c) + " 1 Jan 1 2000\n";
  Load(old, 20);
  store_.UpdateCounter(0, CounterUpdate::kIncrement, 0);
  // The new text (well over 300 bytes) does not fit under the limit; the death test's own
  // capture of the message (a file too) does.
  EXPECT_EXIT(
      {
        Status saved = SaveWithFileSizeLimit(&store_, 200);
        if (saved.ok()) exit(0);
        fprintf(stderr, "%s\n", saved.message().c_str());
        exit(1);
      },
      ::testing::ExitedWithCode(1), "^Error writing to counter file " + path_ + "\n$");
  EXPECT_EQ(ReadFile(path_), old);
  EXPECT_FALSE(Exists(path_ + kCounterTempSuffix));
}

TEST_F(CounterStoreTest, UnwritableDirectoryFailsTheSave) {
  const std::string sub = dir_ + "/sub";
  const std::string path = sub + "/counts";
  std::filesystem::create_directory(sub);
  WriteFile(path, "HOME 1\n");
  store_.LoadCounterValues(path.c_str(), 10, 0);
  // The directory becomes a plain file: nothing can be created in it (even by root).
  std::filesystem::remove_all(sub);
  WriteFile(sub, "not a directory");
  Status saved = store_.Save();
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(saved.message(), "Cannot open counter file for writing " + path);
}

// ---- Concurrency ----

TEST_F(CounterStoreTest, ConcurrentUpdatesAndSavesLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 10000;
  const char* const names[] = {"ALPHA", "BETA", "GAMMA", "DELTA"};
  constexpr int kNames = 4;
  Load("DEFAULT 0\n", 20);

  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        int index = store_.FindCounter(names[(t + i) % kNames], CounterLookup::kCreate);
        store_.UpdateCounter(index, CounterUpdate::kIncrement, 0);
      }
    });
  }
  // Two savers overlapping like the save thread and the shutdown save, and a reader.
  std::atomic<bool> done{false};
  std::vector<std::thread> others;
  for (int s = 0; s < 2; ++s) {
    others.emplace_back([&] {
      while (!done) store_.Save();
    });
  }
  others.emplace_back([&] {
    CounterEntry entry;
    while (!done) {
      for (int i = 0; store_.CounterAt(i, &entry); ++i) EXPECT_GE(entry.count, 0);
    }
  });
  for (std::thread& w : workers) w.join();
  done = true;
  for (std::thread& o : others) o.join();

  std::vector<Row> rows = Rows(store_);
  ASSERT_EQ(rows.size(), 1u + kNames);  // each name created exactly once
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].count, kThreads * kRounds / kNames) << rows[i].name;
  }
  // Whatever save ran last wrote the newest snapshot; the file then holds every hit.
  store_.Save();
  std::vector<Row> reloaded = Reload(20);
  ASSERT_EQ(reloaded.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(reloaded[i].name, rows[i].name);
    EXPECT_EQ(reloaded[i].count, rows[i].count);
  }
}

}  // namespace
