// The HTTP header writers: their exact bytes and their error line.
#include "net/HttpOutput.h"

#include <gtest/gtest.h>

#include <string>

#include "common/Verbose.h"
#include "net/TCPSocket.h"
#include "tests/net/Loopback.h"

namespace {

struct HeaderCase {
  void (*writer)(TCPSocket*);
  const char* name;
  const char* bytes;
};

const HeaderCase kHeaders[] = {
    {SendGIFHeader, "SendGIFHeader", "HTTP/1.0 200 OK\nContent-type: image/gif\n\n"},
    {SendHTMLHeader, "SendHTMLHeader", "HTTP/1.0 200 OK\nContent-type: text/html\n\n"},
};

// Restores the process-wide verbose flag after a test that changes it.
class HttpOutputTest : public testing::Test {
 protected:
  ~HttpOutputTest() override { verbose = saved; }
  int saved = verbose;
};

TEST_F(HttpOutputTest, HeadersAreExactlyTheTextsWithBareLineFeeds) {
  for (const HeaderCase& c : kHeaders) {
    SCOPED_TRACE(c.name);
    nettest::Loopback link;
    c.writer(link.server.get());
    EXPECT_EQ(link.ServerOutput(), c.bytes);
  }
}

TEST_F(HttpOutputTest, FailedSendPrintsOneErrorLineOnlyWhenVerbose) {
  for (const HeaderCase& c : kHeaders) {
    for (int verboseFlag : {1, 0}) {
      SCOPED_TRACE(std::string(c.name) + (verboseFlag ? " verbose" : " quiet"));
      verbose = verboseFlag;
      TCPSocket closed;
      closed.Close();
      testing::internal::CaptureStderr();
      c.writer(&closed);  // must return normally
      std::string printed = testing::internal::GetCapturedStderr();
      EXPECT_EQ(printed, verboseFlag ? std::string(c.name) + "-Error = Send()\n" : "");
    }
  }
}

}  // namespace
