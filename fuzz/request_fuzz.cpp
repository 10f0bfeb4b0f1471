// Feeds arbitrary request texts through the request reader (and so through the URL parser,
// the keyword tables and the colour parser), as a worker receives them: at most 500 bytes;
// then the X-Forwarded-For text it kept through the visitor resolution of trusted proxies.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "request/ReadRequest.h"
#include "request/StyleLookup.h"
#include "request/TrustedProxies.h"

namespace {

constexpr size_t kReceiveMax = 500;

// The styles DEFAULT, BLUE and RED.
class FuzzStyles : public StyleLookup {
 public:
  bool StyleExists(const char* name) const override {
    return strcmp(name, "DEFAULT") == 0 || strcmp(name, "BLUE") == 0 || strcmp(name, "RED") == 0;
  }
};

// Every text field must still be terminated within its size.
void CheckTerminated(const char* field, size_t size) {
  if (memchr(field, '\0', size) == nullptr) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzStyles styles;
  static char buffer[kReceiveMax + 1];
  static char message[kRequestMessageSize];
  static RequestInfo info;

  size_t n = size < kReceiveMax ? size : kReceiveMax;
  memcpy(buffer, data, n);
  buffer[n] = '\0';
  message[0] = '\0';
  ParseRecord record = {buffer, message, &info, true, &styles, {}};
  const bool answerable = ReadRequest(&record);
  if (!answerable && message[0] == '\0') abort();
  CheckTerminated(message, sizeof message);
  for (const char* field : {info.digitName, info.styleName, info.format, info.hitFormat,
                            info.counterName}) {
    CheckTerminated(field, kRequestTextMax + 1);
  }
  CheckTerminated(info.userName, kCredentialMax + 1);
  CheckTerminated(info.password, kCredentialMax + 1);
  CheckTerminated(info.forwardedFor, kForwardedForMax + 1);

  // Loopback and 10.0.0.0/8 are trusted; the connection comes from 127.0.0.1.
  static const std::vector<AddressRange> trusted = {{0x7F000001, 32}, {0x0A000000, 8}};
  uint32_t visitor = 0;
  if (ResolveVisitor(0x7F000001, info.forwardedFor, trusted, &visitor)) {
    // The visitor is an address the header names, written back the way the log shows it.
    char text[kIPv4TextSize];
    FormatIPv4(visitor, text);
    uint32_t again = 0;
    if (!ParseIPv4(text, text + strlen(text), &again) || again != visitor) abort();
    if (strstr(info.forwardedFor, text) == nullptr) abort();
  }
  return 0;
}
