// The one response path on real loopback connections: each kind of answer goes out whole,
// is logged once with its status and body bytes, and the connection is closed.
#include "server/Responder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gr/MemoryGRIO.h"
#include "image/creatgif.h"
#include "log/LogFile.h"
#include "net/TCPSocket.h"
#include "tests/net/Loopback.h"

namespace {

using nettest::Loopback;
using nettest::ReadUntilClosed;

// Each test gets a fresh temporary directory that holds the request log. The log is opened in
// SetUp and closed in TearDown before the directory is removed.
class ResponderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable array. It returns
    // null on failure, which stops the test here.
    char pattern[] = "/tmp/respXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(log_.Open((dir_ + "/Tallix.log").c_str()), 1);
  }
  void TearDown() override {
    // Closing the log before remove_all keeps the log from writing into a directory that is
    // already gone.
    log_.Close();
    std::filesystem::remove_all(dir_);
  }

  // Sends `response` on a fresh connection; returns what the client received.
  std::string Exchange(Response response, size_t* logged = nullptr, bool noCache = false) {
    // Each exchange builds its own Responder, so the no-cache setting of one call does not carry
    // into the next. Send takes the server side and returns the body bytes it logged.
    Loopback link;
    Responder responder(&log_, nullptr);
    responder.SetNoCache(noCache);
    size_t bytes = responder.Send(std::move(link.server), "10.1.2.3", "/X", std::move(response));
    if (logged != nullptr) *logged = bytes;
    bool closed = false;
    // closed is set only when the stream ended normally, so a reset or an unfinished answer fails
    // the EXPECT below.
    std::string data = ReadUntilClosed(link.client, &closed);
    EXPECT_TRUE(closed);
    return data;
  }

  std::string LogText() {
    // The flush pushes buffered log lines to the file before it is read back.
    log_.Flush();
    std::ifstream in(dir_ + "/Tallix.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
  RequestLog log_;
};

// Renders the image into memory, giving the exact body bytes an image answer should carry after
// its GIFHeader.
std::string Gif(const GRImage& image) {
  MemoryGRIO sink;
  image.WriteGIF(sink);
  return std::string(sink.Bytes().begin(), sink.Bytes().end());
}

TEST_F(ResponderTest, EachKindGoesOutWholeAndIsLoggedWithItsBodyBytes) {
  const std::string gif = Gif(*CreateMessageGIF("Bad request"));
  EXPECT_EQ(Exchange(Response::Image(CreateMessageGIF("Bad request"))), GIFHeader() + gif);
  EXPECT_EQ(Exchange(Response::Page("<HTML>report</HTML>")), HTMLHeader() + "<HTML>report</HTML>");
  const std::string refusal = UnauthorizedResponse("Tallix:Preset");
  EXPECT_EQ(Exchange(Response::Unauthorized("Tallix:Preset")), refusal);
  // Response::None sends nothing, yet the connection is still closed, so the client reads an empty
  // string and sees the end of the stream.
  EXPECT_EQ(Exchange(Response::None()), "");  // closed without an answer or a log line

  const std::string log = LogText();
  // These are the expected line ends, in send order. The image logs only its GIF size, the page
  // logs 19 (the length of "<HTML>report</HTML>"), and the 401 logs every byte of the refusal.
  const std::string lines[] = {"\"/X\" 200 " + std::to_string(gif.size()) + "\n",
                               "\"/X\" 200 19\n",
                               "\"/X\" 401 " + std::to_string(refusal.size()) + "\n"};
  // at moves past each match, so the lines must appear in this order. Reaching log.size() shows
  // that no fourth line was written, so Response::None logged nothing.
  size_t at = 0;
  for (const std::string& tail : lines) {
    size_t found = log.find(tail, at);
    ASSERT_NE(found, std::string::npos) << tail << " in\n" << log;
    at = found + tail.size();
  }
  EXPECT_EQ(at, log.size());
  EXPECT_EQ(log.rfind("10.1.2.3 - - [", 0), 0u);
}

TEST_F(ResponderTest, AFailedSendLogsTheBytesTheSocketTook) {
  Loopback link;
  // Shutting the server's write side makes every send fail, so Send returns 0. The line still
  // records status 200 with 0 bytes.
  ASSERT_EQ(shutdown(link.server->Handle(), SHUT_WR), 0);
  Responder responder(&log_, nullptr);
  EXPECT_EQ(responder.Send(std::move(link.server), "10.1.2.3", "/X",
                           Response::Image(CreateMessageGIF("Maximum count reached"))),
            0u);
  const std::string log = LogText();
  EXPECT_NE(log.find("\"/X\" 200 0\n"), std::string::npos) << log;
}

TEST_F(ResponderTest, NoCacheLinesGoWithEveryKindAndAreNotCountedAsBody) {
  const std::string gif = Gif(*CreateMessageGIF("Bad request"));
  size_t logged = 0;
  EXPECT_EQ(Exchange(Response::Image(CreateMessageGIF("Bad request")), &logged, true),
            GIFHeader(true) + gif);
  // The logged count equals the bare GIF size, which shows the no-cache header lines are left out
  // of the body bytes.
  EXPECT_EQ(logged, gif.size());
  EXPECT_EQ(Exchange(Response::Page("<HTML>report</HTML>"), &logged, true),
            HTMLHeader(true) + "<HTML>report</HTML>");
  EXPECT_EQ(logged, 19u);
  EXPECT_EQ(Exchange(Response::Unauthorized("Tallix:Preset"), nullptr, true),
            UnauthorizedResponse("Tallix:Preset", true));
}

}  // namespace
