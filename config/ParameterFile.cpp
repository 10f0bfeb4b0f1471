// ServerInfo: reading the parameter file (KEYWORD=value lines, [name] style sections and
// "#" comments) into the settings and the style slots.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CopyText.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "config/ServerInfo.h"
#include "request/Colors.h"
#include "request/Keywords.h"

namespace {

// Smallest values that the counts and periods of the parameter file are raised to.
constexpr int32_t kMinThreadCount = 1;
constexpr int32_t kMinMaxCounters = 1;
constexpr int32_t kMinMaxDigitSets = 1;
constexpr int32_t kMinScreenRecords = 0;
constexpr int32_t kMinFlushSeconds = 0;

bool IsTrailingJunk(char c) {
  return c == ' ' || c == '\t' || c == ']' || c == '\r' || c == '\n';
}

// Removes leading blanks and tabs and everything from the first "#" on; then, when at least
// two characters are left, removes trailing blanks, tabs, "]", CR and LF (possibly all of
// them). A single character left is kept as it is. Returns the start of what is left.
char* TrimPiece(char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  char* comment = strchr(text, '#');
  if (comment != nullptr) *comment = '\0';
  size_t length = strlen(text);
  if (length >= 2) {
    while (length > 0 && IsTrailingJunk(text[length - 1])) text[--length] = '\0';
  }
  return text;
}

// The leading decimal number of a value (optional sign, digits up to the first other
// character); 0 when the value does not start with one. Values beyond the 32-bit range
// are held at its ends.
int32_t LeadingInt(const char* value) {
  const char* p = value;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return 0;
  long long number = strtoll(value, nullptr, 10);
  if (number > INT32_MAX) return INT32_MAX;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(number);
}

void AtLeast(int32_t* field, int32_t minimum) {
  if (*field < minimum) *field = minimum;
}

void AtMost(int32_t* field, int32_t maximum) {
  if (*field > maximum) *field = maximum;
}

// A colour value; an invalid one leaves the colour not set.
void SetColor(ColorSpec* color, const char* value) {
  if (!ParseColor(value, color)) color->isSet = 0;
}

// A mode name; an unknown or empty name gives COUNTER.
uint8_t ModeOf(const char* value) {
  char name[kStyleTextMax + 1];
  CopyText(name, value);
  int code = ParseMode(name);
  return static_cast<uint8_t>(code != 0 ? code : kModeCounter);
}

}  // namespace

bool ServerInfo::LoadParameterFile(const char* path) {
  CopyText(parameterFile, path);
  FILE* file = OpenRegularFile(path, "r");
  if (file == nullptr) return false;
  SetDefaults();
  SkipByteOrderMark(file);
  ReadParameterLines(file);
  fclose(file);
  styleCount = namedSections + 1;
  ClampSettings();
  return true;
}

// Reads pieces of at most kParameterLineMax characters until the end of the file or a
// line that ends the reading (one that is neither blank, a section header nor a keyword
// line); such a line gets one warning on stderr with its line number, since the settings
// after it keep their defaults.
void ServerInfo::ReadParameterLines(FILE* file) {
  char piece[kParameterLineMax + 1];
  int lineNumber = 0;  // of the piece read last
  bool lineEnded = true;
  while (fgets(piece, sizeof piece, file) != nullptr) {
    if (lineEnded) ++lineNumber;
    lineEnded = strchr(piece, '\n') != nullptr;
    char* line = TrimPiece(piece);
    if (line[0] == '\0' || strcmp(line, "\n") == 0) continue;
    if (line[0] == '[') {
      UpperCaseInPlace(line);
      SelectSection(line + 1);
      continue;
    }
    if (strchr(line, '=') == nullptr) {
      fprintf(stderr, "Warning: parameter file %s, line %d has no \"=\": the lines from there "
              "on are not read\n", parameterFile, lineNumber);
      return;
    }
    HandleLine(line);
  }
}

// A keyword line: the keyword before the first "=" (upper case), the value after it.
void ServerInfo::HandleLine(char* line) {
  char* equals = strchr(line, '=');
  *equals = '\0';
  char* keyword = TrimPiece(line);
  UpperCaseInPlace(keyword);
  const char* value = TrimPiece(equals + 1);

  int code = ParameterCode(keyword);
  if (code != 0) {
    ApplyParameter(code, value);
    return;
  }
  code = UrlTagCode(keyword);
  if (code != 0 && currentStyle >= 0) ApplyStyleKeyword(&styles[currentStyle], code, value);
}

void ServerInfo::SelectSection(const char* name) {
  if (strcmp(name, kDefaultStyleName) == 0) {
    currentStyle = 0;
    return;
  }
  if (namedSections == 0) CopyDefaultToNamedSlots();
  // With every slot taken, further sections keep reusing the last one.
  if (namedSections < kMaxStyles - 1) ++namedSections;
  currentStyle = namedSections;
  CopyText(styles[currentStyle].styleName, name);
}

// Named styles start from the DEFAULT values read so far, except negate and dontDisplay.
void ServerInfo::CopyDefaultToNamedSlots() {
  const GIFStyle& base = styles[0];
  for (int i = 1; i < kMaxStyles; ++i) {
    GIFStyle& style = styles[i];
    style.mode = base.mode;
    style.rotate = base.rotate;
    style.allowTransparent = base.allowTransparent;
    style.frameWidth = base.frameWidth;
    style.frameColor = base.frameColor;
    style.transparentColor = base.transparentColor;
    style.hitsColor = base.hitsColor;
    style.maxDigits = base.maxDigits;
    CopyText(style.digitName, base.digitName);
    CopyText(style.format, base.format);
    CopyText(style.hitFormat, base.hitFormat);
  }
}

void ServerInfo::ApplyParameter(int code, const char* value) {
  switch (code) {
    case kParamThread: threadCount = LeadingInt(value); break;
    case kParamPort: port = LeadingInt(value); break;
    case kParamMaxCounters: maxCounters = LeadingInt(value); break;
    case kParamMaxDigits: maxDigitSets = LeadingInt(value); break;
    case kParamBeep: ParseFlag(value, &beep); break;
    case kParamLogRequests: ParseFlag(value, &logRequests); break;
    case kParamLogErrors: ParseFlag(value, &logErrors); break;
    case kParamNewCounterFile: ParseFlag(value, &newCounterFile); break;
    case kParamFlush: flushSeconds = LeadingInt(value); break;
    case kParamAllowNew: ParseFlag(value, &allowNewCounters); break;
    case kParamCounterFile: CopySetting(counterFile, kCounterFileMax, "CFILE", value); break;
    case kParamLogin: CopySetting(loginName, kLoginNameMax, "LOGIN", value); break;
    case kParamPassword: CopySetting(password, kPasswordMax, "PASSWORD", value); break;
    case kParamDigitPath: CopySetting(digitPath, kDigitPathMax, "DPATH", value); break;
    case kParamLogPath: CopySetting(logPath, kLogPathMax, "LPATH", value); break;
    case kParamOnTheFly: ParseFlag(value, &urlParameters); break;
    case kParamScreen: ParseFlag(value, &screenVisits); break;
    case kParamScreenTime: screenMinutes = LeadingInt(value); break;
    case kParamScreenRecords: screenRecords = LeadingInt(value); break;
    case kParamProxy: AddProxyRanges(value, &proxies); break;
    case kParamNoCache: ParseFlag(value, &noCache); break;
    case kParamStore: storeUrl = value; break;
    case kParamStoreKey: storeKey = value[0] != '\0' ? value : kDefaultStoreKey; break;
    default: break;
  }
}

// A path or credential is used whole or not at all: a cut one would name another file or
// let a prefix of the password in. A value longer than max is recorded as the settings
// error (the first one counts) and the field keeps its default.
void ServerInfo::CopySetting(char* field, size_t max, const char* keyword, const char* value) {
  if (strlen(value) <= max) {
    CopyText(field, value, max);
    return;
  }
  if (!settingsError_.empty()) return;
  settingsError_ = std::string(keyword) + " in parameter file " + parameterFile + " is " +
                   std::to_string(strlen(value)) + " characters long; the longest allowed is " +
                   std::to_string(max);
}

// Style keywords; the URL-only tags (counter, increment, preset, style) are ignored here.
void ServerInfo::ApplyStyleKeyword(GIFStyle* style, int code, const char* value) {
  switch (code) {
    case kTagMaxDigits:
      style->maxDigits = LeadingInt(value);
      AtMost(&style->maxDigits, kStyleMaxDigitsLimit);
      break;
    case kTagDigit: CopyText(style->digitName, value); break;
    case kTagDontDisplay: ParseFlag(value, &style->dontDisplay); break;
    case kTagFormat: CopyText(style->format, value); break;
    case kTagFrameColor: SetColor(&style->frameColor, value); break;
    case kTagFrameWidth:
      style->frameWidth = LeadingInt(value);
      AtMost(&style->frameWidth, kStyleFrameWidthLimit);
      break;
    case kTagHitFormat: CopyText(style->hitFormat, value); break;
    case kTagHitsColor: SetColor(&style->hitsColor, value); break;
    case kTagMode: style->mode = ModeOf(value); break;
    case kTagNegate: ParseFlag(value, &style->negate); break;
    case kTagRotate: style->rotate = LeadingInt(value); break;
    case kTagTransparent: ParseFlag(value, &style->allowTransparent); break;
    case kTagTransparentColor: SetColor(&style->transparentColor, value); break;
    default: break;
  }
}

// Counts and sizes that make no sense are raised to the smallest usable value and counts
// that the machine could not hold lowered to the largest, so that the dump and every user
// of the settings see the values in force.
void ServerInfo::ClampSettings() {
  AtLeast(&threadCount, kMinThreadCount);
  AtMost(&threadCount, kMaxThreadCount);
  AtLeast(&maxCounters, kMinMaxCounters);
  AtMost(&maxCounters, kMaxMaxCounters);
  AtLeast(&maxDigitSets, kMinMaxDigitSets);
  AtMost(&maxDigitSets, kMaxMaxDigitSets);
  AtLeast(&screenRecords, kMinScreenRecords);
  AtMost(&screenRecords, kMaxScreenRecords);
  AtLeast(&flushSeconds, kMinFlushSeconds);
  for (GIFStyle& style : styles) {
    AtLeast(&style.frameWidth, 0);
    AtLeast(&style.maxDigits, 0);
  }
}
