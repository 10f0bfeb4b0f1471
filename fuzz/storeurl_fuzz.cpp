// Fuzz target for the STORE value: any text is either accepted, with a location whose parts
// are in range and whose description reads back as the same location, or refused with one
// line that names the setting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/StoreUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  StoreLocation location;
  Status parsed = ParseStoreUrl(text, &location);
  if (!parsed.ok()) {
    const std::string& error = parsed.message();
    if (error.rfind("STORE: ", 0) != 0 || error.find('\n') != std::string::npos) abort();
    return 0;
  }
  if (location.kind == StoreLocation::Kind::kFile) return 0;
  if (location.host.empty() || location.port < 1 || location.port > 65535 ||
      location.database < 0 || location.database > kRedisMaxDatabase) {
    abort();
  }
  // The description reads back as the same place, and tells nothing of the password:
  // it is the same whatever the password is.
  StoreLocation again;
  if (!ParseStoreUrl(DescribeStore(location), &again).ok()) abort();
  if (again.host != location.host || again.port != location.port ||
      again.database != location.database) {
    abort();
  }
  if (!location.password.empty()) {
    StoreLocation other = location;
    other.password = "x";
    if (DescribeStore(other) != DescribeStore(location)) abort();
  }
  return 0;
}
