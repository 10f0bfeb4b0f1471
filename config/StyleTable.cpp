// StyleTable: the configured styles, the field of each style row, and a request's values
// laid over a style.
#include "config/StyleTable.h"

#include <cstring>
#include <utility>

#include "common/CopyText.h"
#include "request/Keywords.h"
#include "request/RequestInfo.h"

// ApplyRequestValues copies a request's texts into a style's arrays with CopyText, so both arrays
// must hold the same length.
static_assert(kStyleTextMax == kRequestTextMax,
              "a style's texts and a request's texts are cut at the same length");

namespace {

// The field of every style row.
const StyleField kStyleFields[] = {
    {.code = kTagFrameColor, .color = &GIFStyle::frameColor},
    {.code = kTagTransparentColor, .color = &GIFStyle::transparentColor},
    {.code = kTagHitsColor, .color = &GIFStyle::hitsColor},
    {.code = kTagFrameWidth, .number = &GIFStyle::frameWidth},
    {.code = kTagMaxDigits, .number = &GIFStyle::maxDigits},
    {.code = kTagDigit, .text = &GIFStyle::digitName},
    {.code = kTagRotate, .number = &GIFStyle::rotate},
    {.code = kTagMode, .byte = &GIFStyle::mode},
    {.code = kTagTransparent, .byte = &GIFStyle::allowTransparent},
    {.code = kTagNegate, .byte = &GIFStyle::negate},
    {.code = kTagFormat, .text = &GIFStyle::format},
    {.code = kTagHitFormat, .text = &GIFStyle::hitFormat},
    {.code = kTagDontDisplay, .byte = &GIFStyle::dontDisplay},
};

// True when the URL gave the row's value: a request's fields start "not given"
// (ResetRequestInfo): an empty text, a colour not set, a mode or rotation of 0, a flag of
// kFlagNotGiven and a number of kNumberNotGiven.
bool Given(const RequestInfo& request, const SettingRow& row) {
  // The request field is tested by kind, in the order colour, text, byte and number. Only the
  // first non-null pointer is used, and number is taken when the other three are null. For a byte,
  // a flag row compares with kFlagNotGiven while the mode compares with 0. For a number, a
  // rotation compares with 0 while other rows compare with kNumberNotGiven.
  const RequestField& field = row.request;
  if (field.color != nullptr) return (request.*field.color).isSet != 0;
  if (field.text != nullptr) return (request.*field.text)[0] != '\0';
  if (field.byte != nullptr) {
    const uint8_t value = request.*field.byte;
    return row.kind == SettingKind::kFlag ? value != kFlagNotGiven : value != 0;
  }
  const int32_t value = request.*field.number;
  return row.kind == SettingKind::kRotation ? value != 0 : value != kNumberNotGiven;
}

// A style row that a URL may give, with its field.
struct UrlStyleRow {
  const SettingRow* row;
  const StyleField* field;
};

// Keeps, in schema order, the rows that have a GIFStyle field and carry the kInUrl place bit.
std::vector<UrlStyleRow> UrlStyleRows() {
  std::vector<UrlStyleRow> rows;
  for (const SettingRow* row = kSettingSchema; row->code != 0; ++row) {
    const StyleField* field = StyleFieldOf(row->code);
    if (field != nullptr && (row->places & kInUrl) != 0) rows.push_back({row, field});
  }
  return rows;
}

}  // namespace

// The vector is moved in; nothing here checks that it is non-empty.
StyleTable::StyleTable(std::vector<GIFStyle> styles) : styles_(std::move(styles)) {}

// The comparison is exact and case-sensitive; when two styles share a name, the earlier one wins.
const GIFStyle* StyleTable::Find(const char* name) const {
  if (name == nullptr || name[0] == '\0') return nullptr;
  for (const GIFStyle& style : styles_) {
    if (std::strcmp(style.styleName, name) == 0) return &style;
  }
  return nullptr;
}

bool StyleTable::StyleExists(const char* name) const { return Find(name) != nullptr; }

// Linear scan of kStyleFields; the first entry with the code wins.
const StyleField* StyleFieldOf(int code) {
  for (const StyleField& field : kStyleFields) {
    if (field.code == code) return &field;
  }
  return nullptr;
}

// The style's bytes, numbers and texts get the schema defaults, and every colour starts unset.
// Rows that belong to no style field are skipped.
GIFStyle DefaultStyle() {
  GIFStyle style;
  for (const SettingRow* row = kSettingSchema; row->code != 0; ++row) {
    const StyleField* field = StyleFieldOf(row->code);
    if (field == nullptr) continue;
    if (field->byte != nullptr) style.*field->byte = static_cast<uint8_t>(row->defaultNumber);
    if (field->number != nullptr) style.*field->number = row->defaultNumber;
    if (field->text != nullptr) CopyText(style.*field->text, row->defaultText);
    if (field->color != nullptr) (style.*field->color).isSet = 0;
  }
  return style;
}

// The static list is built on the first call, which the language makes thread-safe. Because the
// schema is constant, the cached pointers stay valid for the rest of the run.
void ApplyRequestValues(const RequestInfo& request, GIFStyle* style) {
  // Every request walks these rows: their fields are looked up once.
  static const std::vector<UrlStyleRow> rows = UrlStyleRows();
  for (const UrlStyleRow& pair : rows) {
    const SettingRow* row = pair.row;
    const StyleField* field = pair.field;
    if (!Given(request, *row)) continue;
    const RequestField& from = row->request;
    // The request member of the same kind is read: a byte style field takes from.byte, and so on.
    // Rows the URL did not give keep the style's value.
    if (field->byte != nullptr) style->*field->byte = request.*from.byte;
    if (field->number != nullptr) style->*field->number = request.*from.number;
    if (field->text != nullptr) CopyText(style->*field->text, request.*from.text);
    if (field->color != nullptr) style->*field->color = request.*from.color;
  }
}

// A colour row, or a row with no style field, gives an empty string. A byte or a number goes
// through ShownNumber and then ShownText, and a text goes through ShownText alone.
std::string StyleText(const GIFStyle& style, const SettingRow& row, ShownAs as) {
  const StyleField* field = StyleFieldOf(row.code);
  if (field == nullptr) return std::string();
  if (field->byte != nullptr) return ShownText(ShownNumber(style.*field->byte, as), as);
  if (field->number != nullptr) return ShownText(ShownNumber(style.*field->number, as), as);
  if (field->text == nullptr) return std::string();
  return ShownText(style.*field->text, as);
}

const ColorSpec* StyleColor(const GIFStyle& style, const SettingRow& row) {
  const StyleField* field = StyleFieldOf(row.code);
  // The pointer points into `style` and is valid only as long as that style lives.
  return field != nullptr && field->color != nullptr ? &(style.*field->color) : nullptr;
}

bool StyleShown(const GIFStyle& style, const SettingRow& row, const SettingOutput& output) {
  const StyleField* field = StyleFieldOf(row.code);
  if (field == nullptr || output.label == nullptr) return false;
  if (output.when == Shown::kAlways) return true;
  // Unlike SettingShown, kWithSharedStore and any other `when` hide a style row.
  if (output.when != Shown::kWhenSet) return false;
  if (field->byte != nullptr) return style.*field->byte != 0;
  if (field->number != nullptr) return style.*field->number != 0;
  if (field->text != nullptr) return (style.*field->text)[0] != '\0';
  // Reached only for a colour field: it is shown when the colour is set.
  return (style.*field->color).isSet != 0;
}
