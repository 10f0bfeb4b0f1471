// HTTP output: the response headers written in front of a GIF or an HTML page, and the
// error line printed by functions that write to a connection.
#pragma once

class TCPSocket;

// Response texts, each sent as it stands. Every HTTP line ends with a bare line feed.
constexpr const char* kHttpStatusOK = "HTTP/1.0 200 OK\n";
constexpr const char* kGIFContentType = "Content-type: image/gif\n\n";
constexpr const char* kHTMLContentType = "Content-type: text/html\n\n";

// Sends the status line and the image/gif content type with its empty line. A failed send
// is reported through PrintOperationError and otherwise ignored.
void SendGIFHeader(TCPSocket* socket);
// Sends the status line and the text/html content type with its empty line. A failed send
// is reported through PrintOperationError and otherwise ignored.
void SendHTMLHeader(TCPSocket* socket);
// In verbose mode prints "<name>-Error = <text>" on standard error; otherwise nothing.
void PrintOperationError(const char* name, const char* text);
