// The mode table, the keyword lookups over the schema and the value parsers of URLs and the
// parameter file.
#include "request/Keywords.h"

#include <cstring>

#include "common/Text.h"
#include "request/SettingSchema.h"
#include "request/TextScan.h"

namespace {

// One keyword and its code; a table ends with an entry whose keyword is empty.
struct KeywordEntry {
  const char* keyword;
  int code;
};

// Several keywords may share a code; the first keyword of a code names it (ModeName).
const KeywordEntry kModeTable[] = {
    {"COUNTER", kModeCounter},
    {"CNTR", kModeCounter},
    {"CREP", kModeCounterReport},
    {"DATE", kModeDate},
    {"GRAPHICHITS", kModeGraphicHits},
    {"GHIT", kModeGraphicHits},
    {"TEXTHITS", kModeTextHits},
    {"THIT", kModeTextHits},
    {"LITERAL", kModeLiteral},
    {"LIT", kModeLiteral},
    {"PREP", kModeParameterReport},
    {"RAND", kModeRandom},
    {"RANDOM", kModeRandom},
    {"TIME", kModeTime},
    {"", 0},
};

// The code of `text` in `table`, 0 when absent; `text` is upper-cased first, as the tables are.
int LookUp(const KeywordEntry* table, char* text) {
  UpperCaseInPlace(text);
  for (const KeywordEntry* entry = table; entry->keyword[0] != '\0'; ++entry) {
    if (std::strcmp(entry->keyword, text) == 0) return entry->code;
  }
  return 0;
}

}  // namespace

int ModeCode(char* text) { return LookUp(kModeTable, text); }

// The code of the schema row named `text` among those of `places`, 0 when there is none;
// `text` is upper-cased first, as the names are.
int RowCode(char* text, uint8_t places) {
  UpperCaseInPlace(text);
  const SettingRow* row = FindSettingRow(text, places);
  return row != nullptr ? row->code : 0;
}

int UrlTagCode(char* text) { return RowCode(text, kInUrl); }

int ParameterCode(char* text) { return RowCode(text, kInFile); }

const char* ModeName(int code) {
  for (const KeywordEntry* entry = kModeTable; entry->keyword[0] != '\0'; ++entry) {
    if (entry->code == code) return entry->keyword;
  }
  return kModeTable[0].keyword;  // the counter mode stands for every code without a name
}

int ParseMode(char* text) {
  if (text[0] == '\0') return 0;
  return ModeCode(text);
}

bool ParseFlag(const char* text, uint8_t* out) {
  // Exactly one character; strchr would also find the terminator of an empty text.
  if (text[0] == '\0' || text[1] != '\0') return false;
  if (std::strchr("1TtYy", text[0]) != nullptr) {
    *out = 1;
    return true;
  }
  if (std::strchr("0FfNn", text[0]) != nullptr) {
    *out = 0;
    return true;
  }
  return false;
}

bool ParseBoundedInt(const char* text, int32_t* out, int min, int max) {
  int value;
  if (ScanDecimal(text, &value) == nullptr) return false;
  if (value < 0) value = -value;  // cannot overflow: ScanDecimal stays within -INT_MAX..INT_MAX
  if (value < min) return false;
  if (max != 0 && value > max) return false;
  *out = value;
  return true;
}

const char* YesNo(int flag) { return flag != 0 ? "Yes" : "No"; }
