// The HTTP header texts and the 401 response: their exact bytes.
#include "net/HttpOutput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each line ends in a bare "\n", not "\r\n", and an empty line ends each header.
TEST(HttpOutput, HeadersAreExactlyTheTextsWithBareLineFeeds) {
  EXPECT_EQ(GIFHeader(), "HTTP/1.0 200 OK\nContent-type: image/gif\n\n");
  EXPECT_EQ(HTMLHeader(), "HTTP/1.0 200 OK\nContent-type: text/html\n\n");
}

// The realm appears in quotes in the WWW-Authenticate line, and a fixed HTML body follows the
// blank line.
TEST(HttpOutput, UnauthorizedResponseNamesTheRealm) {
  EXPECT_EQ(UnauthorizedResponse("Tallix:Preset"),
            "HTTP/1.0 401 UnAuthorized\nServer: Olvek's Tallix V2.0\nMIME-Version: 1.0\n"
            "Content-type: text/html\nWWW-Authenticate: Basic realm=\"Tallix:Preset\"\n\n"
            "<HEAD><TITLE>Authorization Required</TITLE></HEAD>\n"
            "<BODY><H1>Authorization Required</H1>\n"
            "Browswer not authentication-capable</BODY>\n");
}

// The three no-cache lines come right after Content-type. In the 401 response that puts them
// before WWW-Authenticate. Expires names the start of the epoch.
TEST(HttpOutput, NoCacheAddsThreeLinesAfterTheContentType) {
  const std::string lines =
      "Cache-Control: max-age=0, no-cache, no-store, must-revalidate\n"
      "Pragma: no-cache\n"
      "Expires: Thu, 01 Jan 1970 00:00:00 GMT\n";
  EXPECT_EQ(GIFHeader(true), "HTTP/1.0 200 OK\nContent-type: image/gif\n" + lines + "\n");
  EXPECT_EQ(HTMLHeader(true), "HTTP/1.0 200 OK\nContent-type: text/html\n" + lines + "\n");
  EXPECT_EQ(UnauthorizedResponse("Tallix:Preset", true),
            "HTTP/1.0 401 UnAuthorized\nServer: Olvek's Tallix V2.0\nMIME-Version: 1.0\n"
            "Content-type: text/html\n" + lines +
            "WWW-Authenticate: Basic realm=\"Tallix:Preset\"\n\n"
            "<HEAD><TITLE>Authorization Required</TITLE></HEAD>\n"
            "<BODY><H1>Authorization Required</H1>\n"
            "Browswer not authentication-capable</BODY>\n");
  // Without it, exactly the plain texts.
  EXPECT_EQ(GIFHeader(false), GIFHeader());
  // Omitting the argument gives the same text as passing false.
  EXPECT_EQ(HTMLHeader(false), HTMLHeader());
  EXPECT_EQ(UnauthorizedResponse("R", false), UnauthorizedResponse("R"));
}

}  // namespace
