// StoreUrl: the value of the STORE setting, which names where the counters live.
#pragma once

#include <string>

#include "common/Status.h"

// Where the counters live: the counter file, or a Redis server.
struct StoreLocation {
  enum class Kind { kFile, kRedis };
  Kind kind = Kind::kFile;
  std::string host;      // a name, an IPv4 address, or an IPv6 address without brackets
  int port = 6379;
  int database = 0;
  std::string password;  // empty when the URL carries none
};

// Default port and database of a redis:// URL.
constexpr int kRedisDefaultPort = 6379;
constexpr int kRedisDefaultDatabase = 0;
// Highest database number accepted (Redis's "databases" setting may be raised that far).
constexpr int kRedisMaxDatabase = 9999;
// Shown in place of a password.
constexpr const char kStorePasswordMask[] = "********";

// Reads a STORE value: empty or "file" (any case) is the counter file,
// "redis://[:PASSWORD@]HOST[:PORT][/DB]" a Redis server. Fails with a one-line message for
// anything else.
Status ParseStoreUrl(const std::string& text, StoreLocation* out);

// The location as a URL for messages: "redis://HOST:PORT/DB", the password as
// kStorePasswordMask; "file" for the counter file.
std::string DescribeStore(const StoreLocation& location);
