// Console keys from a standard input that is not a terminal (a pipe, as under a service
// manager or a script), and the stop signals.

#include "platform/Console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/Signals.h"

namespace {

// Puts the read end of a pipe in place of standard input for one test.
class PipedStdin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds), 0);
    savedStdin = dup(STDIN_FILENO);
    ASSERT_GE(savedStdin, 0);
    ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    close(fds[0]);
  }
  void TearDown() override {
    if (fds[1] >= 0) close(fds[1]);
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
  }
  void Type(const char* keys) {
    ASSERT_EQ(write(fds[1], keys, strlen(keys)), static_cast<ssize_t>(strlen(keys)));
  }
  void EndInput() {
    close(fds[1]);
    fds[1] = -1;
  }

  int fds[2] = {-1, -1};
  int savedStdin = -1;
};

TEST_F(PipedStdin, EveryByteIsOneKeyAndNothingWaits) {
  StartConsole();
  EXPECT_EQ(PollKey(), kNoKey);  // nothing typed yet: no wait, no key
  Type("qC\xff");
  EXPECT_EQ(PollKey(), 'q');
  EXPECT_EQ(PollKey(), 'C');
  EXPECT_EQ(PollKey(), 0xff);
  EXPECT_EQ(PollKey(), kNoKey);
  RestoreConsole();  // nothing to restore on a pipe
}

TEST_F(PipedStdin, EndOfInputStopsThePolling) {
  StartConsole();
  Type("L");
  EndInput();
  EXPECT_EQ(PollKey(), 'L');
  EXPECT_EQ(PollKey(), kNoKey);
  EXPECT_EQ(PollKey(), kNoKey);
}

TEST(SignalsTest, TermRequestsTheStopAndPipeIsIgnored) {
  InstallSignalHandlers();
  EXPECT_FALSE(StopRequested());
  ASSERT_EQ(raise(SIGPIPE), 0);  // would end the process if it were not ignored
  EXPECT_FALSE(StopRequested());
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_TRUE(StopRequested());
}

}  // namespace
