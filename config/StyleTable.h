// StyleTable: the styles of the parameter file (DEFAULT and the named sections), and where
// each style row of the schema (request/SettingSchema.h) lands in a GIFStyle.
#pragma once

#include <string>
#include <vector>

#include "config/GIFStyle.h"
#include "request/SettingSchema.h"
#include "request/StyleLookup.h"

struct RequestInfo;

// The configured styles, in the order of their sections; style 0 is DEFAULT. Built once by
// the parameter-file reader and never changed afterwards (a reload builds a new table), so
// every thread reads it without a lock. A style carries no digit set: a request resolves
// the set of its style's digitName through the DigitSetCache.
class StyleTable : public StyleLookup {
 public:
  // The table of `styles` (at least one; the first is taken as DEFAULT).
  explicit StyleTable(std::vector<GIFStyle> styles);

  // Styles in the table (1 to kMaxStyles).
  int Count() const { return static_cast<int>(styles_.size()); }
  // Style i, 0 <= i < Count().
  const GIFStyle& At(int i) const { return styles_[i]; }
  // The first style whose styleName equals name exactly; null when there is none (also for
  // a null or empty name).
  const GIFStyle* Find(const char* name) const;
  // True when a style is named exactly `name`.
  bool StyleExists(const char* name) const override;

 private:
  std::vector<GIFStyle> styles_;
};

// The GIFStyle field of a schema row: exactly one of the four is set.
struct StyleField {
  int code = 0;
  uint8_t GIFStyle::*byte = nullptr;
  int32_t GIFStyle::*number = nullptr;
  char (GIFStyle::*text)[kStyleTextMax + 1] = nullptr;
  ColorSpec GIFStyle::*color = nullptr;
};

// The field of the row with `code`; null for a code that is not a style field.
const StyleField* StyleFieldOf(int code);

// A style of the schema's defaults, unnamed.
GIFStyle DefaultStyle();

// Lays the values a request's URL gave (request/ParseURL.h) over the style's fields: every
// style row's value that the URL gave replaces the style's; the others stay. The URL's
// values are within their bounds already.
void ApplyRequestValues(const RequestInfo& request, GIFStyle* style);

// The value of a style row as the dump and the report show it (`as`: a number, "Yes"/"No",
// the mode's name, the text, or one of those in brackets). Empty for a colour.
std::string StyleText(const GIFStyle& style, const SettingRow& row, ShownAs as);
// The colour of a colour row; null for any other row.
const ColorSpec* StyleColor(const GIFStyle& style, const SettingRow& row);
// True when `output` (the row's dump or report) shows the style's value; false for a row
// that is not a style field.
bool StyleShown(const GIFStyle& style, const SettingRow& row, const SettingOutput& output);
