// Trusted proxies: address and range parsing, the PROXY list, and the visitor that a trusted
// proxy names in X-Forwarded-For.
#include "request/TrustedProxies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t Address(const char* text) {
  uint32_t out = 0;
  EXPECT_TRUE(ParseIPv4(text, text + std::strlen(text), &out)) << text;
  return out;
}

TEST(TrustedProxiesTest, ParsesDottedAddressesStrictly) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  };
  const Case cases[] = {
      {"127.0.0.1", true, 0x7F000001},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"10.20.3.4", true, 0x0A140304},
      {"10.020.3.4", false, 0},  // octal to some readers, decimal to others
      {"1.2.3.00", false, 0},
      {"256.0.0.1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1.2.3.", false, 0},
      {".1.2.3", false, 0},
      {"1..2.3", false, 0},
      {"1.2.3.0004", false, 0},
      {"1.2.3.4 ", false, 0},
      {"1.2.3.4:8080", false, 0},
      {"::1", false, 0},
      {"-1.2.3.4", false, 0},
      {"", false, 0},
      {"unknown", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t out = 0xDEADBEEF;
    EXPECT_EQ(ParseIPv4(c.text, c.text + std::strlen(c.text), &out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.value : 0xDEADBEEF) << c.text;
  }
  char text[kIPv4TextSize];
  FormatIPv4(0xFFFFFFFF, text);
  EXPECT_STREQ(text, "255.255.255.255");
  FormatIPv4(0x0A000001, text);
  EXPECT_STREQ(text, "10.0.0.1");
}

TEST(TrustedProxiesTest, ReadsTheProxyListAndShowsTheRangesInForce) {
  struct Case {
    const char* text;
    int skipped;
    const char* shown;
  };
  const Case cases[] = {
      {"127.0.0.1", 0, "127.0.0.1"},
      {"10.0.0.0/8, 192.168.1.7 ,172.16.0.0/12", 0, "10.0.0.0/8,192.168.1.7,172.16.0.0/12"},
      {"10.1.2.3/8", 0, "10.0.0.0/8"},  // the bits below the prefix are cleared
      {"1.2.3.4/32,0.0.0.0/0", 0, "1.2.3.4,0.0.0.0/0"},
      {"", 0, ""},
      {"  ", 0, ""},
      {"10.0.0.0/33,1.2.3.4", 1, "1.2.3.4"},  // a malformed item only drops itself
      {"10.0.0.0/,10.0.0.0/8x,host,1.2.3.4/-1", 4, ""},
      {"1.2.3.4,,5.6.7.8,", 2, "1.2.3.4,5.6.7.8"},
  };
  for (const Case& c : cases) {
    std::vector<AddressRange> ranges;
    EXPECT_EQ(AddProxyRanges(c.text, &ranges), c.skipped) << c.text;
    EXPECT_EQ(FormatProxyRanges(ranges), c.shown) << c.text;
  }
}

TEST(TrustedProxiesTest, RangesTrustTheirAddressesOnly) {
  std::vector<AddressRange> ranges;
  AddProxyRanges("10.0.0.0/8,192.168.1.7,172.16.0.0/12", &ranges);
  for (const char* in : {"10.0.0.0", "10.255.255.255", "192.168.1.7", "172.31.0.1"}) {
    EXPECT_TRUE(IsTrustedProxy(ranges, Address(in))) << in;
  }
  for (const char* out : {"11.0.0.0", "9.255.255.255", "192.168.1.8", "172.32.0.1"}) {
    EXPECT_FALSE(IsTrustedProxy(ranges, Address(out))) << out;
  }
  std::vector<AddressRange> all;
  AddProxyRanges("0.0.0.0/0", &all);
  EXPECT_TRUE(IsTrustedProxy(all, Address("203.0.113.9")));
  EXPECT_FALSE(IsTrustedProxy({}, Address("127.0.0.1")));
}

TEST(TrustedProxiesTest, TheVisitorIsTheRightMostUntrustedAddress) {
  std::vector<AddressRange> trusted;
  AddProxyRanges("127.0.0.1,10.0.0.0/8", &trusted);
  struct Case {
    const char* peer;
    const char* header;
    const char* visitor;  // null: the connecting address stands
  };
  const Case cases[] = {
      // One forwarded address, blanks around it as proxies write them.
      {"127.0.0.1", "203.0.113.9", "203.0.113.9"},
      {"127.0.0.1", " \t203.0.113.9 ", "203.0.113.9"},
      // Several: trusted proxies on the right are passed over.
      {"127.0.0.1", "198.51.100.1, 203.0.113.9, 10.0.0.5", "203.0.113.9"},
      {"10.9.9.9", "198.51.100.1,203.0.113.9,10.0.0.5,127.0.0.1", "203.0.113.9"},
      // A visitor's own additions left of its address are never read, malformed or not.
      {"127.0.0.1", "garbage, 1.2.3.4:99, 203.0.113.9", "203.0.113.9"},
      // Every address trusted: the left-most one.
      {"127.0.0.1", "10.0.0.1, 10.0.0.2", "10.0.0.1"},
      // An untrusted peer's header is ignored.
      {"203.0.113.9", "198.51.100.1", nullptr},
      {"11.0.0.1", "198.51.100.1", nullptr},
      // Malformed on the way to the visitor, or no address at all.
      {"127.0.0.1", "", nullptr},
      {"127.0.0.1", " ", nullptr},
      {"127.0.0.1", "unknown", nullptr},
      {"127.0.0.1", "203.0.113.9,", nullptr},
      {"127.0.0.1", "203.0.113.9, , 10.0.0.5", nullptr},
      {"127.0.0.1", "203.0.113.9:4711", nullptr},
      {"127.0.0.1", "2001:db8::1", nullptr},
      {"127.0.0.1", "203.0.113.9 10.0.0.5", nullptr},
      {"127.0.0.1", "[203.0.113.9]", nullptr},
      {"127.0.0.1", "\n", nullptr},  // the reader's mark of joined lines too long to keep
  };
  for (const Case& c : cases) {
    uint32_t visitor = 0xDEADBEEF;
    const bool resolved = ResolveVisitor(Address(c.peer), c.header, trusted, &visitor);
    EXPECT_EQ(resolved, c.visitor != nullptr) << c.peer << " [" << c.header << "]";
    if (c.visitor != nullptr) {
      EXPECT_EQ(visitor, Address(c.visitor)) << c.peer << " [" << c.header << "]";
    } else {
      EXPECT_EQ(visitor, 0xDEADBEEF) << c.peer << " [" << c.header << "]";
    }
  }
  uint32_t visitor = 0;
  EXPECT_FALSE(ResolveVisitor(Address("127.0.0.1"), "203.0.113.9", {}, &visitor));
}

}  // namespace
