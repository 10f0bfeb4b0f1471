// The request pipeline on real loopback connections with the real owners: its stages run in
// order (a style that cannot be built answers before any login is asked for; the guards of
// the mode answer before its renderer), the answer goes out whole with its request-log
// line, and the visitor a trusted proxy names is logged for a rejected request too.
#include "server/RequestPipeline.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>

#include "gr/MemoryGRIO.h"
#include "net/HttpOutput.h"
#include "request/ReadRequest.h"
#include "server/Connection.h"
#include "tests/image/ImageTestSupport.h"
#include "tests/net/Loopback.h"

namespace {

using imagetest::MakeDigitSet;
using imagetest::RequestFixture;
using imagetest::WriteDigitFile;
using nettest::Loopback;
using nettest::ReadUntilClosed;

constexpr char kSettings[] = "LOGIN=admin\nPASSWORD=secret\nALLOWNEW=N\nPROXY=127.0.0.1\n";
constexpr char kCounters[] = "DEFAULT 0\nVISITS 5 Mar 05 1996\n";
// "admin:secret" in Base64.
constexpr char kLogin[] = "Authorization: Basic YWRtaW46c2VjcmV0\r\n";

class RequestPipelineTest : public RequestFixture {
 protected:
  void SetUp() override {
    RequestFixture::SetUp();
    DigitSet plain;
    MakeDigitSet(&plain, {3}, 5, false, true);
    WriteDigitFile(plain, dir_ + "/dig/DEFAULT.GIF");
    Configure(kSettings, kCounters);
    ASSERT_EQ(requestLog_.Open((dir_ + "/Tallix.log").c_str()), 1);
    pipeline_ = std::make_unique<RequestPipeline>(1, &parts_, &requestLog_, nullptr);
  }
  void TearDown() override {
    requestLog_.Close();
    RequestFixture::TearDown();
  }

  // Sends the request text on a fresh connection, serves it with the pipeline as a worker
  // does (the first receive without waiting) and returns what the client received.
  std::string Exchange(const std::string& text) {
    Loopback link;
    EXPECT_EQ(send(link.client, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    Arrival arrival;
    arrival.received = ReceiveArrived(link.server.get(), pipeline_->ReceiveBuffer(), kReceiveSize);
    arrival.socket = std::move(link.server);
    pipeline_->Serve(std::move(arrival));
    bool closed = false;
    std::string data = ReadUntilClosed(link.client, &closed);
    EXPECT_TRUE(closed);
    return data;
  }

  std::string RequestLogText() {
    requestLog_.Flush();
    return imagetest::ReadFile(dir_ + "/Tallix.log");
  }

  int Count(const char* name) {
    CounterEntry row;
    return counters_->CounterAt(counters_->FindCounter(name, CounterLookup::kFind), &row)
               ? row.count
               : -1;
  }

  RequestLog requestLog_;
  std::unique_ptr<RequestPipeline> pipeline_;
};

std::string MessageAnswer(const char* text) {
  MemoryGRIO sink;
  CreateMessageGIF(text)->WriteGIF(sink);
  return GIFHeader() + std::string(sink.Bytes().begin(), sink.Bytes().end());
}

TEST_F(RequestPipelineTest, StagesAnswerInOrder) {
  struct Case {
    const char* name;
    std::string request;
    std::string answer;  // the whole answer the client receives
    const char* logged;  // the end of its request-log line
  };
  const Case cases[] = {
      // The style stage fails before the report's login is asked for.
      {"style before login", "GET /X|MODE=CREP|DN=NOSUCH HTTP/1.0\r\n\r\n",
       MessageAnswer("Error loading NOSUCH.gif"), "\"/X|MODE=CREP|DN=NOSUCH\" 200"},
      {"report", "GET /X|MODE=CREP HTTP/1.0\r\n\r\n", UnauthorizedResponse("Tallix:Counter Report"),
       "\"/X|MODE=CREP\" 401"},
      {"preset", "GET /VISITS|PRE=500 HTTP/1.0\r\n\r\n", UnauthorizedResponse("Tallix:Preset"),
       "\"/VISITS|PRE=500\" 401"},
      {"new counter", "GET /FRESH HTTP/1.0\r\n\r\n", UnauthorizedResponse("Tallix:New Counter"),
       "\"/FRESH\" 401"},
      // The read stage rejects a request before any other stage.
      {"rejected", "HEAD /VISITS HTTP/1.0\r\n\r\n", MessageAnswer(kBadRequestMessage), "\"\" 200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = Exchange(c.request);
    // The status lines first: a GIF body makes a long failure message.
    EXPECT_EQ(answer.substr(0, answer.find('\n')), c.answer.substr(0, c.answer.find('\n')));
    EXPECT_TRUE(answer == c.answer);
    // The log counts the body bytes of an image, and every byte of the 401 page.
    const size_t body = c.answer.rfind(GIFHeader(), 0) == 0 ? c.answer.size() - GIFHeader().size()
                                                            : c.answer.size();
    const std::string tail = std::string(c.logged) + " " + std::to_string(body) + "\n";
    const std::string log = RequestLogText();
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
  }
  EXPECT_EQ(Count("VISITS"), 5);
  EXPECT_LT(counters_->FindCounter("FRESH", CounterLookup::kFind), 0);
}

TEST_F(RequestPipelineTest, AuthorizedRequestsReachTheRenderer) {
  std::string answer = Exchange(std::string("GET /VISITS|PRE=500 HTTP/1.0\r\n") + kLogin + "\r\n");
  EXPECT_EQ(answer.rfind(GIFHeader(), 0), 0u);
  EXPECT_EQ(Count("VISITS"), 500);

  answer = Exchange(std::string("GET /FRESH HTTP/1.0\r\n") + kLogin + "\r\n");
  EXPECT_EQ(answer.rfind(GIFHeader(), 0), 0u);
  EXPECT_EQ(Count("FRESH"), 1);

  answer = Exchange(std::string("GET /X|MODE=CREP HTTP/1.0\r\n") + kLogin + "\r\n");
  EXPECT_EQ(answer.rfind(HTMLHeader() + "<HTML><HEAD><TITLE>Counter Report</TITLE>", 0), 0u)
      << answer;
}

// The visitor that a trusted proxy names takes the connecting address's place in the log,
// for a rejected request as for a served one.
TEST_F(RequestPipelineTest, TrustedProxyNamesTheVisitor) {
  Exchange("HEAD / HTTP/1.0\r\nX-Forwarded-For: 10.9.8.7\r\n\r\n");
  Exchange("GET /VISITS HTTP/1.0\r\nX-Forwarded-For: 10.9.8.6\r\n\r\n");
  const std::string log = RequestLogText();
  EXPECT_EQ(log.rfind("10.9.8.7 - - [", 0), 0u) << log;
  EXPECT_NE(log.find("\n10.9.8.6 - - ["), std::string::npos) << log;
  EXPECT_EQ(log.find("127.0.0.1"), std::string::npos) << log;
}

}  // namespace
