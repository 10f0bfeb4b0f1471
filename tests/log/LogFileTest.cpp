// Request and error logs: exact entry formats, buffering and its flush boundary, whole lines
// under concurrent logging, open failures, append mode and over-long entries.

#include "log/LogFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LogTestSupport.h"

namespace {

using logtest::FileExists;
using logtest::ReadFile;

// Zone five hours west of Greenwich, clock at 14:07:09 local on 5 March 1997.
class LogFileTest : public ::testing::Test {
 protected:
  // zone_ is declared before dir_, so TZ is set before any log is built and is restored only after
  // the directory is gone.
  LogFileTest() : zone_("EST5") {}
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    // 19:07:09 UTC is 14:07:09 at five hours west, which matches kStamp.
    logtest::FixClock(logtest::UtcTime(1997, 3, 5, 19, 7, 9));
  }
  // Clears the fixed clock so later tests get the normal log clock back.
  void TearDown() override { SetLogClock(nullptr); }

  std::string Path(const char* name = kRequestLogName) const { return dir_.Path(name); }

  logtest::ScopedZone zone_;
  logtest::ScratchDir dir_;
};

constexpr char kStamp[] = "[05/Mar/1997:14:07:09 -0500]";

TEST_F(LogFileTest, RequestLines) {
  RequestLog log;
  ASSERT_EQ(log.Open(Path().c_str()), 1);
  log.Log("10.1.2.3", "/cnt?x", 200, 1234);
  // An empty client address is written as "-".
  log.Log("", "/CREP", 401, 0);
  log.Close();
  EXPECT_EQ(ReadFile(Path()),
            "10.1.2.3 - - [05/Mar/1997:14:07:09 -0500] \"/cnt?x\" 200 1234\n"
            "- - - [05/Mar/1997:14:07:09 -0500] \"/CREP\" 401 0\n");
}

TEST_F(LogFileTest, OverLongRequestLineIsCutAndStillEndsItsLine) {
  RequestLog log;
  ASSERT_EQ(log.Open(Path().c_str()), 1);
  const std::string url(3 * kLogEntrySize, 'u');
  log.Log("10.1.2.3", url.c_str(), 200, 1);
  log.Log("10.1.2.3", "/next", 200, 2);
  log.Close();
  std::string whole = std::string("10.1.2.3 - - ") + kStamp + " \"" + url + "\" 200 1\n";
  // The cut entry keeps kLogEntrySize - 2 characters and then a newline, so it still fits
  // kLogEntrySize with its terminator, and the next entry starts on its own line.
  std::string cut = whole.substr(0, kLogEntrySize - 2) + "\n";
  EXPECT_EQ(ReadFile(Path()), cut + "10.1.2.3 - - " + kStamp + " \"/next\" 200 2\n");
}

TEST_F(LogFileTest, ErrorBlock) {
  ErrorLog log;
  ASSERT_EQ(log.Open(Path(kErrorLogName).c_str()), 1);
  log.Report(3, 512, "creatgif", "Cannot load digit set BLUE");
  log.Close();
  EXPECT_EQ(ReadFile(Path(kErrorLogName)),
            "------------------------------------------------\n"
            "Thread 3, [05/Mar/1997:14:07:09 -0500]\n"
            "Detected at line 512 within file 'creatgif'.\n"
            "Cannot load digit set BLUE\n");
}

TEST_F(LogFileTest, EntriesWaitForFlushCloseOrDestruction) {
  const std::string line = std::string("10.0.0.1 - - ") + kStamp + " \"/a\" 200 10\n";
  {
    RequestLog log;
    ASSERT_EQ(log.Open(Path().c_str()), 1);
    log.Log("10.0.0.1", "/a", 200, 10);
    log.Log("10.0.0.1", "/a", 200, 10);
    EXPECT_TRUE(FileExists(Path()));  // created by Open
    // Open creates the file, but logged entries stay in the buffer until Flush, Close or
    // destruction.
    EXPECT_EQ(ReadFile(Path()), "");

    EXPECT_EQ(log.Flush(), 1);
    EXPECT_EQ(ReadFile(Path()), line + line);
    // Flush with nothing pending still reports success.
    EXPECT_EQ(log.Flush(), 1);  // nothing pending
    EXPECT_EQ(ReadFile(Path()), line + line);

    log.Log("10.0.0.1", "/a", 200, 10);
    EXPECT_EQ(ReadFile(Path()), line + line);
  }  // the destructor writes the rest
  EXPECT_EQ(ReadFile(Path()), line + line + line);
}

// Fills the buffer with `pending` bytes of 'a' entries, then adds an entry of n 'Z's.
struct BoundaryCase {
  int pending;
  int n;
  bool flushesFirst;
};

TEST_F(LogFileTest, FlushBoundaryOfAFullBuffer) {
  // An entry of n bytes joins the buffer without a flush only when n is smaller than the free
  // space, kLogBufferSize - pending. For example, pending kLogBufferSize - 999 leaves 999 free,
  // and 999 is not smaller, so the buffer is written out first.
  const BoundaryCase cases[] = {
      {0, 999, false},
      {kLogBufferSize - 1000, 999, false},  // 999 < 1000 free
      {kLogBufferSize - 999, 999, true},    // 999 is not smaller than 999 free
      {kLogBufferSize - 1, 0, false},       // one free byte holds only the terminator
      {kLogBufferSize - 1, 1, true},
  };
  for (const BoundaryCase& c : cases) {
    std::string path = Path(("boundary" + std::to_string(c.pending) + "_" +
                             std::to_string(c.n)).c_str());
    LogFile log;
    ASSERT_EQ(log.Open(path.c_str()), 1);
    std::string filled;
    // The fill is written in chunks of at most kLogEntrySize - 1 bytes, because a longer entry
    // would be cut.
    for (int left = c.pending; left > 0;) {
      int size = std::min(left, kLogEntrySize - 1);
      std::string entry(size, 'a');
      log.Printf("%s", entry.c_str());
      filled += entry;
      left -= size;
    }
    // Filling alone must not reach the file in any case, so the next check sees only the effect of
    // the last entry.
    ASSERT_EQ(ReadFile(path), "") << c.pending;

    std::string last(c.n, 'Z');
    log.Printf("%s", last.c_str());
    EXPECT_EQ(ReadFile(path), c.flushesFirst ? filled : "")
        << "pending " << c.pending << ", entry " << c.n;
    log.Close();
    // After Close, the file holds the fill followed by the last entry in every case, whether or
    // not it flushed first.
    EXPECT_EQ(ReadFile(path), filled + last) << c.pending;
  }
}

TEST_F(LogFileTest, OverLongEntryIsCutWithoutOverrun) {
  LogFile log;
  ASSERT_EQ(log.Open(Path().c_str()), 1);
  std::string longText(3 * kLogEntrySize, 'x');
  log.Printf("%s\n", longText.c_str());  // a line: cut, but still ends its line
  // Without a newline, the text is cut to kLogEntrySize - 1 characters and nothing is added.
  log.Printf("%s", longText.c_str());    // no line: cut to the first characters
  log.Printf("next\n");
  log.Close();
  std::string cutLine = std::string(kLogEntrySize - 2, 'x') + "\n";
  std::string cutText(kLogEntrySize - 1, 'x');
  EXPECT_EQ(ReadFile(Path()), cutLine + cutText + "next\n");
}

TEST_F(LogFileTest, OpenFailureLeavesTheLogClosed) {
  std::string path = Path("missing") + "/" + kRequestLogName;
  RequestLog requests;
  EXPECT_EQ(requests.Open(path.c_str()), 0);
  EXPECT_FALSE(requests.IsOpen());
  requests.Log("10.1.2.3", "/cnt", 200, 1);
  std::string entry(kLogEntrySize - 1, 'q');
  // Twenty near-maximal entries exceed the buffer. On a log that failed to open, each one must be
  // dropped without overrunning the buffer.
  for (int i = 0; i < 20; ++i) requests.Printf("%s", entry.c_str());  // would overflow
  // Flush on a log that never opened reports success, and Close can be repeated.
  EXPECT_EQ(requests.Flush(), 1);
  requests.Close();
  requests.Close();
  // Open does not create the missing directory.
  EXPECT_FALSE(FileExists(Path("missing")));

  ErrorLog errors;  // never opened
  errors.Report(1, 2, "tallix", "dropped");
  errors.Close();
  EXPECT_FALSE(errors.IsOpen());
}

TEST_F(LogFileTest, AppendsToEarlierContent) {
  {
    std::ofstream earlier(Path());
    earlier << "earlier line\n";
  }
  RequestLog log;
  ASSERT_EQ(log.Open(Path().c_str()), 1);
  log.Log("10.1.2.3", "/x", 200, 5);
  log.Close();
  EXPECT_EQ(ReadFile(Path()),
            std::string("earlier line\n10.1.2.3 - - ") + kStamp + " \"/x\" 200 5\n");
}

TEST_F(LogFileTest, EntriesAfterCloseAreDroppedAndReopenAppends) {
  RequestLog log;
  ASSERT_EQ(log.Open(Path().c_str()), 1);
  log.Log("1.1.1.1", "/before", 200, 1);
  log.Close();
  log.Close();  // second Close does nothing
  std::string entry(kLogEntrySize - 1, 'q');
  // Entries after Close are dropped and never reach the file.
  for (int i = 0; i < 20; ++i) log.Printf("%s", entry.c_str());
  log.Log("1.1.1.1", "/after", 200, 2);
  std::string first = std::string("1.1.1.1 - - ") + kStamp + " \"/before\" 200 1\n";
  EXPECT_EQ(ReadFile(Path()), first);

  // Reopening the same path appends after what the earlier session wrote.
  ASSERT_EQ(log.Open(Path().c_str()), 1);
  log.Log("1.1.1.1", "/again", 200, 3);
  log.Close();
  EXPECT_EQ(ReadFile(Path()),
            first + std::string("1.1.1.1 - - ") + kStamp + " \"/again\" 200 3\n");
}

TEST_F(LogFileTest, OpenOnAnOpenLogWritesOutTheOldFile) {
  RequestLog log;
  ASSERT_EQ(log.Open(Path("one.log").c_str()), 1);
  log.Log("1.1.1.1", "/one", 200, 1);
  // Opening a second file on an open log first writes the pending /one entry to one.log.
  ASSERT_EQ(log.Open(Path("two.log").c_str()), 1);
  log.Log("1.1.1.1", "/two", 200, 2);
  log.Close();
  EXPECT_EQ(ReadFile(Path("one.log")), std::string("1.1.1.1 - - ") + kStamp + " \"/one\" 200 1\n");
  EXPECT_EQ(ReadFile(Path("two.log")), std::string("1.1.1.1 - - ") + kStamp + " \"/two\" 200 2\n");
}

TEST_F(LogFileTest, FailedWriteDropsPendingEntries) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  RequestLog log;
  // Writes to /dev/full fail, so Flush reports 0.
  ASSERT_EQ(log.Open("/dev/full"), 1);
  log.Log("1.1.1.1", "/lost", 200, 1);
  EXPECT_EQ(log.Flush(), 0);
  // The buffer was emptied: many more entries still fit without overrun.
  for (int i = 0; i < 500; ++i) log.Log("1.1.1.1", "/lost", 200, i);
  EXPECT_EQ(log.Flush(), 0);
  // Once the failed write has dropped the pending entries, a further Flush has nothing to write
  // and reports 1.
  EXPECT_EQ(log.Flush(), 1);  // nothing pending
  log.Close();
}

// Eight threads log requests and errors while another flushes; every request line and every
// error block must come out whole, each exactly once.
TEST_F(LogFileTest, ConcurrentEntriesNeverInterleave) {
  // 12,000 request lines and 1,200 error blocks in all.
  constexpr int kThreads = 8;
  constexpr int kEntries = 1500;
  RequestLog requests;
  ErrorLog errors;
  ASSERT_EQ(requests.Open(Path().c_str()), 1);
  ASSERT_EQ(errors.Open(Path(kErrorLogName).c_str()), 1);

  // URLs carry 0 to 59 'u's, so entries vary in size and flushes fall at varied points.
  auto url = [](int t, int i) { return "/t" + std::to_string(t) + "/" + std::string(i % 60, 'u'); };
  auto address = [](int t) { return "10.0.0." + std::to_string(t); };
  std::atomic<bool> done{false};
  // The flusher runs while the loggers write, so flushes race against appends.
  std::thread flusher([&] {
    while (!done.load()) {
      requests.Flush();
      errors.Flush();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    loggers.emplace_back([&, t] {
      for (int i = 0; i < kEntries; ++i) {
        requests.Log(address(t).c_str(), url(t, i).c_str(), 200, i);
        if (i % 10 == 0) errors.Report(t, i, "tallix", url(t, i).c_str());
      }
    });
  }
  for (std::thread& logger : loggers) logger.join();
  // done is set only after every logger has joined. Close then writes whatever the flusher left
  // pending.
  done.store(true);
  flusher.join();
  requests.Close();
  errors.Close();

  std::vector<std::string> expectedLines;
  std::vector<std::string> expectedBlocks;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEntries; ++i) {
      expectedLines.push_back(address(t) + " - - " + kStamp + " \"" + url(t, i) + "\" 200 " +
                              std::to_string(i));
      if (i % 10 == 0) {
        expectedBlocks.push_back(std::string(kErrorLogSeparator) + "\nThread " +
                                 std::to_string(t) + ", " + kStamp + "\nDetected at line " +
                                 std::to_string(i) + " within file 'tallix'.\n" + url(t, i));
      }
    }
  }

  std::vector<std::string> lines;
  std::istringstream requestText(ReadFile(Path()));
  for (std::string line; std::getline(requestText, line);) lines.push_back(line);
  // Both sides are sorted, because the order across threads is not fixed; only completeness and
  // integrity are checked.
  std::sort(lines.begin(), lines.end());
  std::sort(expectedLines.begin(), expectedLines.end());
  EXPECT_TRUE(lines == expectedLines) << "request lines damaged, lost or repeated";

  std::vector<std::string> blocks;
  std::istringstream errorText(ReadFile(Path(kErrorLogName)));
  std::vector<std::string> blockLines;
  for (std::string line; std::getline(errorText, line);) {
    blockLines.push_back(line);
    // Each error block is exactly four lines: separator, thread and stamp, source location,
    // message. Any interleaving would shift this grouping and fail the comparison.
    if (blockLines.size() == 4) {
      blocks.push_back(blockLines[0] + "\n" + blockLines[1] + "\n" + blockLines[2] + "\n" +
                       blockLines[3]);
      blockLines.clear();
    }
  }
  // Leftover lines would mean a partial block.
  EXPECT_TRUE(blockLines.empty());
  std::sort(blocks.begin(), blocks.end());
  std::sort(expectedBlocks.begin(), expectedBlocks.end());
  EXPECT_TRUE(blocks == expectedBlocks) << "error blocks damaged, lost or repeated";
}

TEST(MakeLogPathTest, JoinsDirectoryAndNameWithASlash) {
  char path[kLogPathSize];
  EXPECT_STREQ(MakeLogPath(path, sizeof path, "log", kRequestLogName), "log/Tallix.log");
  EXPECT_STREQ(MakeLogPath(path, sizeof path, "/var/log/tallix", kErrorLogName),
               "/var/log/tallix/TqError.log");
  char small[8];
  // The result is cut to the buffer: seven characters and a terminator.
  EXPECT_STREQ(MakeLogPath(small, sizeof small, "log", kRequestLogName), "log/Tal");
}

}  // namespace
