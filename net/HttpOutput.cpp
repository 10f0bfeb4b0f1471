#include "net/HttpOutput.h"

#include <cstdio>

#include "common/Verbose.h"

namespace {

// The status line and `contentType` (whose text ends with the empty line), with noCache
// the no-cache lines in front of that empty line.
std::string Header(const char* contentType, bool noCache) {
  std::string text = std::string(kHttpStatusOK) + contentType;
  if (noCache) text.insert(text.size() - 1, kNoCacheLines);
  return text;
}

}  // namespace

std::string GIFHeader(bool noCache) { return Header(kGIFContentType, noCache); }

std::string HTMLHeader(bool noCache) { return Header(kHTMLContentType, noCache); }

std::string UnauthorizedResponse(const char* realm, bool noCache) {
  std::string text =
      "HTTP/1.0 401 UnAuthorized\n"
      "Server: Olvek's Tallix V2.0\n"
      "MIME-Version: 1.0\n"
      "Content-type: text/html\n";
  if (noCache) text += kNoCacheLines;
  text += "WWW-Authenticate: Basic realm=\"";
  text += realm;
  text +=
      "\"\n\n"
      "<HEAD><TITLE>Authorization Required</TITLE></HEAD>\n"
      "<BODY><H1>Authorization Required</H1>\n"
      "Browswer not authentication-capable</BODY>\n";
  return text;
}

void PrintOperationError(const char* name, const char* text) {
  if (verbose) std::fprintf(stderr, "%s-Error = %s\n", name, text);
}
