// RequestContext: the record that carries one request through style building, the
// authorization check and the mode renderers. It owns nothing.
#pragma once

#include <cstdint>

struct DigitSet;
struct GIFStyle;
struct RequestInfo;
struct ServerParts;

// The counter index of a request whose counter was not found (or not looked up).
inline constexpr int kNoCounterIndex = -1;

// One per worker, refilled for every request.
struct RequestContext {
  int threadNumber;             // the worker's index, 1..THREAD
  const char* url;              // the request's URL text (at most 200 characters)
  const char* clientAddress;    // the visitor's dotted IPv4 address
  uint32_t clientAddressValue;  // the same address in network byte order (screening)
  RequestInfo* request;         // the worker's parsed request
  GIFStyle* style;              // the worker's effective style
  const DigitSet* digitSet;     // the effective style's digit set (set by CreateGIFStyle)
  const ServerParts* parts;     // process-wide
  // The request's counter as the authorize stage found it (RefusedRealm): its index, or
  // kNoCounterIndex when it did not exist, in which case the renderer creates it.
  int counterIndex = kNoCounterIndex;
};
