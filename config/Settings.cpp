// Settings: the field of each setting row, the defaults and the texts the outputs show.
#include "config/Settings.h"

#include <strings.h>

#include <string>
#include <utility>

#include "request/Keywords.h"

namespace {

// The field of every row that may appear outside a style section.
const SettingField kSettingFields[] = {
    {.code = kParamThread, .number = &Settings::threadCount},
    {.code = kParamMaxCounters, .number = &Settings::maxCounters},
    {.code = kParamMaxDigits, .number = &Settings::maxDigitSets},
    {.code = kParamPort, .number = &Settings::port},
    {.code = kParamBeep, .flag = &Settings::beep},
    {.code = kParamFlush, .number = &Settings::flushSeconds},
    {.code = kParamAllowNew, .flag = &Settings::allowNewCounters},
    {.code = kParamLogRequests, .flag = &Settings::logRequests},
    {.code = kParamLogErrors, .flag = &Settings::logErrors},
    {.code = kParamNewCounterFile, .flag = &Settings::newCounterFile},
    {.code = kParamOnTheFly, .flag = &Settings::urlParameters},
    {.code = kParamScreen, .flag = &Settings::screenVisits},
    {.code = kParamScreenTime, .number = &Settings::screenMinutes},
    {.code = kParamProxy, .ranges = &Settings::proxies},
    {.code = kParamNoCache, .flag = &Settings::noCache},
    {.code = kParamCounterFile, .text = &Settings::counterFilePath},
    {.code = kParamDigitPath, .text = &Settings::digitPath},
    {.code = kParamLogin, .text = &Settings::loginName},
    {.code = kParamPassword, .text = &Settings::password},
    {.code = kParamStore, .text = &Settings::storeUrl},
    {.code = kParamStoreKey, .text = &Settings::storeKey},
    {.code = kParamLogPath, .text = &Settings::logPath},
    {.code = kParamScreenRecords, .number = &Settings::screenRecords},
};

// The text of a text setting, with what must not be shown masked.
std::string TextOf(const Settings& settings, const SettingRow& row, const std::string& text) {
  // A secret row shows the fixed mask whenever a value is set, so the dump never reveals the
  // password's length; an empty password stays empty, so an unset password is not mistaken for a
  // set one.
  if (row.kind == SettingKind::kSecret) return text.empty() ? "" : kPasswordMask;
  // The STORE row ignores the field text passed in and shows MaskedStoreUrl, so the store's
  // password never reaches the dump or the report.
  if (row.kind == SettingKind::kStoreUrl) return settings.MaskedStoreUrl();
  return text;
}

}  // namespace

// Walks the schema up to the row whose code is 0, which ends it; rows with no Settings field are
// skipped, such as style rows. A flag takes the low byte of the row's defaultNumber. The proxies
// and parameterFilePath are never touched here, so they start empty.
Settings::Settings() {
  for (const SettingRow* row = kSettingSchema; row->code != 0; ++row) {
    const SettingField* field = SettingFieldOf(row->code);
    if (field == nullptr) continue;
    if (field->number != nullptr) this->*field->number = row->defaultNumber;
    if (field->flag != nullptr) this->*field->flag = static_cast<uint8_t>(row->defaultNumber);
    if (field->text != nullptr) this->*field->text = row->defaultText;
  }
}

// STORE set to the word "file" in any letter case, or left empty, means no shared store; any other
// text counts as one.
bool Settings::UsesSharedStore() const {
  return !storeUrl.empty() && strcasecmp(storeUrl.c_str(), "file") != 0;
}

// The password of "scheme://:PASSWORD@host..." ends at the last "@" (as the store reads it).
std::string Settings::MaskedStoreUrl() const {
  const size_t start = storeUrl.find("://");
  const size_t at = storeUrl.rfind('@');
  if (start == std::string::npos || at == std::string::npos || at < start) return storeUrl;
  size_t secret = start + 3;
  if (storeUrl[secret] == ':') ++secret;
  return storeUrl.substr(0, secret) + kPasswordMask + storeUrl.substr(at);
}

// Linear scan of the table; the first entry with the code wins.
const SettingField* SettingFieldOf(int code) {
  for (const SettingField& field : kSettingFields) {
    if (field.code == code) return &field;
  }
  return nullptr;
}

// Since a field sets only one member, only one of the branches below assigns text. A number and a
// flag both go through ShownNumber, so `as` decides whether a flag reads as a number or
// "Yes"/"No". A row with no Settings field returns empty without passing through ShownText.
std::string SettingText(const Settings& settings, const SettingRow& row, ShownAs as) {
  const SettingField* field = SettingFieldOf(row.code);
  if (field == nullptr) return std::string();
  std::string text;
  if (field->number != nullptr) text = ShownNumber(settings.*field->number, as);
  if (field->flag != nullptr) text = ShownNumber(settings.*field->flag, as);
  if (field->text != nullptr) text = TextOf(settings, row, settings.*field->text);
  if (field->ranges != nullptr) text = FormatProxyRanges(settings.*field->ranges);
  return ShownText(std::move(text), as);
}

// A row is hidden when it has no Settings field or this output has no label for it.
bool SettingShown(const Settings& settings, const SettingRow& row, const SettingOutput& output) {
  const SettingField* field = SettingFieldOf(row.code);
  if (field == nullptr || output.label == nullptr) return false;
  switch (output.when) {
    case Shown::kAlways:
      return true;
    case Shown::kWithSharedStore:
      // This case tests STORE, not the row's own value, so every row marked this way appears or
      // disappears together with the shared store.
      return settings.UsesSharedStore();
    case Shown::kWhenSet:
      if (field->number != nullptr) return settings.*field->number != 0;
      if (field->flag != nullptr) return settings.*field->flag != 0;
      if (field->text != nullptr) return !(settings.*field->text).empty();
      // Reached only for the proxy row, since the other three pointers are null there: it is shown
      // when PROXY added at least one range.
      return !(settings.*field->ranges).empty();
    // Any other `when` hides the row.
    default:
      return false;
  }
}
