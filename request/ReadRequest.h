// The HTTP request reader: walks the request's lines, parses the GET target, takes the
// Basic credentials of an "Authorization:" line and the values of "X-Forwarded-For:" lines.
#pragma once

#include <cstddef>

#include "request/RequestInfo.h"

// Message of a request that has no GET line or whose GET line has no target.
constexpr const char* kBadRequestMessage = "Bad request";

// Reads record->requestText (cut into lines in place). True when the request can be
// answered; false when it was rejected, with the reason in record->message. The values of
// the complete "X-Forwarded-For:" lines (ended by a line feed; a line cut by the end of the
// text is left out) go into request->forwardedFor in their order, joined with ",", for
// either result.
bool ReadRequest(ParseRecord* record);

// Decodes Base64 text up to the first LF, blank, "=" or other non-alphabet character into
// out (at most outSize - 1 bytes) and terminates it.
void Base64Decode(const char* text, char* out, size_t outSize);
