// SettingSchema: the one table of settings. Every parameter-file keyword and every URL tag
// has one row: its names, the kind of its value, where it may appear, its bounds, its
// default, where a URL value lands and how the settings dump and the parameter report show
// it. The URL parser (ParseURL), the parameter-file reader (config/ParameterFile.cpp) with
// its clamps, the settings dump (config/SettingsDump.cpp) and the parameter report
// (image/Reports.cpp) all walk it, so a new setting is one row here plus its use.
//
// The table lives in request/ because the URL parser reads it and request/ is below config/.
// A row says where a URL value lands (a RequestInfo field, known here) but not where a
// parameter-file value lands: the Settings record and the styles belong to config/, whose
// field tables (config/Settings.cpp, config/StyleTable.cpp) name the field of each row's code.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "common/Color.h"
#include "request/RequestInfo.h"

// Longest values of the text settings: paths up to the system's limit, LOGIN and PASSWORD
// up to 255 characters. A longer value in the parameter file stops the start-up.
constexpr int kPathMax = PATH_MAX - 1;
constexpr int kLoginNameMax = 255;
constexpr int kPasswordMax = 255;

// Bounds of the counts of the parameter file: values beyond them are brought to them.
constexpr int32_t kMinThreadCount = 1;
constexpr int32_t kMaxThreadCount = 1024;
constexpr int32_t kMinMaxCounters = 1;
constexpr int32_t kMaxMaxCounters = 1000000;
constexpr int32_t kMinMaxDigitSets = 1;
constexpr int32_t kMaxMaxDigitSets = 10000;
constexpr int32_t kMinScreenRecords = 0;
constexpr int32_t kMaxScreenRecords = 1000000;
constexpr int32_t kMinFlushSeconds = 0;
// Largest digit count and frame width that a style section keeps (larger values are cut).
constexpr int32_t kStyleMaxDigitsLimit = 8;
constexpr int32_t kStyleFrameWidthLimit = 50;
// Prefix of the keys of a shared store when STOREKEY is not set (or set empty).
constexpr const char kDefaultStoreKey[] = "tallix";

// Where a keyword may appear (bits of SettingRow::places).
enum SettingPlace : uint8_t {
  kInFile = 1,   // a line of the parameter file: a setting of the server, in any section
  kInStyle = 2,  // a line of a style section ([NAME]) of the parameter file
  kInUrl = 4,    // a TAG=value of a request's URL
};

// What a value is and how each reader takes it. "File" is the parameter file, which never
// refuses a value (a bad one is ignored or brought within bounds); "URL" is a request, which
// refuses a bad value with the row's urlRefusal text.
enum class SettingKind : uint8_t {
  kFlag,       // one character 1/T/Y or 0/F/N. File: anything else leaves the value
  kNumber,     // decimal. File: the leading number (0 without one) brought within
               // file.min..file.max. URL: blanks skipped, the absolute value, refused
               // outside url.min..url.max
  kRotation,   // as kNumber; the URL also refuses what is not a multiple of 90
  kWhole,      // a path or a credential, used whole: one longer than file.max characters
               // stops the start-up (a cut one would name another file or let a prefix of
               // the password in)
  kSecret,     // as kWhole; shown masked
  kText,       // text cut to kRequestTextMax characters
  kName,       // as kText; the URL upper-cases it
  kStyleName,  // URL: upper-cased, refused unless a configured style has the name
  kColor,      // "r;g;b", "rrggbb" or a colour name. File: a bad one leaves it not set
  kMode,       // a mode name. File: an unknown or empty one is COUNTER
  kPreset,     // URL: as kNumber, and the counter is preset instead of counted
  kProxies,    // addresses and ranges; every line adds its own
  kStoreUrl,   // text as written; shown with its password masked
  kStoreKey,   // text as written; an empty one stands for the default
};

// Smallest and largest value of a number, or the longest text.
struct SettingBounds {
  int32_t min = INT32_MIN;
  int32_t max = INT32_MAX;
};

// The RequestInfo field that a URL value lands in: one of the four is set.
struct RequestField {
  uint8_t RequestInfo::*byte = nullptr;
  int32_t RequestInfo::*number = nullptr;
  char (RequestInfo::*text)[kRequestTextMax + 1] = nullptr;
  ColorSpec RequestInfo::*color = nullptr;
};

// When an output shows a value.
enum class Shown : uint8_t {
  kNever,
  kAlways,
  kWhenSet,          // only when it is not zero, empty or "not set"
  kWithSharedStore,  // only when STORE names a shared store
};

// How an output shows a value.
enum class ShownAs : uint8_t {
  kNumber,     // decimal
  kYesNo,      // "Yes" or "No"
  kText,       // the text (escaped in the report)
  kBracketed,  // the number or the text in "[" "]"
  kModeName,   // the first keyword of the mode
  kColor,      // the dump's colour line, the report's colour cell
};

// One output of a value. The settings dump prints "label = value" with the label padded to
// 12 characters. The parameter report shows a setting as a row of its label and value, and
// a style field as column `column` of the style table (1 is the one after the style's
// name) with the heading `label` and a cell of "<td>", the value and `suffix`.
struct SettingOutput {
  const char* label = nullptr;
  ShownAs as = ShownAs::kNumber;
  Shown when = Shown::kNever;
  const char* suffix = nullptr;
  int column = 0;
};

// The schema's row of one keyword.
struct SettingRow {
  int code = 0;                       // kTag... or kParam... of request/Keywords.h
  const char* names[2] = {};          // upper case, the long form first; null when unused
  SettingKind kind = SettingKind::kText;
  uint8_t places = 0;                 // SettingPlace bits
  SettingBounds file;                 // the parameter file's bounds (see SettingKind)
  SettingBounds url;                  // the URL's bounds (see SettingKind)
  int32_t defaultNumber = 0;          // of a flag, number or mode
  const char* defaultText = nullptr;  // of a text
  const char* note = nullptr;         // how and why the file and the URL differ, if they do
  RequestField request;               // where a URL value lands
  const char* urlRefusal = nullptr;   // printf format of the URL's refusal ("%s": the value)
  SettingOutput dump;                 // the settings dump (config/SettingsDump.cpp)
  SettingOutput report;               // the parameter report (image/Reports.cpp)
};

// The rows: the settings in the order of the dump, then the style fields in the order of a
// style's dump, then the URL-only tags. Ends at the first row whose code is 0.
extern const SettingRow kSettingSchema[];

// The row of `name` (upper case) among the rows that may appear in one of `places`; null
// when there is none.
const SettingRow* FindSettingRow(const char* name, uint8_t places);

// The text an output shows for a number or a flag: "Yes"/"No", the mode's name, or decimal.
std::string ShownNumber(int32_t value, ShownAs as);
// `text` as an output shows it: in "[" "]" when `as` is kBracketed.
std::string ShownText(std::string text, ShownAs as);
