// Escaping of client bytes in the request log and the error log: every line stays one line
// of printable ASCII that a common-log-format reader splits the same way.

#include "log/LogEscape.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "LogTestSupport.h"
#include "log/LogFile.h"

namespace {

// Printable ASCII passes unchanged. Double quote, backslash, each control byte including DEL, and
// each byte above 0x7F become \x with two uppercase hex digits; for example, the UTF-8 bytes C3 A9
// become \xC3\xA9.
TEST(EscapeLogText, EscapesQuotesBackslashesControlAndHighBytes) {
  struct Case {
    std::string text;
    const char* escaped;
  };
  const Case cases[] = {
      {"/VISITS|MODE=CREP", "/VISITS|MODE=CREP"},
      {"/A\"B\x1b]0;owned\x07", "/A\\x22B\\x1B]0;owned\\x07"},
      {"/a\\b", "/a\\x5Cb"},
      {"/VISITS\x0bX", "/VISITS\\x0BX"},
      {"/\r\n\t\x7f", "/\\x0D\\x0A\\x09\\x7F"},
      {"/caf\xc3\xa9\xff", "/caf\\xC3\\xA9\\xFF"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[256];
    EXPECT_STREQ(EscapeLogText(c.text.c_str(), out, sizeof out), c.escaped) << c.escaped;
  }
}

TEST(EscapeLogText, CutsOnlyBetweenWholeEscapes) {
  char out[8];
  // Eight bytes hold seven characters and a terminator. "ab\x01" fills six of them, and the
  // four-character "\x02" does not fit, so it is left out whole.
  EXPECT_STREQ(EscapeLogText("ab\x01\x02", out, sizeof out), "ab\\x01");  // "\x02" needs 4
  EXPECT_STREQ(EscapeLogText("abcdefghij", out, sizeof out), "abcdefg");
  // A null text gives an empty string, not a crash.
  EXPECT_STREQ(EscapeLogText(nullptr, out, sizeof out), "");
}

TEST(EscapeLogText, LogLinesStayCommonLogFormat) {
  logtest::ScratchDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string requests = dir.Path(kRequestLogName);
  const std::string errors = dir.Path(kErrorLogName);
  {
    RequestLog log;
    ErrorLog errorLog;
    ASSERT_EQ(log.Open(requests.c_str()), 1);
    ASSERT_EQ(errorLog.Open(errors.c_str()), 1);
    // The URL's newline and the forged second entry after it must stay inside one quoted field.
    log.Log("10.1.2.3", "/A\"B\x1b]0;owned\x07\n127.0.0.1 - - [x] \"/forged\" 200 1", 200, 42);
    errorLog.Report(2, 10, "creatgif.cpp", "Style 'X\x1b[2J\"' does not exist");
  }
  const std::string text = logtest::ReadFile(requests);
  // The pattern matches only a single line, and inside the quotes it allows nothing but unescaped
  // bytes other than quote and backslash, or \x escapes.
  const std::regex line(R"re(^(\S+) - - \[[^\]]+\] "((?:[^"\\]|\\x[0-9A-F]{2})*)" (\d{3}) (\d+)\n$)re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(text, match, line)) << text;
  EXPECT_EQ(match[2], "/A\\x22B\\x1B]0;owned\\x07\\x0A127.0.0.1 - - [x] \\x22/forged\\x22 200 1");
  EXPECT_NE(logtest::ReadFile(errors).find("\nStyle 'X\\x1B[2J\\x22' does not exist\n"),
            std::string::npos);
}

}  // namespace
