#include "request/ReadRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RequestTestSupport.h"

namespace {

struct Base64Case {
  const char* input;
  const char* expected;
};

TEST(Base64DecodeTest, DecodesTheAlphabetAndStopsAtTheFirstForeignCharacter) {
  const Base64Case cases[] = {
      {"dXNlcjpzZWNyZXQ=", "user:secret"},  // padded
      {"dXNlcjpzZWNyZXQ", "user:secret"},   // unpadded: same bytes
      {"YWJj", "abc"},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"", ""},
      {"YW Jj", "a"},            // a blank ends the text; the leftover bits are dropped
      {"YWJj*ZGVm", "abc"},      // an invalid character ends it
      {"YWJj\nZGVm", "abc"},     // so does a line feed
      {"Pz8/Pj4+", "\?\?\?>>>"},    // "+" and "/" are 62 and 63
      {"OmFkbWluOjpwdw==", ":admin::pw"},
  };
  for (const Base64Case& c : cases) {
    char out[64];
    Base64Decode(c.input, out, sizeof out);
    EXPECT_STREQ(c.expected, out) << "input " << c.input;
  }
}

TEST(Base64DecodeTest, NeverWritesPastItsOutput) {
  std::string longText(400, 'Q');  // decodes to 300 bytes
  char out[17];
  std::memset(out, 'x', sizeof out);
  Base64Decode(longText.c_str(), out, 16);
  EXPECT_EQ(15u, std::strlen(out));
  EXPECT_EQ('x', out[16]);
}

class ReadRequestTest : public RequestTest {};

TEST_F(ReadRequestTest, TakesTheGetTargetWithLfOrCrLfLines) {
  for (const char* text : {"GET /HOME HTTP/1.0\r\n\r\n", "GET /HOME HTTP/1.0\n\n",
                           "get /home HTTP/1.0", "GeT   /home\tHTTP/1.0\r\n"}) {
    ASSERT_TRUE(Read(text)) << text;
    EXPECT_STREQ("HOME", info.counterName) << text;
  }
}

TEST_F(ReadRequestTest, CutsTheTextIntoLinesInPlace) {
  std::string text = "GET /A|DM=4 HTTP/1.0\r\nHost: x\r\n\r\n";
  ASSERT_TRUE(Read(text));
  EXPECT_STREQ("GET /A|DM=4 HTTP/1.0", buffer);  // the first line now ends at its CR
}

TEST_F(ReadRequestTest, ALaterGetLineReplacesTheEarlierResult) {
  EXPECT_TRUE(Read("GET /FIRST HTTP/1.0\nGET /SECOND HTTP/1.0\n"));
  EXPECT_STREQ("SECOND", info.counterName);
  EXPECT_TRUE(Read("GET /X|DM=99 HTTP/1.0\nGET /Y HTTP/1.0\n"));
  EXPECT_STREQ("Y", info.counterName);
  EXPECT_FALSE(Read("GET /Y HTTP/1.0\nGET /X|DM=99 HTTP/1.0\n"));
  EXPECT_STREQ("Exceeded Max digit size: 99", message);
}

// The target the answer comes from is the one reported for the request log: the last GET
// line's target, split at blanks and tabs only, "%7C" read as "|" on that line.
TEST_F(ReadRequestTest, ReportsTheTargetItActedOn) {
  struct Case {
    const char* text;
    bool answerable;
    const char* target;
    const char* counter;
  };
  const Case cases[] = {
      {"GET /VISITS HTTP/1.0\r\n\r\n", true, "/VISITS", "VISITS"},
      {"GET /logo.png HTTP/1.0\r\nGET /|MODE=CREP HTTP/1.0\r\n", true, "/|MODE=CREP", ""},
      {"GET /VISITS\x0bX HTTP/1.0\r\n", true, "/VISITS\x0bX", "VISITS\x0bX"},
      {"GET /A%7CDM=4 HTTP/1.0\r\n", true, "/A|DM=4", "A"},
      {"GET /A HTTP/1.0\r\nGET /B%7cDM=4 HTTP/1.0\r\n", true, "/B|DM=4", "B"},
      {"GET /B%7CDM=4 HTTP/1.0\r\nGET /C%7cDM=3 HTTP/1.0\r\n", true, "/C|DM=3", "C"},
      {"GET /A HTTP/1.0\r\nGET\r\n", true, "/A", "A"},  // a GET line without a target
      // "%7C" is read before the target is cut to 200 characters
      {"GET /LONG|DM=4" "%7CDN=LED%7CFW=2" "%7CNEG=N" "%7CTRAN=N" "%7CROT=0" "%7CINCR=Y"
       "%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=2"
       "%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=2%7CFW=3 HTTP/1.0\r\n",
       true,
       "/LONG|DM=4|DN=LED|FW=2|NEG=N|TRAN=N|ROT=0|INCR=Y|FW=2|FW=2|FW=2|FW=2|FW=2|FW=2|FW=2|FW=2"
       "|FW=2|FW=2|FW=2|FW=2|FW=2|FW=2|FW=2|FW=2|FW=2|FW=2|FW=2|FW=2|FW=3",
       "LONG"},
      {"GET /X|DM=99 HTTP/1.0\r\n", false, "/X|DM=99", ""},
      {"POST /VISITS HTTP/1.0\r\n", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answerable, Read(c.text)) << c.text;
    EXPECT_STREQ(c.target, record.target) << c.text;
    if (c.answerable) {
      EXPECT_STREQ(c.counter, info.counterName) << c.text;
    }
  }
}

TEST_F(ReadRequestTest, ReadsBasicCredentialsFromAnAuthorizationLineInAnyCase) {
  struct Case {
    const char* line;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"Authorization: Basic dXNlcjpzZWNyZXQ=", "user", "secret"},
      {"authorization: Basic dXNlcjpzZWNyZXQ", "user", "secret"},
      {"AUTHORIZATION: whatever dXNlcjpzZWNyZXQ=", "user", "secret"},  // scheme unchecked
      {"Authorization: Basic dXNlcg==", "user", ""},                    // no colon
      {"Authorization: Basic OnNlY3JldA==", "secret", ""},              // ":secret"
      {"Authorization: Basic dTpwOnE=", "u", "p"},                      // "u:p:q"
      {"Authorization: Basic", "", ""},                                 // no third word
      {"Authorization: Basic dXNl*cjpzZWNyZXQ=", "use", ""},            // invalid character
      // 24-character user and password are kept whole
      {"Authorization: Basic "
       "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYOmFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eA==",
       "ABCDEFGHIJKLMNOPQRSTUVWX", "abcdefghijklmnopqrstuvwx"},
  };
  for (const Case& c : cases) {
    std::string text = std::string("GET /HOME HTTP/1.0\r\n") + c.line + "\r\nReferer: x\r\n\r\n";
    ASSERT_TRUE(Read(text)) << c.line;
    EXPECT_STREQ(c.user, info.userName) << c.line;
    EXPECT_STREQ(c.password, info.password) << c.line;
  }
}

TEST_F(ReadRequestTest, CredentialsDoNotSurviveIntoTheNextRequest) {
  ASSERT_TRUE(Read("GET /A HTTP/1.0\nAuthorization: Basic dXNlcjpzZWNyZXQ=\n"));
  ASSERT_TRUE(Read("GET /A HTTP/1.0\n"));
  EXPECT_STREQ("", info.userName);
  EXPECT_STREQ("", info.password);
}

TEST_F(ReadRequestTest, IgnoresOtherLines) {
  ASSERT_TRUE(Read("GET /A HTTP/1.0\nReferer: http://x/|DM=99\nXGET /B\nHost: y\n"));
  EXPECT_STREQ("A", info.counterName);
  EXPECT_EQ(-1, info.maxDigits);
}

TEST_F(ReadRequestTest, ARequestWithoutATargetIsBadAndKeepsNothingFromTheLastOne) {
  ASSERT_TRUE(Read("GET /OLD|DM=4|STY=BLUE HTTP/1.0\n"));
  for (const char* text : {"", "\r\n", "GET", "GET \r\n", "POST /X HTTP/1.0\n", "Host: a\n"}) {
    EXPECT_FALSE(Read(text)) << "[" << text << "]";
    EXPECT_STREQ(kBadRequestMessage, message);
    EXPECT_STREQ("", info.counterName);
    EXPECT_STREQ("", info.styleName);
    EXPECT_EQ(-1, info.maxDigits);
  }
}

TEST_F(ReadRequestTest, CutsTheTargetTo200Characters) {
  std::string name(300, 'N');
  ASSERT_TRUE(Read("GET /" + name + " HTTP/1.0\n"));
  EXPECT_EQ(std::string(20, 'N'), info.counterName);
  std::string longTag = "GET /A|" + std::string(193, 'x') + "|DM=99 HTTP/1.0\n";
  // The second token is cut to 20 characters before it is looked up.
  EXPECT_FALSE(Read(longTag));
  EXPECT_EQ("Bad URL tag: [" + std::string(20, 'X') + "]", std::string(message));
}

TEST_F(ReadRequestTest, JoinsTheCompleteForwardedForLinesInTheirOrder) {
  struct Case {
    const char* text;
    const char* joined;
  };
  const Case cases[] = {
      {"GET /A HTTP/1.0\r\nX-Forwarded-For: 1.2.3.4\r\n\r\n", " 1.2.3.4"},
      {"x-forwarded-for:1.2.3.4, 5.6.7.8\nGET /A HTTP/1.0\n\n", "1.2.3.4, 5.6.7.8"},
      // A proxy that adds a line of its own after the visitor's.
      {"GET /A HTTP/1.0\r\nX-Forwarded-For: 9.9.9.9\r\nHost: h\r\n"
       "X-FORWARDED-FOR: 1.2.3.4\r\n\r\n",
       " 9.9.9.9, 1.2.3.4"},
      // The last line cut by the end of the receive may miss digits: it is left out.
      {"GET /A HTTP/1.0\r\nX-Forwarded-For: 1.2.3.4\r\nX-Forwarded-For: 5.6.7", " 1.2.3.4"},
      {"GET /A HTTP/1.0\r\nX-Forwarded-For: 1.2.3.45", ""},
      {"GET /A HTTP/1.0\r\nX-Forwarded-Host: h\r\nX-Forwarded-For-X: 1\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Read(c.text)) << c.text;
    EXPECT_STREQ(c.joined, info.forwardedFor) << c.text;
  }
}

TEST_F(ReadRequestTest, ForwardedForIsKeptForABadRequestAndClearedForTheNext) {
  ASSERT_FALSE(Read("POST /A HTTP/1.0\r\nX-Forwarded-For: 1.2.3.4\r\n\r\n"));
  EXPECT_STREQ(" 1.2.3.4", info.forwardedFor);
  ASSERT_TRUE(Read("GET /A HTTP/1.0\r\n\r\n"));
  EXPECT_STREQ("", info.forwardedFor);
}

TEST_F(ReadRequestTest, JoinedForwardedForTooLongToKeepNamesNoAddress) {
  // Lines longer than a receive, as a caller with a larger buffer may hand them over.
  std::string text = "GET /A HTTP/1.0\r\n";
  const std::string line = "X-Forwarded-For: " + std::string(300, ' ') + "1.2.3.4\r\n";
  text += line + line + line;
  std::vector<char> big(text.begin(), text.end());
  big.push_back('\0');
  record.requestText = big.data();
  ASSERT_TRUE(ReadRequest(&record));
  EXPECT_STREQ("\n", info.forwardedFor);  // the third line does not bring it back
}

}  // namespace
