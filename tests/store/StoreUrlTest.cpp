// The STORE value: what is accepted, what each part becomes, and one message for the rest.
#include "store/StoreUrl.h"

#include <gtest/gtest.h>

namespace {

struct GoodCase {
  const char* text;
  StoreLocation::Kind kind;
  const char* host;
  int port;
  int database;
  const char* password;
  const char* described;
};

TEST(StoreUrlTest, AcceptedValues) {
  using K = StoreLocation::Kind;
  const GoodCase cases[] = {
      {"", K::kFile, "", 6379, 0, "", "file"},
      {"file", K::kFile, "", 6379, 0, "", "file"},
      {"FILE", K::kFile, "", 6379, 0, "", "file"},
      {"redis://localhost", K::kRedis, "localhost", 6379, 0, "", "redis://localhost:6379/0"},
      {"REDIS://10.0.0.5:7000/3", K::kRedis, "10.0.0.5", 7000, 3, "", "redis://10.0.0.5:7000/3"},
      {"redis://cache-1.example:1/", K::kRedis, "cache-1.example", 1, 0, "",
       "redis://cache-1.example:1/0"},
      {"redis://:s3cret@db:6380/15", K::kRedis, "db", 6380, 15, "s3cret",
       "redis://:********@db:6380/15"},
      // The password ends at the last "@": it may hold "@", ":" and "/".
      {"redis://:a@b:c/d@host", K::kRedis, "host", 6379, 0, "a@b:c/d",
       "redis://:********@host:6379/0"},
      {"redis://[::1]:6390/2", K::kRedis, "::1", 6390, 2, "", "redis://[::1]:6390/2"},
      {"redis://h/9999", K::kRedis, "h", 6379, 9999, "", "redis://h:6379/9999"},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.text);
    StoreLocation location;
    Status parsed = ParseStoreUrl(c.text, &location);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(location.kind, c.kind);
    EXPECT_EQ(location.host, c.host);
    EXPECT_EQ(location.port, c.port);
    EXPECT_EQ(location.database, c.database);
    EXPECT_EQ(location.password, c.password);
    EXPECT_EQ(DescribeStore(location), c.described);
  }
}

TEST(StoreUrlTest, RejectedValuesGiveOneLineNamingTheSetting) {
  const char* cases[] = {
      "redis",                   // no scheme separator
      "http://host",             // another scheme
      "files",                   //
      "redis://",                // no host
      "redis://:6379",           // no host before the port
      "redis://host:",           // empty port
      "redis://host:0",          // port out of range
      "redis://host:65536",      //
      "redis://host:123456",     // too many digits
      "redis://host:63a9",       //
      "redis://host/x",          // database not a number
      "redis://host/10000",      // database out of range
      "redis://host/-1",         //
      "redis://user:pw@host",    // user names are not supported
      "redis://pw@host",         //
      "redis://:@host",          // empty password
      "redis://ho st",           // blank in the host
      "redis://host;rm",         //
      "redis://[::1",            // unclosed bracket
      "redis://[]:1",            //
      "redis://[::1]x",          // text after the bracket
      "redis://[zz]",            //
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    StoreLocation location;
    location.host = "untouched";
    Status parsed = ParseStoreUrl(text, &location);
    EXPECT_FALSE(parsed.ok());
    const std::string& error = parsed.message();
    EXPECT_EQ(location.host, "untouched");
    EXPECT_EQ(error.rfind("STORE: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

}  // namespace
