#include "store/StoreUrl.h"

#include <strings.h>

namespace {

constexpr const char kRedisScheme[] = "redis://";
constexpr size_t kRedisSchemeLength = sizeof(kRedisScheme) - 1;
constexpr int kMaxPort = 65535;
// Digits read of a port or database number; more is an error, not an overflow.
constexpr size_t kMaxNumberDigits = 5;

Status Fail(const std::string& text) { return Status::Error("STORE: " + text); }

bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '-' || c == '_';
}

bool IsIPv6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
         c == ':' || c == '.';
}

// A decimal number of 1 to kMaxNumberDigits digits and nothing else.
bool ParseNumber(const std::string& text, int* value) {
  // At most five digits, so the largest value is 99999 and the int cannot overflow; callers check
  // the range. "65536" parses here and then fails the port check, while "123456" fails here.
  if (text.empty() || text.size() > kMaxNumberDigits) return false;
  int result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}

// Splits "HOST[:PORT]" (HOST possibly "[v6]") into out->host and out->port.
Status ParseHostPort(const std::string& text, StoreLocation* out) {
  std::string host;
  std::string rest;  // ":PORT" or ""
  // "[::1]:6380" gives host "::1" and rest ":6380"; any text after "]" other than ":PORT" fails
  // below.
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return Fail("unclosed \"[\" in the host");
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (host.empty()) return Fail("no host in the Redis URL");
    for (char c : host) {
      if (!IsIPv6Char(c)) return Fail("bad character in the IPv6 address");
    }
  } else {
    // Without brackets the host ends at the first ":", so an unbracketed IPv6 address such as
    // "::1" leaves an empty host and fails.
    size_t colon = text.find(':');
    host = text.substr(0, colon);
    rest = colon == std::string::npos ? "" : text.substr(colon);
    if (host.empty()) return Fail("no host in the Redis URL");
    for (char c : host) {
      if (!IsHostNameChar(c)) return Fail("bad character in the host name");
    }
  }
  out->host = host;
  // Without ":PORT" the port stays at the StoreLocation default of 6379.
  if (rest.empty()) return Status::OK();
  if (rest[0] != ':') return Fail("unexpected text after the host");
  int port = 0;
  // "host:" fails here too, because ParseNumber rejects the empty text.
  if (!ParseNumber(rest.substr(1), &port) || port < 1 || port > kMaxPort) {
    return Fail("the port must be a number from 1 to 65535");
  }
  out->port = port;
  return Status::OK();
}

}  // namespace

Status ParseStoreUrl(const std::string& text, StoreLocation* out) {
  StoreLocation result;
  // Returns a default StoreLocation, whose kind is kFile.
  if (text.empty() || strcasecmp(text.c_str(), "file") == 0) {
    *out = result;
    return Status::OK();
  }
  if (text.size() < kRedisSchemeLength ||
      strncasecmp(text.c_str(), kRedisScheme, kRedisSchemeLength) != 0) {
    return Fail("\"file\" or a URL redis://[:PASSWORD@]HOST[:PORT][/DB] expected");
  }
  result.kind = StoreLocation::Kind::kRedis;
  std::string rest = text.substr(kRedisSchemeLength);

  // The password ends at the last "@", so a password may hold "@", ":" and "/".
  size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    std::string user = rest.substr(0, at);
    if (user.empty() || user[0] != ':') {
      return Fail("user names are not supported; write redis://:PASSWORD@HOST");
    }
    result.password = user.substr(1);
    if (result.password.empty()) return Fail("empty password before \"@\"");
    rest = rest.substr(at + 1);
  }

  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  Status hostPort = ParseHostPort(authority, &result);
  if (!hostPort.ok()) return hostPort;
  if (slash != std::string::npos) {
    std::string database = rest.substr(slash + 1);
    if (!database.empty() &&
        (!ParseNumber(database, &result.database) || result.database > kRedisMaxDatabase)) {
      return Fail("the database must be a number from 0 to 9999");
    }
  }
  *out = result;
  return Status::OK();
}

std::string DescribeStore(const StoreLocation& location) {
  if (location.kind == StoreLocation::Kind::kFile) return "file";
  std::string text = kRedisScheme;
  if (!location.password.empty()) text += std::string(":") + kStorePasswordMask + "@";
  bool v6 = location.host.find(':') != std::string::npos;
  text += v6 ? "[" + location.host + "]" : location.host;
  text += ":" + std::to_string(location.port) + "/" + std::to_string(location.database);
  return text;
}
