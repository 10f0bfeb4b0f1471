#include "request/ParseURL.h"

#include <cstdio>
#include <cstring>

#include "common/CopyText.h"
#include "common/Text.h"
#include "common/Verbose.h"
#include "request/Colors.h"
#include "request/Keywords.h"
#include "request/StyleLookup.h"

namespace {

// Largest value of the PRESET tag.
constexpr int kMaxPreset = 999999999;

// Formats the rejection text into the record and reports it in verbose mode; returns 1.
int Fail(ParseRecord* record, const char* format, const char* argument) {
  snprintf(record->message, kRequestMessageSize, format, argument);
  if (verbose) fprintf(stderr, "ParseURL-%s\n", record->message);
  return 1;
}

bool ParseRotate(const char* value, int32_t* rotate) {
  int32_t degrees = 0;
  if (!ParseBoundedInt(value, &degrees, 0, 270)) return false;
  if (degrees % 90 != 0) return false;
  *rotate = degrees;
  return true;
}

// Applies one TAG=value token. Returns 0, or 1 with the rejection text in the record.
int ApplyTag(int code, char* value, ParseRecord* record) {
  RequestInfo* r = record->request;
  switch (code) {
    case kTagCounter:
      UpperCaseInPlace(value);
      CopyText(r->counterName, value);
      return 0;
    case kTagStyle:
      UpperCaseInPlace(value);
      if (!record->styles->StyleExists(value)) {
        return Fail(record, "Style [%s] does not exist", value);
      }
      CopyText(r->styleName, value);
      return 0;
    case kTagFrameWidth:
      if (!ParseBoundedInt(value, &r->frameWidth, 0, 50)) {
        return Fail(record, "Bad frame width: %s", value);
      }
      return 0;
    case kTagDigit:
      UpperCaseInPlace(value);
      CopyText(r->digitName, value);
      return 0;
    case kTagMaxDigits:
      if (!ParseBoundedInt(value, &r->maxDigits, 2, 10)) {
        return Fail(record, "Exceeded Max digit size: %s", value);
      }
      return 0;
    case kTagIncrement:
      if (!ParseFlag(value, &r->incrementType)) return Fail(record, "Bad Incr value: %s", value);
      return 0;
    case kTagTransparent:
      if (!ParseFlag(value, &r->allowTransparent)) {
        return Fail(record, "Bad Allow Transparent flag: %s", value);
      }
      return 0;
    case kTagNegate:
      if (!ParseFlag(value, &r->negate)) return Fail(record, "Bad Negate flag: %s", value);
      return 0;
    case kTagDontDisplay:
      if (!ParseFlag(value, &r->dontDisplay)) {
        return Fail(record, "Bad Don't Display flag: %s", value);
      }
      return 0;
    case kTagPreset:
      if (!ParseBoundedInt(value, &r->presetValue, 0, kMaxPreset)) {
        return Fail(record, "Preset out of range: %s", value);
      }
      r->incrementType = kIncrementPreset;
      return 0;
    case kTagFormat:
      CopyText(r->format, value);
      return 0;
    case kTagFrameColor:
      if (!ParseColor(value, &r->frameColor)) return Fail(record, "Bad frame color: %s", value);
      return 0;
    case kTagTransparentColor:
      if (!ParseColor(value, &r->transparentColor)) {
        return Fail(record, "Bad transparent color: %s", value);
      }
      return 0;
    case kTagHitsColor:
      if (!ParseColor(value, &r->hitsColor)) return Fail(record, "Bad hits color: %s", value);
      return 0;
    case kTagRotate:
      if (!ParseRotate(value, &r->rotate)) {
        return Fail(record, "Rotate must be 90,180,270; Not %s", value);
      }
      return 0;
    case kTagMode: {
      UpperCaseInPlace(value);
      int mode = ParseMode(value);
      if (mode == 0) return Fail(record, "Bad mode command: %s", value);
      r->mode = static_cast<uint8_t>(mode);
      return 0;
    }
    case kTagHitFormat:
      CopyText(r->hitFormat, value);
      return 0;
    default:
      return 0;
  }
}

// Copies the part of [start, end) into out, cut to kRequestTextMax characters.
void CopyPart(const char* start, const char* end, char* out) {
  size_t len = static_cast<size_t>(end - start);
  if (len > kRequestTextMax) len = kRequestTextMax;
  std::memcpy(out, start, len);
  out[len] = '\0';
}

}  // namespace

void ResetRequestInfo(RequestInfo* r) {
  r->mode = 0;
  r->frameColor.isSet = 0;
  r->transparentColor.isSet = 0;
  r->hitsColor.isSet = 0;
  r->frameWidth = kNumberNotGiven;
  r->maxDigits = kNumberNotGiven;
  r->rotate = 0;
  r->allowTransparent = kFlagNotGiven;
  r->negate = kFlagNotGiven;
  r->dontDisplay = kFlagNotGiven;
  r->incrementType = kIncrementCount;
  r->digitName[0] = '\0';
  r->styleName[0] = '\0';
  r->format[0] = '\0';
  r->hitFormat[0] = '\0';
  r->counterName[0] = '\0';
}

int ParseURL(const char* url, ParseRecord* record) {
  RequestInfo* r = record->request;
  ResetRequestInfo(r);

  char work[kRequestTargetMax + 1];
  CopyText(work, url);
  if (verbose) fprintf(stderr, "In ParseURL URL = [%s]\n", work);

  bool first = true;
  for (const char* p = work; *p != '\0'; first = false) {
    const char* end = std::strchr(p, '|');
    if (end == nullptr) end = p + std::strlen(p);
    const char* equals = static_cast<const char*>(std::memchr(p, '=', end - p));

    char tag[kRequestTextMax + 1];
    char value[kRequestTextMax + 1];
    CopyPart(p, equals != nullptr ? equals : end, tag);
    CopyPart(equals != nullptr ? equals + 1 : end, end, value);
    p = (*end == '|') ? end + 1 : end;

    if (first && value[0] == '\0') {
      UpperCaseInPlace(tag);
      CopyText(r->counterName, tag);
      continue;
    }
    int code = UrlTagCode(tag);
    if (code == 0) return Fail(record, "Bad URL tag: [%s]", tag);
    if (!record->urlParameters) {
      snprintf(record->message, kRequestMessageSize, "%s", "Parameters in URL Disabled");
      if (verbose) fprintf(stderr, "ParseURL-%s\n", record->message);
      return 1;
    }
    if (ApplyTag(code, value, record) != 0) return 1;
  }
  return 0;
}
