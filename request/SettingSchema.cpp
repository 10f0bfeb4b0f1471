// The schema of settings: one row per parameter-file keyword and URL tag.
#include "request/SettingSchema.h"

#include <cstring>

#include "request/Keywords.h"

namespace {

// Largest value of the PRESET tag.
constexpr int32_t kMaxPreset = 999999999;
// Largest rotation a URL may ask for.
constexpr int32_t kMaxRotation = 270;
// URL bounds of DMAX.
constexpr int32_t kUrlMinDigits = 2;
// With kUrlMinDigits, these are the DMAX bounds that ParseUrlNumber hands to ParseBoundedInt. That
// parser takes the absolute value first, so "DMAX=-5" is stored as 5. "DMAX=11" or "DMAX=1" is
// refused with the row's "Exceeded Max digit size" text.
constexpr int32_t kUrlMaxDigits = 10;

// These are the bounds of the text-valued rows: 0 up to kRequestTextMax. That is the same limit
// RequestInfo's text fields keep, and ParseURL's CopyPart already cuts every tag value to it.
constexpr SettingBounds kTextBounds = {0, kRequestTextMax};

}  // namespace

// Each row names only the members it sets; the others keep their defaults. GCC before 14
// warns about every member a designated initializer leaves out, which is the point here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

const SettingRow kSettingSchema[] = {
    // --- settings of the server (parameter file only), in the order of the dump ---
    {.code = kParamThread, .names = {"THREAD"}, .kind = SettingKind::kNumber, .places = kInFile,
     .file = {kMinThreadCount, kMaxThreadCount}, .defaultNumber = 6,
     .dump = {.label = "# of  thread", .as = ShownAs::kNumber, .when = Shown::kAlways},
     .report = {.label = "Number of Threads", .as = ShownAs::kNumber, .when = Shown::kAlways}},
    {.code = kParamMaxCounters, .names = {"MAXCNTRS", "MCNT"}, .kind = SettingKind::kNumber,
     .places = kInFile, .file = {kMinMaxCounters, kMaxMaxCounters}, .defaultNumber = 10,
     .dump = {.label = "Max Counters", .as = ShownAs::kNumber, .when = Shown::kAlways},
     .report = {.label = "Max Counters", .as = ShownAs::kNumber, .when = Shown::kAlways}},
    {.code = kParamMaxDigits, .names = {"MAXDIG"}, .kind = SettingKind::kNumber,
     .places = kInFile, .file = {kMinMaxDigitSets, kMaxMaxDigitSets}, .defaultNumber = 10,
     .dump = {.label = "Max Digits", .as = ShownAs::kNumber, .when = Shown::kAlways},
     .report = {.label = "Max Digits", .as = ShownAs::kNumber, .when = Shown::kAlways}},
    {.code = kParamPort, .names = {"PORT"}, .kind = SettingKind::kNumber, .places = kInFile,
     .defaultNumber = 81,
     .dump = {.label = "Socket port", .as = ShownAs::kNumber, .when = Shown::kAlways},
     .report = {.label = "Socket Port", .as = ShownAs::kNumber, .when = Shown::kAlways}},
    {.code = kParamBeep, .names = {"BEEP"}, .kind = SettingKind::kFlag, .places = kInFile,
     .defaultNumber = 0,
     .dump = {.label = "Beep", .as = ShownAs::kNumber, .when = Shown::kAlways},
     .report = {.label = "Beep on Request", .as = ShownAs::kNumber, .when = Shown::kAlways}},
    {.code = kParamFlush, .names = {"FLUSH"}, .kind = SettingKind::kNumber, .places = kInFile,
     .file = {.min = kMinFlushSeconds}, .defaultNumber = 15,
     .dump = {.label = "Sec to flush", .as = ShownAs::kNumber, .when = Shown::kAlways},
     .report = {.label = "Seconds To Flush", .as = ShownAs::kNumber, .when = Shown::kAlways}},
    {.code = kParamAllowNew, .names = {"ALLOWNEW", "ANEW"}, .kind = SettingKind::kFlag,
     .places = kInFile, .defaultNumber = 1,
     .dump = {.label = "Allow new", .as = ShownAs::kYesNo, .when = Shown::kAlways},
     .report = {.label = "Allow New Counters", .as = ShownAs::kYesNo, .when = Shown::kAlways}},
    {.code = kParamLogRequests, .names = {"LOGREQ"}, .kind = SettingKind::kFlag,
     .places = kInFile, .defaultNumber = 1,
     .dump = {.label = "Log requests", .as = ShownAs::kYesNo, .when = Shown::kAlways},
     .report = {.label = "Log Requests", .as = ShownAs::kYesNo, .when = Shown::kAlways}},
    {.code = kParamLogErrors, .names = {"LOGERR"}, .kind = SettingKind::kFlag,
     .places = kInFile, .defaultNumber = 1,
     .dump = {.label = "Log errors", .as = ShownAs::kYesNo, .when = Shown::kAlways},
     .report = {.label = "Log Errors", .as = ShownAs::kYesNo, .when = Shown::kAlways}},
    {.code = kParamNewCounterFile, .names = {"NEWCFILE", "NCFL"}, .kind = SettingKind::kFlag,
     .places = kInFile, .defaultNumber = 0,
     .dump = {.label = "Counter file", .as = ShownAs::kYesNo, .when = Shown::kAlways},
     .report = {.label = "Allow New Counter file", .as = ShownAs::kYesNo,
                .when = Shown::kAlways}},
    {.code = kParamOnTheFly, .names = {"ONTHEFLY", "OFLY"}, .kind = SettingKind::kFlag,
     .places = kInFile, .defaultNumber = 1,
     .dump = {.label = "On the fly", .as = ShownAs::kYesNo, .when = Shown::kAlways}},
    {.code = kParamScreen, .names = {"SCREEN"}, .kind = SettingKind::kFlag, .places = kInFile,
     .defaultNumber = 0,
     .dump = {.label = "Screen", .as = ShownAs::kYesNo, .when = Shown::kAlways}},
    {.code = kParamScreenTime, .names = {"SCRTIME"}, .kind = SettingKind::kNumber,
     .places = kInFile, .defaultNumber = 30,
     .dump = {.label = "Screen time", .as = ShownAs::kNumber, .when = Shown::kAlways}},
    // Shown only when set, so the dump and the report of a file without them stay as they are.
    {.code = kParamProxy, .names = {"PROXY"}, .kind = SettingKind::kProxies, .places = kInFile,
     .dump = {.label = "Proxies", .as = ShownAs::kBracketed, .when = Shown::kWhenSet},
     .report = {.label = "Trusted Proxies", .as = ShownAs::kText, .when = Shown::kWhenSet}},
    {.code = kParamNoCache, .names = {"NOCACHE"}, .kind = SettingKind::kFlag,
     .places = kInFile, .defaultNumber = 0,
     .dump = {.label = "No cache", .as = ShownAs::kYesNo, .when = Shown::kWhenSet},
     .report = {.label = "No-Cache Headers", .as = ShownAs::kYesNo, .when = Shown::kWhenSet}},
    {.code = kParamCounterFile, .names = {"CFILE"}, .kind = SettingKind::kWhole,
     .places = kInFile, .file = {0, kPathMax}, .defaultText = "tqcount",
     .dump = {.label = "Counter file", .as = ShownAs::kBracketed, .when = Shown::kAlways},
     .report = {.label = "Counter File Name", .as = ShownAs::kText, .when = Shown::kAlways}},
    {.code = kParamDigitPath, .names = {"DPATH"}, .kind = SettingKind::kWhole,
     .places = kInFile, .file = {0, kPathMax}, .defaultText = "dig",
     .dump = {.label = "Digit path", .as = ShownAs::kBracketed, .when = Shown::kAlways},
     .report = {.label = "Digit Path   ", .as = ShownAs::kText, .when = Shown::kAlways}},
    {.code = kParamLogin, .names = {"LOGIN"}, .kind = SettingKind::kWhole, .places = kInFile,
     .file = {0, kLoginNameMax}, .defaultText = "",
     .dump = {.label = "Login name", .as = ShownAs::kBracketed, .when = Shown::kAlways}},
    {.code = kParamPassword, .names = {"PASSWORD", "PASS"}, .kind = SettingKind::kSecret,
     .places = kInFile, .file = {0, kPasswordMax}, .defaultText = "",
     .dump = {.label = "Login passw", .as = ShownAs::kBracketed, .when = Shown::kAlways}},
    // Shown only with a shared store, so the dump of a site on the counter file stays as it is.
    {.code = kParamStore, .names = {"STORE"}, .kind = SettingKind::kStoreUrl, .places = kInFile,
     .defaultText = "",
     .dump = {.label = "Store", .as = ShownAs::kBracketed, .when = Shown::kWithSharedStore},
     .report = {.label = "Counter Store", .as = ShownAs::kText,
                .when = Shown::kWithSharedStore}},
    {.code = kParamStoreKey, .names = {"STOREKEY"}, .kind = SettingKind::kStoreKey,
     .places = kInFile, .defaultText = kDefaultStoreKey,
     .dump = {.label = "Store key", .as = ShownAs::kBracketed, .when = Shown::kWithSharedStore},
     .report = {.label = "Store Key", .as = ShownAs::kText, .when = Shown::kWithSharedStore}},
    {.code = kParamLogPath, .names = {"LPATH"}, .kind = SettingKind::kWhole, .places = kInFile,
     .file = {0, kPathMax}, .defaultText = "log"},
    {.code = kParamScreenRecords, .names = {"SRECORDS", "SREC"}, .kind = SettingKind::kNumber,
     .places = kInFile, .file = {kMinScreenRecords, kMaxScreenRecords}, .defaultNumber = 2000},

    // --- style fields (style sections and URLs), in the order of a style's dump ---
    {.code = kTagFrameColor, .names = {"FCOLOR", "FRGB"}, .kind = SettingKind::kColor,
     .places = kInStyle | kInUrl,
     .request = {.color = &RequestInfo::frameColor}, .urlRefusal = "Bad frame color: %s",
     .dump = {.label = "Frame color", .as = ShownAs::kColor, .when = Shown::kWhenSet},
     .report = {.label = "Frame<BR>Color", .as = ShownAs::kColor, .when = Shown::kAlways,
                .column = 7}},
    {.code = kTagTransparentColor, .names = {"TCOLOR", "TRGB"}, .kind = SettingKind::kColor,
     .places = kInStyle | kInUrl,
     .request = {.color = &RequestInfo::transparentColor},
     .urlRefusal = "Bad transparent color: %s",
     .dump = {.label = "Trans color", .as = ShownAs::kColor, .when = Shown::kWhenSet},
     .report = {.label = "Trans<BR>Color", .as = ShownAs::kColor, .when = Shown::kAlways,
                .column = 8}},
    {.code = kTagHitsColor, .names = {"HCOLOR", "HRGB"}, .kind = SettingKind::kColor,
     .places = kInStyle | kInUrl,
     .request = {.color = &RequestInfo::hitsColor}, .urlRefusal = "Bad hits color: %s",
     .dump = {.label = "Hits  color", .as = ShownAs::kColor, .when = Shown::kWhenSet},
     .report = {.label = "Hits<BR>Color", .as = ShownAs::kColor, .when = Shown::kAlways,
                .column = 9}},
    {.code = kTagFrameWidth, .names = {"FWIDTH", "FW"}, .kind = SettingKind::kNumber,
     .places = kInStyle | kInUrl, .file = {0, kStyleFrameWidthLimit},
     .url = {0, kStyleFrameWidthLimit}, .defaultNumber = 0,
     .note = "the same bounds; the file takes a negative width as 0, the URL as its absolute "
             "value, and the file cuts a wider one where the URL refuses it",
     .request = {.number = &RequestInfo::frameWidth}, .urlRefusal = "Bad frame width: %s",
     .dump = {.label = "Frame  width", .as = ShownAs::kNumber, .when = Shown::kAlways},
     .report = {.label = "Frame<BR>Width", .as = ShownAs::kNumber, .when = Shown::kAlways,
                .suffix = " pixels</th>\n", .column = 2}},
    {.code = kTagMaxDigits, .names = {"DMAX", "DM"}, .kind = SettingKind::kNumber,
     .places = kInStyle | kInUrl, .file = {0, kStyleMaxDigitsLimit},
     .url = {kUrlMinDigits, kUrlMaxDigits}, .defaultNumber = 6,
     .note = "the file cuts the count to 0..8, the URL refuses one outside 2..10; either is "
             "drawn with at most 9 digits (kMaxCountDigits, image/creatgif.h)",
     .request = {.number = &RequestInfo::maxDigits},
     .urlRefusal = "Exceeded Max digit size: %s",
     .dump = {.label = "Max # digits", .as = ShownAs::kNumber, .when = Shown::kAlways},
     .report = {.label = "Max #<BR>of Digits", .as = ShownAs::kNumber, .when = Shown::kAlways,
                .column = 3}},
    {.code = kTagDigit, .names = {"DIGIT", "DN"}, .kind = SettingKind::kName,
     .places = kInStyle | kInUrl, .file = kTextBounds, .url = kTextBounds,
     .defaultText = "DEFAULT",
     .note = "the URL upper-cases the name, the file keeps it as written (the digit file is "
             "found without regard to case either way)",
     .request = {.text = &RequestInfo::digitName},
     .dump = {.label = "Digit image", .as = ShownAs::kBracketed, .when = Shown::kAlways},
     .report = {.label = "Digit<BR>Image", .as = ShownAs::kText, .when = Shown::kAlways,
                .suffix = ".gif</th></tr>\n", .column = 10}},
    {.code = kTagRotate, .names = {"ROTATE", "ROT"}, .kind = SettingKind::kRotation,
     .places = kInStyle | kInUrl, .url = {0, kMaxRotation}, .defaultNumber = 0,
     .note = "the file keeps any number (a style that is not turned by 0, 90, 180 or 270 "
             "degrees answers each request with a message), the URL refuses it",
     .request = {.number = &RequestInfo::rotate},
     .urlRefusal = "Rotate must be 90,180,270; Not %s",
     .dump = {.label = "Rotate", .as = ShownAs::kBracketed, .when = Shown::kAlways},
     .report = {.label = "Rotate", .as = ShownAs::kNumber, .when = Shown::kAlways,
                .suffix = " Degrees</th>\n", .column = 4}},
    {.code = kTagMode, .names = {"MODE"}, .kind = SettingKind::kMode,
     .places = kInStyle | kInUrl, .defaultNumber = 0,
     .note = "the file takes an unknown or empty mode as COUNTER, the URL refuses it",
     .request = {.byte = &RequestInfo::mode}, .urlRefusal = "Bad mode command: %s",
     .dump = {.label = "Mode", .as = ShownAs::kBracketed, .when = Shown::kAlways},
     .report = {.label = "Mode", .as = ShownAs::kModeName, .when = Shown::kAlways,
                .column = 1}},
    {.code = kTagTransparent, .names = {"TRANSPARENT", "TRAN"}, .kind = SettingKind::kFlag,
     .places = kInStyle | kInUrl, .defaultNumber = kFlagNotGiven,
     .request = {.byte = &RequestInfo::allowTransparent},
     .urlRefusal = "Bad Allow Transparent flag: %s",
     .dump = {.label = "Allow Trans", .as = ShownAs::kBracketed, .when = Shown::kAlways},
     .report = {.label = "Allow<BR>Trans", .as = ShownAs::kYesNo, .when = Shown::kAlways,
                .column = 5}},
    {.code = kTagNegate, .names = {"NEGATE", "NEG"}, .kind = SettingKind::kFlag,
     .places = kInStyle | kInUrl, .defaultNumber = 0,
     .request = {.byte = &RequestInfo::negate}, .urlRefusal = "Bad Negate flag: %s",
     .dump = {.label = "Negate Image", .as = ShownAs::kBracketed, .when = Shown::kAlways},
     .report = {.label = "Negate", .as = ShownAs::kYesNo, .when = Shown::kAlways,
                .column = 6}},
    {.code = kTagFormat, .names = {"FORMAT", "FMT"}, .kind = SettingKind::kText,
     .places = kInStyle | kInUrl, .file = kTextBounds, .url = kTextBounds, .defaultText = "",
     .request = {.text = &RequestInfo::format},
     .dump = {.label = "Format", .as = ShownAs::kBracketed, .when = Shown::kWhenSet},
     .report = {.label = "Format<BR>String", .as = ShownAs::kText, .when = Shown::kAlways,
                .suffix = "</th></tr>\n", .column = 11}},
    {.code = kTagHitFormat, .names = {"HITFORMAT", "HFMT"}, .kind = SettingKind::kText,
     .places = kInStyle | kInUrl, .file = kTextBounds, .url = kTextBounds, .defaultText = "",
     .request = {.text = &RequestInfo::hitFormat},
     .dump = {.label = "Hit Format", .as = ShownAs::kBracketed, .when = Shown::kWhenSet},
     .report = {.label = "Hits<BR>String", .as = ShownAs::kText, .when = Shown::kAlways,
                .suffix = "</th></tr>\n", .column = 12}},
    {.code = kTagDontDisplay, .names = {"NODISPLAY", "DONT"}, .kind = SettingKind::kFlag,
     .places = kInStyle | kInUrl, .defaultNumber = 0,
     .request = {.byte = &RequestInfo::dontDisplay},
     .urlRefusal = "Bad Don't Display flag: %s"},

    // --- URL only: the counter and what to do with it, the configured style to start from ---
    {.code = kTagCounter, .names = {"COUNTER", "CNT"}, .kind = SettingKind::kName,
     .places = kInUrl, .url = kTextBounds, .request = {.text = &RequestInfo::counterName}},
    {.code = kTagIncrement, .names = {"INCREMENT", "INCR"}, .kind = SettingKind::kFlag,
     .places = kInUrl, .request = {.byte = &RequestInfo::incrementType},
     .urlRefusal = "Bad Incr value: %s"},
    {.code = kTagPreset, .names = {"PRESET", "PRE"}, .kind = SettingKind::kPreset,
     .places = kInUrl, .url = {0, kMaxPreset}, .request = {.number = &RequestInfo::presetValue},
     .urlRefusal = "Preset out of range: %s"},
    {.code = kTagStyle, .names = {"STYLE", "STY"}, .kind = SettingKind::kStyleName,
     .places = kInUrl, .url = kTextBounds, .request = {.text = &RequestInfo::styleName},
     .urlRefusal = "Style [%s] does not exist"},

    {},
};

#pragma GCC diagnostic pop

// Scans the schema in order and returns the first row that is allowed in one of `places` and
// carries `name` among its names. Returns null when there is none. The compare is exact and
// case-sensitive, so callers must upper-case the name first, as ParseURL does. For example, "fw"
// finds nothing, while "FW" finds the frame-width row through its second name.
const SettingRow* FindSettingRow(const char* name, uint8_t places) {
  // The loop stops at the empty row {} that ends kSettingSchema, whose code is 0. Every keyword,
  // tag and mode code starts at 1, so a real row with code 0 would end the scan early and hide
  // every row after it.
  for (const SettingRow* row = kSettingSchema; row->code != 0; ++row) {
    // `places` is a bit mask, and a row is skipped only when it shares no bit with it. With
    // kInUrl, the parameter-file-only rows such as THREAD or PORT are passed over. A kInStyle |
    // kInUrl row such as FCOLOR is found by either caller.
    if ((row->places & places) == 0) continue;
    // A row that lists fewer names than the array holds leaves the remaining entries
    // value-initialised to null, so those entries are skipped rather than compared.
    for (const char* known : row->names) {
      // The first match wins. If two rows allowed in the same places shared a name, the later row
      // could never be found.
      if (known != nullptr && std::strcmp(known, name) == 0) return row;
    }
  }
  // No row with this name is allowed in these places. ParseURL turns this null into its "Bad URL
  // tag" rejection.
  return nullptr;
}

// Turns a numeric setting into the text that the dump and the report show, as the row's ShownAs
// asks. Only kYesNo and kModeName are treated specially; every other ShownAs, kBracketed and
// kColor included, falls through to the plain decimal text. For example, -1 becomes "-1" and 270
// becomes "270".
std::string ShownNumber(int32_t value, ShownAs as) {
  switch (as) {
    // YesNo gives "Yes" for any non-zero value, not only for 1, and "No" only for 0. Its result is
    // copied into the returned string.
    case ShownAs::kYesNo: return YesNo(value);
    // ModeName gives the first keyword of the mode's code. It gives "COUNTER" for 0, for 47 and
    // above, and for any code it does not know. So the mode 0 that ResetRequestInfo starts from,
    // and the MODE row's defaultNumber of 0, both read as COUNTER.
    case ShownAs::kModeName: return ModeName(value);
    // std::to_string writes the signed decimal value with no padding or grouping, so 999999999
    // (kMaxPreset) becomes "999999999".
    default: return std::to_string(value);
  }
}

// Takes the text by value and returns it unchanged unless the row asks for brackets. This lets
// callers pass a temporary or a field without keeping it alive.
std::string ShownText(std::string text, ShownAs as) {
  // kText, kColor and every other non-bracketed ShownAs give the text as it is, including an empty
  // one.
  if (as != ShownAs::kBracketed) return text;
  // This wraps the text without escaping it, so "tqcount" becomes "[tqcount]" and an empty text
  // becomes "[]". A bracket inside the value is shown as it stands.
  return "[" + text + "]";
}
