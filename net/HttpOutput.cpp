#include "net/HttpOutput.h"

#include <cstdio>

#include "common/Verbose.h"

std::string GIFHeader() { return std::string(kHttpStatusOK) + kGIFContentType; }

std::string HTMLHeader() { return std::string(kHttpStatusOK) + kHTMLContentType; }

std::string UnauthorizedResponse(const char* realm) {
  std::string text =
      "HTTP/1.0 401 UnAuthorized\n"
      "Server: Olvek's Tallix V2.0\n"
      "MIME-Version: 1.0\n"
      "Content-type: text/html\n"
      "WWW-Authenticate: Basic realm=\"";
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
