// creatgif: the two HTML reports (the counters, and the settings with the styles). The
// authorize stage has checked the login of their realms (image/Authorization.h).
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/CounterStore.h"
#include "config/GIFStyle.h"
#include "config/Settings.h"
#include "config/StyleTable.h"
#include "image/RequestContext.h"
#include "image/ServerParts.h"
#include "image/creatgif.h"
#include "request/Colors.h"
#include "request/SettingSchema.h"

namespace {

// Longest text one formatted piece of a report adds; a longer piece is cut.
constexpr int kPieceMax = 999;

// Appends the printf-formatted text to *out; returns the characters appended.
int Appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
int Appendf(std::string* out, const char* format, ...) {
  char text[kPieceMax + 1];
  va_list args;
  va_start(args, format);
  int formatted = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (formatted < 0) text[0] = '\0';
  const size_t length = std::strlen(text);
  out->append(text, length);
  return static_cast<int>(length);
}

// text with & < > " written as HTML character references, so that names from visitors'
// URLs are shown as text and never taken as markup.
std::string EscapeHtml(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += *p;
        break;
    }
  }
  return out;
}

// Appends one line of the page with a text escaped for HTML in place of its %s.
int AppendEscaped(std::string* out, const char* format, const char* text) {
  return Appendf(out, format, EscapeHtml(text).c_str());
}

// The report heading lines shared by both reports: from "<HTML><HEAD>" to the opening of
// the first table.
void AppendReportHead(std::string* out, const char* title) {
  Appendf(out, "<HTML><HEAD>");
  Appendf(out, "<TITLE>%s</TITLE>", title);
  Appendf(out, "</HEAD><BODY>");
  Appendf(out, "<CENTER><H1>%s</H1></CENTER>\n", title);
  Appendf(out, "<BR><CENTER><H3>Tallix V%s\n", kReportVersion);
  Appendf(out, " - Olvek Duth</H3></CENTER>\n");
  Appendf(out, "<CENTER><TABLE BORDER>");
}

void AppendCounterRows(const CounterStore& counters, std::string* out) {
  CounterEntry row;
  for (int i = 0; counters.CounterAt(i, &row); ++i) {
    Appendf(out, "<tr><td>%s</td><td>%d</td><td>%s</td></tr>", EscapeHtml(row.name).c_str(),
            static_cast<int>(row.count), EscapeHtml(row.startDate).c_str());
  }
}

// A row per setting that the schema shows in the report, in the schema's order.
void AppendSettingsTable(const Settings& settings, const StyleTable& styles, std::string* out) {
  Appendf(out, "<TR><th>Tag</th><th>Value</th></tr>\n");
  for (const SettingRow* row = kSettingSchema; row->code != 0; ++row) {
    if (!SettingShown(settings, *row, row->report)) continue;
    const std::string value = SettingText(settings, *row, row->report.as);
    Appendf(out, "<tr><td>%s</td><td>%s</th></tr>\n", row->report.label,
            EscapeHtml(value.c_str()).c_str());
  }
  Appendf(out, "<tr><td>Number Of Styles </td><td>%d</th></tr>\n", styles.Count());
  Appendf(out, "</TABLE><BR>");
}

// The style row of column `column` of the style table; null past the last column.
const SettingRow* StyleColumn(int column) {
  for (const SettingRow* row = kSettingSchema; row->code != 0; ++row) {
    if (row->report.column == column) return row;
  }
  return nullptr;
}

// The headings two to a line; the last one ends the table's heading row.
void AppendStyleHeadings(std::string* out) {
  Appendf(out, "<TABLE BORDER>");
  Appendf(out, "<TR ALIGN=CENTER VALIGN=CENTER>\n");
  Appendf(out, "<th>Style</th>");
  for (int column = 1; const SettingRow* row = StyleColumn(column); ++column) {
    const char* end = StyleColumn(column + 1) == nullptr ? "</tr>\n"
                      : column % 2 == 0                ? "\n"
                                                       : "";
    Appendf(out, "<th>%s</th>%s", row->report.label, end);
  }
}

void AppendStyleRow(const GIFStyle& style, std::string* out) {
  Appendf(out, "<TR ALIGN=CENTER VALIGN=CENTER>\n");
  AppendEscaped(out, "<td>%s</th>\n", style.styleName);
  for (int column = 1; const SettingRow* row = StyleColumn(column); ++column) {
    const ColorSpec* color = StyleColor(style, *row);
    if (color != nullptr) {
      AppendColor(out, *color);
      continue;
    }
    const std::string value = StyleText(style, *row, row->report.as);
    Appendf(out, "<td>%s%s", EscapeHtml(value.c_str()).c_str(),
            row->report.suffix != nullptr ? row->report.suffix : "</th>\n");
  }
  Appendf(out, "</tr>\n");
}

}  // namespace

Response CreateCounterReport(RequestContext* ctx) {
  std::string page;
  std::string* out = &page;
  AppendReportHead(out, "Counter Report");
  Appendf(out, "<TR><th>Name</th><th>Count</th><th>Start Date</th></tr>\n");
  AppendCounterRows(*ctx->parts->counters, out);
  Appendf(out, "</TABLE></CENTER></BODY></HTML>");
  return Response::Page(std::move(page));
}

Response CreateParamReport(RequestContext* ctx) {
  const StyleTable& styles = *ctx->parts->styles;
  std::string page;
  std::string* out = &page;
  AppendReportHead(out, "Parameter File Report");
  AppendSettingsTable(*ctx->parts->settings, styles, out);
  AppendStyleHeadings(out);
  for (int i = 0; i < styles.Count(); ++i) AppendStyleRow(styles.At(i), out);
  Appendf(out, "</tr></Table></CENTER></BODY></HTML>\n");
  return Response::Page(std::move(page));
}

int AppendColor(std::string* out, const ColorSpec& color) {
  const size_t before = out->size();
  if (color.isSet == 0) {
    Appendf(out, "<td></td>\n");
  } else {
    Appendf(out, "<td nowrap>%d %d %d<BR>", color.red, color.green, color.blue);
    Appendf(out, "#%02X%02X%02X", color.red, color.green, color.blue);
    const char* name = ColorName(color);
    if (name[0] != '\0') {
      AppendEscaped(out, "<BR>%s</th>\n", name);
    } else {
      Appendf(out, "</th>\n");
    }
  }
  return static_cast<int>(out->size() - before);
}
