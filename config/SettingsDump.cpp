// SettingsDump: the settings dump, walking the schema's rows.
#include "config/SettingsDump.h"

#include "config/Settings.h"
#include "config/StyleTable.h"
#include "request/Colors.h"

namespace {

// Every line is "label = value", the label padded to this width.
constexpr const char kLineFormat[] = "%-12s = %s\n";

// Each component appears twice, once in decimal and once in hex, followed by the colour's name.
void DumpColor(FILE* out, const char* label, const ColorSpec& color) {
  fprintf(out, "%-12s = %d %d %d  Hex: #%2x%2x%2x Name = %s\n", label, color.red, color.green,
          color.blue, color.red, color.green, color.blue, ColorName(color));
}

// A section header is the style name in brackets between blank lines, followed by the style's
// shown rows in schema order. A colour row gets the colour line, and every other row gets "label =
// value".
void DumpStyle(FILE* out, const GIFStyle& style) {
  fprintf(out, "\n[%s]\n\n", style.styleName);
  for (const SettingRow* row = kSettingSchema; row->code != 0; ++row) {
    if (!StyleShown(style, *row, row->dump)) continue;
    const ColorSpec* color = StyleColor(style, *row);
    if (color != nullptr) {
      DumpColor(out, row->dump.label, *color);
    } else {
      fprintf(out, kLineFormat, row->dump.label, StyleText(style, *row, row->dump.as).c_str());
    }
  }
}

}  // namespace

// Server settings are printed first, then the style count, then each style in table order, so
// DEFAULT comes first.
void DumpSettings(const Settings& settings, const StyleTable& styles, FILE* out) {
  for (const SettingRow* row = kSettingSchema; row->code != 0; ++row) {
    if (!SettingShown(settings, *row, row->dump)) continue;
    fprintf(out, kLineFormat, row->dump.label,
            SettingText(settings, *row, row->dump.as).c_str());
  }
  fprintf(out, "# of styles  = %d\n", styles.Count());
  for (int i = 0; i < styles.Count(); ++i) DumpStyle(out, styles.At(i));
}
