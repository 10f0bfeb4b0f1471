/*
 * Parses, formats and matches IPv4 addresses and CIDR ranges, and finds the visitor behind a chain
 * of trusted proxies. Text is handled as [begin, end) spans, so each item of a comma list is read
 * in place without copying. AddProxyRanges turns PROXY text into ranges through ParseAddressRange
 * and ParseIPv4. IsTrustedProxy tests an address against those ranges, and ResolveVisitor uses
 * both while walking X-Forwarded-For.
 */
#include "request/TrustedProxies.h"

#include <cstdio>
#include <cstring>

namespace {

// Only space and tab count as blanks here, fewer than IsScanBlank accepts.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Narrows [*begin, *end) to its text without the blanks around it.
void TrimBlanks(const char** begin, const char** end) {
  while (*begin < *end && IsBlank(**begin)) ++*begin;
  while (*end > *begin && IsBlank((*end)[-1])) --*end;
}

// Reads one to `maxDigits` decimal digits at *p (moving past them) into *value. False when
// there is no digit or more than maxDigits.
bool ReadNumber(const char** p, const char* end, int maxDigits, uint32_t* value) {
  uint32_t v = 0;
  int digits = 0;
  while (*p < end && IsDigit(**p)) {
    // The digit cap keeps v small: three digits give at most 999, so the callers' range checks
    // cannot be fooled by overflow.
    if (++digits > maxDigits) return false;
    v = v * 10 + static_cast<uint32_t>(**p - '0');
    ++*p;
  }
  if (digits == 0) return false;
  *value = v;
  return true;
}

// Shifting a 32-bit value by 32 is undefined, so a prefix of 0 is handled apart; it matches every
// address. For example, 8 bits give 0xFF000000.
uint32_t PrefixMask(int bits) { return bits == 0 ? 0 : ~uint32_t{0} << (32 - bits); }

bool InRange(const AddressRange& range, uint32_t address) {
  return (address & PrefixMask(range.bits)) == range.network;
}

}  // namespace

bool ParseIPv4(const char* begin, const char* end, uint32_t* out) {
  const char* p = begin;
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    uint32_t value;
    const char* digits = p;
    if (!ReadNumber(&p, end, 3, &value) || value > 255) return false;
    // Rejects "01" and "00" but keeps a lone "0".
    if (*digits == '0' && p - digits > 1) return false;
    address = (address << 8) | value;
  }
  if (p != end) return false;
  *out = address;
  return true;
}

void FormatIPv4(uint32_t address, char* out) {
  std::snprintf(out, kIPv4TextSize, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
}

bool ParseAddressRange(const char* begin, const char* end, AddressRange* out) {
  const char* slash = static_cast<const char*>(std::memchr(begin, '/', end - begin));
  uint32_t address;
  if (!ParseIPv4(begin, slash != nullptr ? slash : end, &address)) return false;
  uint32_t bits = 32;
  if (slash != nullptr) {
    const char* p = slash + 1;
    // Two digits at most, so "/033" fails, as does a bare "/" or any text after the number.
    if (!ReadNumber(&p, end, 2, &bits) || p != end || bits > 32) return false;
  }
  const int prefix = static_cast<int>(bits);
  *out = AddressRange{address & PrefixMask(prefix), prefix};
  return true;
}

int AddProxyRanges(const char* text, std::vector<AddressRange>* out) {
  int skipped = 0;
  const char* p = text;
  for (;;) {
    const char* comma = std::strchr(p, ',');
    const char* begin = p;
    const char* end = comma != nullptr ? comma : p + std::strlen(p);
    TrimBlanks(&begin, &end);
    AddressRange range;
    // An empty list adds nothing; an empty item between commas counts as malformed.
    if (begin == end && comma == nullptr && p == text) break;
    if (ParseAddressRange(begin, end, &range)) {
      out->push_back(range);
    } else {
      ++skipped;
    }
    if (comma == nullptr) break;
    p = comma + 1;
  }
  return skipped;
}

std::string FormatProxyRanges(const std::vector<AddressRange>& ranges) {
  std::string text;
  for (const AddressRange& range : ranges) {
    if (!text.empty()) text += ',';
    char address[kIPv4TextSize];
    FormatIPv4(range.network, address);
    text += address;
    if (range.bits != 32) text += '/' + std::to_string(range.bits);
  }
  return text;
}

bool IsTrustedProxy(const std::vector<AddressRange>& ranges, uint32_t address) {
  for (const AddressRange& range : ranges) {
    if (InRange(range, address)) return true;
  }
  return false;
}

bool ResolveVisitor(uint32_t peer, const char* forwardedFor,
                    const std::vector<AddressRange>& trusted, uint32_t* visitor) {
  if (forwardedFor[0] == '\0' || !IsTrustedProxy(trusted, peer)) return false;
  const char* end = forwardedFor + std::strlen(forwardedFor);
  uint32_t address = 0;
  for (;;) {
    const char* begin = end;
    while (begin > forwardedFor && begin[-1] != ',') --begin;
    const char* itemBegin = begin;
    const char* itemEnd = end;
    TrimBlanks(&itemBegin, &itemEnd);
    if (!ParseIPv4(itemBegin, itemEnd, &address)) return false;
    // The loop ends at the first untrusted item or at the left-most one; `address` then holds the
    // visitor.
    if (!IsTrustedProxy(trusted, address) || begin == forwardedFor) break;
    // Here begin[-1] is the comma, so the next item ends just before it.
    end = begin - 1;  // the comma before this item
  }
  *visitor = address;
  return true;
}
