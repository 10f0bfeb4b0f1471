#include "request/ParseURL.h"

#include <cstdio>
#include <cstring>

#include "common/CopyText.h"
#include "common/Text.h"
#include "common/Verbose.h"
#include "request/Colors.h"
#include "request/Keywords.h"
#include "request/SettingSchema.h"
#include "request/StyleLookup.h"

namespace {

// Formats the rejection text into the record's fixed buffer and reports it in verbose mode;
// returns false.
bool Fail(ParseRecord* record, const char* format, const char* argument) {
  snprintf(record->message, kRequestMessageSize, format, argument);
  if (verbose) fprintf(stderr, "ParseURL-%s\n", record->message);
  return false;
}

// A number within the row's URL bounds (its absolute value; a rotation also a multiple of
// 90) into *out; false (and *out unchanged) otherwise.
bool ParseUrlNumber(const SettingRow& row, const char* value, int32_t* out) {
  int32_t number = 0;
  if (!ParseBoundedInt(value, &number, row.url.min, row.url.max)) return false;
  if (row.kind == SettingKind::kRotation && number % 90 != 0) return false;
  *out = number;
  return true;
}

// Takes one tag's value into its RequestInfo field as the row's kind says. False when the
// value is refused; the value may have been upper-cased for the refusal text.
bool TakeValue(const SettingRow& row, char* value, ParseRecord* record) {
  RequestInfo* r = record->request;
  const RequestField& field = row.request;
  switch (row.kind) {
    case SettingKind::kFlag:
      return ParseFlag(value, &(r->*field.byte));
    case SettingKind::kNumber:
    case SettingKind::kRotation:
      return ParseUrlNumber(row, value, &(r->*field.number));
    case SettingKind::kPreset:
      if (!ParseUrlNumber(row, value, &(r->*field.number))) return false;
      r->incrementType = kIncrementPreset;
      return true;
    case SettingKind::kName:
      UpperCaseInPlace(value);
      CopyText(r->*field.text, value);
      return true;
    case SettingKind::kStyleName:
      UpperCaseInPlace(value);
      if (!record->styles->StyleExists(value)) return false;
      CopyText(r->*field.text, value);
      return true;
    case SettingKind::kText:
      CopyText(r->*field.text, value);
      return true;
    case SettingKind::kColor:
      return ParseColor(value, &(r->*field.color));
    case SettingKind::kMode: {
      UpperCaseInPlace(value);
      const int mode = ParseMode(value);
      if (mode == 0) return false;
      r->*field.byte = static_cast<uint8_t>(mode);
      return true;
    }
    default:  // the settings of the parameter file never reach a URL
      return true;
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

bool ParseURL(const char* url, ParseRecord* record) {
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
    UpperCaseInPlace(tag);
    const SettingRow* row = FindSettingRow(tag, kInUrl);
    if (row == nullptr) return Fail(record, "Bad URL tag: [%s]", tag);
    if (!record->urlParameters) {
      snprintf(record->message, kRequestMessageSize, "%s", "Parameters in URL Disabled");
      if (verbose) fprintf(stderr, "ParseURL-%s\n", record->message);
      return false;
    }
    if (!TakeValue(*row, value, record)) return Fail(record, row->urlRefusal, value);
  }
  return true;
}
