// ParameterFile: the reader of the parameter file. Each keyword line is looked up in the
// schema of settings and its value taken as the row's kind says into the field that the
// config field tables (Settings.cpp, StyleTable.cpp) name for the row.
#include "config/ParameterFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/CopyText.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "request/Colors.h"
#include "request/Keywords.h"

namespace {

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

// A number of the file brought within the row's file bounds: counts and sizes that make no
// sense are raised to the smallest usable value and counts that the machine could not hold
// lowered to the largest, so that the dump and every user see the values in force.
int32_t FileNumber(const SettingRow& row, const char* value) {
  const int32_t number = LeadingInt(value);
  if (number < row.file.min) return row.file.min;
  if (number > row.file.max) return row.file.max;
  return number;
}

// A mode name; an unknown or empty name gives COUNTER.
uint8_t ModeOf(const char* value) {
  char name[kStyleTextMax + 1];
  CopyText(name, value);
  int code = ParseMode(name);
  return static_cast<uint8_t>(code != 0 ? code : kModeCounter);
}

// The state of one reading: the settings, the style slots and the section being read.
class Reader {
 public:
  explicit Reader(const char* path) : path_(path) {
    settings_.parameterFilePath = path;
    const GIFStyle unnamed = DefaultStyle();
    for (GIFStyle& slot : slots_) slot = unnamed;
    CopyText(slots_[0].styleName, kDefaultStyleName);
  }

  void ReadLines(FILE* file);
  // Hands over what was read.
  Status Finish(Configuration* out);

 private:
  void HandleLine(char* line);
  void SelectSection(const char* name);
  void CopyDefaultToNamedSlots();
  void ApplySetting(const SettingRow& row, const char* value);
  void ApplyStyleValue(const SettingRow& row, const char* value, GIFStyle* style);
  void KeepWhole(const SettingRow& row, const char* value, std::string* field);

  const char* path_;
  Settings settings_;
  GIFStyle slots_[kMaxStyles];
  int namedSections_ = 0;
  int currentStyle_ = -1;  // slot set by style keywords; -1 before the first section
  std::string error_;      // the first value that cannot be kept whole
};

// Reads pieces of at most kParameterLineMax characters until the end of the file or a
// line that ends the reading (one that is neither blank, a section header nor a keyword
// line); such a line gets one warning on stderr with its line number, since the settings
// after it keep their defaults.
void Reader::ReadLines(FILE* file) {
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
              "on are not read\n", path_, lineNumber);
      return;
    }
    HandleLine(line);
  }
}

// A keyword line: the keyword before the first "=" (upper case), the value after it. A
// setting of the server counts in any section; a style keyword only inside one. Unknown
// keywords and the URL-only tags are ignored.
void Reader::HandleLine(char* line) {
  char* equals = strchr(line, '=');
  *equals = '\0';
  char* keyword = TrimPiece(line);
  UpperCaseInPlace(keyword);
  const char* value = TrimPiece(equals + 1);

  const SettingRow* row = FindSettingRow(keyword, kInFile | kInStyle);
  if (row == nullptr) return;
  if ((row->places & kInFile) != 0) {
    ApplySetting(*row, value);
  } else if (currentStyle_ >= 0) {
    ApplyStyleValue(*row, value, &slots_[currentStyle_]);
  }
}

void Reader::SelectSection(const char* name) {
  if (strcmp(name, kDefaultStyleName) == 0) {
    currentStyle_ = 0;
    return;
  }
  if (namedSections_ == 0) CopyDefaultToNamedSlots();
  // With every slot taken, further sections keep reusing the last one.
  if (namedSections_ < kMaxStyles - 1) ++namedSections_;
  currentStyle_ = namedSections_;
  CopyText(slots_[currentStyle_].styleName, name);
}

// Named styles start from the DEFAULT values read so far, except negate and dontDisplay.
void Reader::CopyDefaultToNamedSlots() {
  for (int i = 1; i < kMaxStyles; ++i) {
    GIFStyle& style = slots_[i];
    const uint8_t negate = style.negate;
    const uint8_t dontDisplay = style.dontDisplay;
    style = slots_[0];
    style.negate = negate;
    style.dontDisplay = dontDisplay;
    style.styleName[0] = '\0';
  }
}

void Reader::ApplySetting(const SettingRow& row, const char* value) {
  const SettingField* field = SettingFieldOf(row.code);
  if (field == nullptr) return;
  switch (row.kind) {
    case SettingKind::kFlag:
      ParseFlag(value, &(settings_.*field->flag));
      break;
    case SettingKind::kNumber:
      settings_.*field->number = FileNumber(row, value);
      break;
    case SettingKind::kWhole:
    case SettingKind::kSecret:
      KeepWhole(row, value, &(settings_.*field->text));
      break;
    case SettingKind::kProxies:
      AddProxyRanges(value, &(settings_.*field->ranges));
      break;
    case SettingKind::kStoreUrl:
      settings_.*field->text = value;
      break;
    case SettingKind::kStoreKey:
      settings_.*field->text = value[0] != '\0' ? value : row.defaultText;
      break;
    default:
      break;
  }
}

// A path or credential is used whole or not at all: a cut one would name another file or
// let a prefix of the password in. A value longer than the row's bound is recorded as the
// error (the first one counts) and the field keeps its default.
void Reader::KeepWhole(const SettingRow& row, const char* value, std::string* field) {
  const size_t length = strlen(value);
  if (length <= static_cast<size_t>(row.file.max)) {
    *field = value;
    return;
  }
  if (!error_.empty()) return;
  error_ = std::string(row.names[0]) + " in parameter file " + path_ + " is " +
           std::to_string(length) + " characters long; the longest allowed is " +
           std::to_string(row.file.max);
}

void Reader::ApplyStyleValue(const SettingRow& row, const char* value, GIFStyle* style) {
  const StyleField* field = StyleFieldOf(row.code);
  if (field == nullptr) return;
  switch (row.kind) {
    case SettingKind::kFlag:
      ParseFlag(value, &(style->*field->byte));
      break;
    case SettingKind::kNumber:
    case SettingKind::kRotation:
      style->*field->number = FileNumber(row, value);
      break;
    case SettingKind::kText:
    case SettingKind::kName:
      CopyText(style->*field->text, value);
      break;
    case SettingKind::kColor:
      if (!ParseColor(value, &(style->*field->color))) (style->*field->color).isSet = 0;
      break;
    case SettingKind::kMode:
      style->*field->byte = ModeOf(value);
      break;
    default:
      break;
  }
}

Status Reader::Finish(Configuration* out) {
  const int styleCount = namedSections_ + 1;
  out->settings = std::make_unique<const Settings>(std::move(settings_));
  out->styles = std::make_unique<const StyleTable>(
      std::vector<GIFStyle>(slots_, slots_ + styleCount));
  return error_.empty() ? Status::OK() : Status::Error(error_);
}

}  // namespace

Status ReadParameterFile(const char* path, Configuration* out) {
  FILE* file = OpenRegularFile(path, "r");
  if (file == nullptr) return Status::Error(std::string("Cannot open parameter file ") + path);
  Reader reader(path);
  SkipByteOrderMark(file);
  reader.ReadLines(file);
  fclose(file);
  return reader.Finish(out);
}
