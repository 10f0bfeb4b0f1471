// The codes of URL tags, parameter-file keywords and modes (one shared numbering), the mode
// table, and the small value parsers that the URL parser and the parameter file share. The
// names of the tags and keywords are in the schema (request/SettingSchema.h).
#pragma once

#include <cstdint>

// URL tags (also the style keywords of the parameter file).
enum UrlTag {
  kTagCounter = 1,
  kTagMaxDigits = 2,
  kTagDigit = 3,
  kTagDontDisplay = 4,
  kTagFormat = 5,
  kTagFrameColor = 6,
  kTagFrameWidth = 7,
  kTagHitFormat = 8,
  kTagHitsColor = 9,
  kTagIncrement = 10,
  kTagMode = 11,
  kTagNegate = 12,
  kTagPreset = 13,
  kTagRotate = 14,
  kTagStyle = 15,
  kTagTransparent = 16,
  kTagTransparentColor = 17,
};

// Parameter-file keywords.
enum ParameterKeyword {
  kParamThread = 18,
  kParamPort = 19,
  kParamMaxCounters = 20,
  kParamMaxDigits = 21,
  kParamBeep = 22,
  kParamLogRequests = 23,
  kParamLogErrors = 24,
  kParamNewCounterFile = 25,
  kParamFlush = 26,
  kParamAllowNew = 27,
  kParamCounterFile = 28,
  kParamLogin = 29,
  kParamPassword = 30,
  kParamDigitPath = 31,
  kParamLogPath = 32,
  kParamOnTheFly = 33,
  kParamScreen = 34,
  kParamScreenTime = 35,
  kParamScreenRecords = 36,
  kParamProxy = 46,
  kParamNoCache = 47,
  kParamStore = 48,
  kParamStoreKey = 49,
};

// Modes of a style.
enum Mode {
  kModeCounter = 37,
  kModeTime = 38,
  kModeDate = 39,
  kModeGraphicHits = 40,
  kModeTextHits = 41,
  kModeLiteral = 42,
  kModeCounterReport = 43,
  kModeParameterReport = 44,
  kModeRandom = 45,
};

// Each upper-cases `text` in place (letters a..z) and returns the code of the mode, of the
// URL tag or of the parameter-file setting (not a style keyword) named by it, or 0.
int ModeCode(char* text);
int UrlTagCode(char* text);
int ParameterCode(char* text);

// The first mode keyword carrying `code`; "COUNTER" for 0, 47 and above, or unknown codes.
const char* ModeName(int code);

// 0 for an empty text, otherwise ModeCode(text) (0 for an unknown name).
int ParseMode(char* text);

// A one-character flag: 1/T/t/Y/y store 1, 0/F/f/N/n store 0 and give true; anything else
// leaves *out unchanged and gives false.
bool ParseFlag(const char* text, uint8_t* out);

// Reads a leading decimal number (blanks skipped, optional sign, digits), takes its
// absolute value, and stores it when it is at least `min` and (when max is not 0) at most
// `max`; otherwise *out is unchanged and the result is false.
bool ParseBoundedInt(const char* text, int32_t* out, int min, int max);

// "Yes" for any non-zero flag, "No" for 0.
const char* YesNo(int flag);
