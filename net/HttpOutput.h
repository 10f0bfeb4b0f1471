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

// The header in front of a GIF image: status line, content type and the empty line.
std::string GIFHeader();
// The header in front of an HTML page.
std::string HTMLHeader();
// The whole 401 response of `realm`: its header lines, the WWW-Authenticate challenge and
// the short page that tells a browser without Basic authentication what happened.
std::string UnauthorizedResponse(const char* realm);
// In verbose mode prints "<name>-Error = <text>" on standard error; otherwise nothing.
void PrintOperationError(const char* name, const char* text);
