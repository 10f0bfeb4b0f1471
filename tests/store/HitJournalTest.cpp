// The held-hits journal: what is written reads back as it was, whatever the counter names
// hold; a damaged journal is reported and kept; an empty one is removed.
#include "store/HitJournal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Success, or a failure that shows the message.
::testing::AssertionResult IsOk(const Status& status) {
  // Puts the status message into the failure output, so a failed write or read shows why.
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.message();
}

class HitJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tallix-journal-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = HitJournalPath(dir_ + "/tqcount");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, path_;
};

TEST_F(HitJournalTest, WhatIsWrittenReadsBack) {
  // The names use spaces, tabs, CR LF, "%" sequences and a lone "-", the characters the line
  // format itself uses. The numbers cover a hit count beyond 32 bits, a negative preset and
  // INT32_MAX.
  std::vector<HeldCounter> written = {
      {"PAGE", {12, false, 0, "Jul 09 2024"}},
      {"A B\tC%20\r\nD", {0, true, -5, ""}},
      {"-", {3, true, 2147483647, "Jan 01 2025"}},
      {"%", {9000000000, false, 0, ""}},
  };
  ASSERT_TRUE(IsOk(WriteHitJournal(path_, written)));
  // A successful write leaves no path_ + ".tmp" file behind.
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
  std::vector<HeldCounter> read;
  ASSERT_TRUE(IsOk(ReadHitJournal(path_, &read)));
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].name, written[i].name);
    EXPECT_EQ(read[i].held.hits, written[i].held.hits);
    EXPECT_EQ(read[i].held.preset, written[i].held.preset);
    EXPECT_EQ(read[i].held.presetValue, written[i].held.presetValue);
    EXPECT_EQ(read[i].held.startDate, written[i].held.startDate);
  }
}

TEST_F(HitJournalTest, NothingHeldRemovesTheJournal) {
  ASSERT_TRUE(IsOk(WriteHitJournal(path_, {{"PAGE", {1, false, 0, ""}}})));
  ASSERT_TRUE(IsOk(WriteHitJournal(path_, {})));
  EXPECT_FALSE(std::filesystem::exists(path_));
  // Starting with a "stale" entry shows that reading a missing journal clears the vector rather
  // than leaving old entries in it.
  std::vector<HeldCounter> read = {{"stale", {}}};
  ASSERT_TRUE(IsOk(ReadHitJournal(path_, &read)));  // no journal: nothing held
  EXPECT_TRUE(read.empty());
}

TEST_F(HitJournalTest, DamagedLinesAreReportedAndTheJournalKept) {
  // Each line breaks one part of the format: a non-numeric or negative hit count, a missing name,
  // an extra field, bad preset fields, or a bad "%" escape in the name.
  const char* lines[] = {"x - - PAGE", "-1 - - PAGE", "1 - -", "1 - - PAGE extra",
                         "1 9x - PAGE", "1 - %4 PAGE", "1 - - %ZZ"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    std::ofstream(path_) << "5 - - GOOD\n" << line << "\n";
    std::vector<HeldCounter> read;
    Status status = ReadHitJournal(path_, &read);
    EXPECT_FALSE(status.ok());
    const std::string& error = status.message();
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::exists(path_));
  }
}

}  // namespace
