#include "net/HttpOutput.h"

#include <cstdio>

#include "common/Verbose.h"
#include "net/TCPSocket.h"

namespace {

// Sends the status line and one content-type text, each with its own send.
void SendHeader(TCPSocket* socket, const char* contentType, const char* writerName) {
  try {
    socket->SendFormatted("%s", kHttpStatusOK);
    socket->SendFormatted("%s", contentType);
  } catch (const char* text) {
    PrintOperationError(writerName, text);
  }
}

}  // namespace

void SendGIFHeader(TCPSocket* socket) { SendHeader(socket, kGIFContentType, "SendGIFHeader"); }

void SendHTMLHeader(TCPSocket* socket) { SendHeader(socket, kHTMLContentType, "SendHTMLHeader"); }

void PrintOperationError(const char* name, const char* text) {
  if (verbose) std::fprintf(stderr, "%s-Error = %s\n", name, text);
}
