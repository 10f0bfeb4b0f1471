// The parsed form of one HTTP request (RequestInfo) and the record that carries a request
// through the reader and the URL parser (ParseRecord).
#pragma once

#include <cstdint>

#include "common/Color.h"

class StyleLookup;

// Longest value a text field of RequestInfo keeps.
constexpr int kRequestTextMax = 20;
// Longest request target (and credential word) the reader takes from a line.
constexpr int kRequestTargetMax = 200;
// Longest user name and password taken from an "Authorization:" line.
constexpr int kCredentialMax = 255;
// Size of the message array that receives the text of a rejected request.
constexpr int kRequestMessageSize = 1000;
// Longest joined X-Forwarded-For text kept: as much as one receive can bring.
constexpr int kForwardedForMax = 500;

// What the counter mode does with the counter.
enum IncrementType : uint8_t {
  kIncrementShow = 0,     // show without incrementing
  kIncrementCount = 1,    // increment (the default)
  kIncrementPreset = 2,   // set to presetValue
  kIncrementRepeat = 3,   // repeat visit: show without incrementing
};

// Values of the three 8-bit flags, frameWidth and maxDigits that mean "not given".
constexpr uint8_t kFlagNotGiven = 2;
constexpr int32_t kNumberNotGiven = -1;

// The parsed parameters of one request; one per worker, reused for every request.
struct RequestInfo {
  uint8_t mode;
  ColorSpec frameColor;
  ColorSpec transparentColor;
  ColorSpec hitsColor;
  int32_t frameWidth;
  int32_t maxDigits;
  int32_t rotate;
  uint8_t allowTransparent;
  uint8_t negate;
  uint8_t dontDisplay;
  char digitName[kRequestTextMax + 1];
  char styleName[kRequestTextMax + 1];
  char format[kRequestTextMax + 1];
  char hitFormat[kRequestTextMax + 1];
  int32_t presetValue;
  uint8_t incrementType;
  char counterName[kRequestTextMax + 1];
  char userName[kCredentialMax + 1];
  char password[kCredentialMax + 1];
  // The X-Forwarded-For lines' values joined with ",", empty without one (see ReadRequest).
  char forwardedFor[kForwardedForMax + 1];
};

// Carries one request through ReadRequest and ParseURL; filled by the worker.
struct ParseRecord {
  char* requestText;  // NUL-terminated received text; ReadRequest cuts it into lines in place
  char* message;      // kRequestMessageSize bytes: the reason a request was rejected
  RequestInfo* request;
  bool urlParameters;          // ONTHEFLY: tags after the counter name are allowed
  const StyleLookup* styles;   // the configured styles that a STYLE tag may name
  // Set by ReadRequest: the target of the GET line the answer comes from, "%7C" read as
  // "|" (at most kRequestTargetMax characters); empty when the request has none.
  char target[kRequestTargetMax + 1];
};
