// HTTP output: the status numbers the server answers with, the header texts written in
// front of a GIF or an HTML page, and the 401 page.
#pragma once

#include <string>

// Statuses of the responses, as the request log writes them.
enum HttpStatus {
  kStatusOK = 200,
  kStatusUnauthorized = 401,
};

// Response texts, each sent as it stands. Every HTTP line ends with a bare line feed.
constexpr const char* kHttpStatusOK = "HTTP/1.0 200 OK\n";
constexpr const char* kGIFContentType = "Content-type: image/gif\n\n";
constexpr const char* kHTMLContentType = "Content-type: text/html\n\n";
// The lines that keep browsers and caching proxies (image proxies of code-hosting sites)
// from keeping a response (NOCACHE = Y); they follow the content-type line.
constexpr const char* kNoCacheLines =
    "Cache-Control: max-age=0, no-cache, no-store, must-revalidate\n"
    "Pragma: no-cache\n"
    "Expires: Thu, 01 Jan 1970 00:00:00 GMT\n";

// The header in front of a GIF image: status line, content type (with noCache, the
// no-cache lines) and the empty line.
std::string GIFHeader(bool noCache = false);
// The header in front of an HTML page, likewise.
std::string HTMLHeader(bool noCache = false);
// The whole 401 response of `realm`: its header lines (with noCache, the no-cache lines
// after the content type), the WWW-Authenticate challenge and the short page that tells a
// browser without Basic authentication what happened.
std::string UnauthorizedResponse(const char* realm, bool noCache = false);
// In verbose mode prints "<name>-Error = <text>" on standard error; otherwise nothing.
void PrintOperationError(const char* name, const char* text);
