#include "request/ReadRequest.h"

#include <strings.h>

#include <cstring>

#include "common/CopyText.h"
#include "request/ParseURL.h"

namespace {

constexpr char kForwardedForName[] = "X-Forwarded-For:";
constexpr size_t kForwardedForNameLength = sizeof kForwardedForName - 1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Longest credential word of an "Authorization:" line: the Base64 text of the longest user
// name and password with the ":" between them.
constexpr int kCredentialWordMax = 4 * ((2 * kCredentialMax + 1 + 2) / 3);

constexpr char kEscapedBar[] = "%7C";
constexpr size_t kEscapeLength = 3;

// Copies the n-th (1-based) blank-separated word of `line` into out, at most `max`
// characters. Returns false when the line has fewer words.
bool NthWord(const char* line, int n, char* out, size_t max) {
  const char* p = line;
  for (int i = 1;; ++i) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') return false;
    const char* start = p;
    while (*p != '\0' && !IsBlank(*p)) ++p;
    if (i == n) {
      size_t len = static_cast<size_t>(p - start);
      if (len > max) len = max;
      std::memcpy(out, start, len);
      out[len] = '\0';
      return true;
    }
  }
}

// Ends the line that starts at `line` with a NUL (overwriting its LF or CR LF) and returns
// the start of the next line, or null when the text ends.
char* CutLine(char* line) {
  char* lf = std::strchr(line, '\n');
  if (lf == nullptr) return nullptr;
  if (lf > line && lf[-1] == '\r') lf[-1] = '\0';
  *lf = '\0';
  return lf + 1;
}

// Takes user name and password from the credential word of an "Authorization:" line: the
// decoded text's first run of non-":" characters and the next one.
void ReadCredentials(const char* line, RequestInfo* request) {
  char word[kCredentialWordMax + 1];
  if (!NthWord(line, 3, word, kCredentialWordMax)) return;
  char decoded[kCredentialWordMax + 1];
  Base64Decode(word, decoded, sizeof decoded);

  char* fields[2] = {request->userName, request->password};
  const char* p = decoded;
  for (char* field : fields) {
    while (*p == ':') ++p;
    const char* start = p;
    while (*p != '\0' && *p != ':') ++p;
    size_t len = static_cast<size_t>(p - start);
    if (len > kCredentialMax) len = kCredentialMax;
    std::memcpy(field, start, len);
    field[len] = '\0';
  }
}

// Appends the value of an "X-Forwarded-For:" line to request->forwardedFor. Joined values
// that do not fit are replaced, for good, by a line feed: no line's value holds one and it
// names no address, so the header is ignored.
void ReadForwardedFor(const char* line, RequestInfo* request) {
  const char* value = line + kForwardedForNameLength;
  char* joined = request->forwardedFor;
  if (joined[0] == '\n') return;
  const size_t used = std::strlen(joined);
  const size_t needed = used + (used > 0 ? 1 : 0) + std::strlen(value);
  if (needed > kForwardedForMax) {
    CopyText(joined, "\n", 1);
    return;
  }
  if (used > 0) std::strcat(joined, ",");
  std::strcat(joined, value);
}

// Reads every "%7C" (or "%7c") of text as "|", in place. Browsers escape the bar that
// separates the tags of an address.
void UnescapeBars(char* text) {
  char* out = text;
  for (const char* p = text; *p != '\0';) {
    if (p[0] == kEscapedBar[0] && p[1] == kEscapedBar[1] && (p[2] == 'C' || p[2] == 'c')) {
      *out++ = '|';
      p += kEscapeLength;
    } else {
      *out++ = *p++;
    }
  }
  *out = '\0';
}

// Handles a GET line: parses its target less the leading character, and sets *accepted to
// ParseURL's answer. False (and nothing parsed) when the line has no target. target
// (kRequestTargetMax + 1 bytes) receives the target as parsed: "%7C" read as "|", then cut
// to kRequestTargetMax.
bool ReadGetLine(const char* line, ParseRecord* record, char* target, bool* accepted) {
  char word[kEscapeLength * kRequestTargetMax + 1];
  if (!NthWord(line, 2, word, sizeof word - 1)) return false;
  UnescapeBars(word);
  CopyText(target, word, kRequestTargetMax);
  *accepted = ParseURL(target + 1, record);
  return true;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

void Base64Decode(const char* text, char* out, size_t outSize) {
  if (outSize == 0) return;
  unsigned int bits = 0;
  int pending = 0;
  size_t n = 0;
  for (const char* p = text; *p != '\0' && *p != '\n'; ++p) {
    int v = Base64Value(*p);
    if (v < 0) break;
    bits = (bits << 6) | static_cast<unsigned int>(v);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      if (n + 1 < outSize) out[n++] = static_cast<char>((bits >> pending) & 0xFF);
      bits &= (1u << pending) - 1;  // keep only the bits not yet emitted
    }
  }
  out[n] = '\0';
}

bool ReadRequest(ParseRecord* record) {
  RequestInfo* request = record->request;
  request->userName[0] = '\0';
  request->password[0] = '\0';
  request->forwardedFor[0] = '\0';

  // Until a GET line with a target is seen, the request is a bad one: the worker must never
  // answer from fields left over from an earlier request. The answer comes from the last GET
  // line that has a target.
  bool targetSeen = false;
  bool answerable = false;
  record->target[0] = '\0';
  for (char* line = record->requestText; line != nullptr;) {
    char* next = CutLine(line);
    if (strncasecmp(line, "GET", 3) == 0) {
      char target[kRequestTargetMax + 1];
      bool accepted = false;
      if (ReadGetLine(line, record, target, &accepted)) {
        CopyText(record->target, target, kRequestTargetMax);
        targetSeen = true;
        answerable = accepted;
      }
    } else if (strncasecmp(line, "Authorization:", 14) == 0) {
      ReadCredentials(line, request);
    } else if (next != nullptr &&
               strncasecmp(line, kForwardedForName, kForwardedForNameLength) == 0) {
      ReadForwardedFor(line, request);
    }
    line = next;
  }
  if (!targetSeen) {
    ResetRequestInfo(request);
    CopyText(record->message, kBadRequestMessage, kRequestMessageSize - 1);
    return false;
  }
  return answerable;
}
