// Trusted proxies: IPv4 addresses and CIDR ranges (the PROXY setting) and the visitor that
// a trusted proxy names in X-Forwarded-For. Pure functions; addresses in host byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Room for a dotted IPv4 address and its terminator ("255.255.255.255").
constexpr int kIPv4TextSize = 16;

// The addresses whose top `bits` bits equal those of `network` (bits 0 to 32; the bits
// below them are 0 in `network`).
struct AddressRange {
  uint32_t network;
  int bits;
};

// Parses [begin, end) as a dotted IPv4 address: exactly four decimal parts of one to three
// digits, each at most 255 and without a leading zero (which some readers take for octal),
// nothing else. False (and *out untouched) for anything else.
bool ParseIPv4(const char* begin, const char* end, uint32_t* out);

// Writes `address` in dotted form into out (kIPv4TextSize bytes).
void FormatIPv4(uint32_t address, char* out);

// Parses [begin, end) as an address ("10.1.2.3", the range of that one address) or a CIDR
// range ("10.0.0.0/8", prefix 0 to 32). Address bits below the prefix are cleared.
bool ParseAddressRange(const char* begin, const char* end, AddressRange* out);

// Appends the ranges of a comma-separated list (blanks around each item allowed) to *out.
// A malformed item is skipped: fewer proxies are trusted, never more. Returns the number
// of items skipped.
int AddProxyRanges(const char* text, std::vector<AddressRange>* out);

// The ranges as the settings dump and the parameter report show them: comma-separated,
// a single address without "/32".
std::string FormatProxyRanges(const std::vector<AddressRange>& ranges);

// True when `address` lies in one of `ranges`.
bool IsTrustedProxy(const std::vector<AddressRange>& ranges, uint32_t address);

// The visitor behind a connection from `peer` that carried the X-Forwarded-For text
// `forwardedFor` (several header lines joined with ","). Only when `peer` is trusted is the
// header read: from the right, each item is an address that the proxy before it named; the
// visitor is the right-most item that is not itself a trusted proxy (the left-most item when
// every one is trusted). Items are separated by commas, with blanks around them allowed;
// an item read on the way that is not a dotted IPv4 address makes the header malformed.
// Items to the left of the visitor are not read: the visitor may have sent them.
// Returns true with *visitor set, or false when the connecting address stands (an untrusted
// peer, no header, or a malformed one).
bool ResolveVisitor(uint32_t peer, const char* forwardedFor,
                    const std::vector<AddressRange>& trusted, uint32_t* visitor);
