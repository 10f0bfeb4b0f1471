// creatgif: the Basic-credentials check with its 401 page, and the two HTML reports (the
// counters, and the settings with the styles).
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/CopyText.h"
#include "common/Verbose.h"
#include "config/CounterStore.h"
#include "config/GIFStyle.h"
#include "config/ServerInfo.h"
#include "image/RequestContext.h"
#include "image/creatgif.h"
#include "request/Colors.h"
#include "request/Keywords.h"
#include "request/RequestInfo.h"
#include "request/TrustedProxies.h"

namespace {

// Credentials are compared in buffers of this size, every byte, so that the time taken
// does not tell where a guess went wrong.
constexpr int kCredentialBufferSize = kCredentialMax + 1;
static_assert(kLoginNameMax < kCredentialBufferSize && kPasswordMax < kCredentialBufferSize);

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

// The two texts are equal, compared over whole fixed-size buffers without an early exit.
bool SameCredential(const char* expected, const char* given) {
  char a[kCredentialBufferSize] = {};
  char b[kCredentialBufferSize] = {};
  CopyText(a, expected);
  CopyText(b, given);
  // Texts that fill the buffer could differ beyond it: a full buffer never matches.
  unsigned difference = (std::strlen(expected) >= sizeof a) | (std::strlen(given) >= sizeof b);
  for (int i = 0; i < kCredentialBufferSize; ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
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

void AppendCounterRows(const ServerInfo& info, std::string* out) {
  CounterEntry row;
  for (int i = 0; info.CounterAt(i, &row); ++i) {
    Appendf(out, "<tr><td>%s</td><td>%d</td><td>%s</td></tr>", EscapeHtml(row.name).c_str(),
            static_cast<int>(row.count), EscapeHtml(row.startDate).c_str());
  }
}

void AppendSettingsTable(const ServerInfo& info, std::string* out) {
  Appendf(out, "<TR><th>Tag</th><th>Value</th></tr>\n");
  Appendf(out, "<tr><td>Number of Threads</td><td>%d</th></tr>\n", info.ThreadCount());
  Appendf(out, "<tr><td>Max Counters</td><td>%d</th></tr>\n", info.MaxCounters());
  Appendf(out, "<tr><td>Max Digits</td><td>%d</th></tr>\n", info.MaxDigitSets());
  Appendf(out, "<tr><td>Socket Port</td><td>%d</th></tr>\n", info.Port());
  Appendf(out, "<tr><td>Beep on Request</td><td>%d</th></tr>\n", info.Beep() != 0 ? 1 : 0);
  Appendf(out, "<tr><td>Seconds To Flush</td><td>%d</th></tr>\n", info.FlushSeconds());
  Appendf(out, "<tr><td>Allow New Counters</td><td>%s</th></tr>\n", YesNo(info.AllowNewCounters()));
  Appendf(out, "<tr><td>Log Requests</td><td>%s</th></tr>\n", YesNo(info.LogRequests()));
  Appendf(out, "<tr><td>Log Errors</td><td>%s</th></tr>\n", YesNo(info.LogErrors()));
  Appendf(out, "<tr><td>Allow New Counter file</td><td>%s</th></tr>\n",
          YesNo(info.NewCounterFile()));
  // Shown only when set: the report of a file without them stays as it is.
  if (!info.Proxies().empty()) {
    AppendEscaped(out, "<tr><td>Trusted Proxies</td><td>%s</th></tr>\n",
                  FormatProxyRanges(info.Proxies()).c_str());
  }
  if (info.NoCache() != 0) {
    Appendf(out, "<tr><td>No-Cache Headers</td><td>%s</th></tr>\n", YesNo(info.NoCache()));
  }
  AppendEscaped(out, "<tr><td>Counter File Name</td><td>%s</th></tr>\n", info.CounterFile());
  AppendEscaped(out, "<tr><td>Digit Path   </td><td>%s</th></tr>\n", info.DigitPath());
  if (info.UsesSharedStore()) {
    AppendEscaped(out, "<tr><td>Counter Store</td><td>%s</th></tr>\n",
                  info.MaskedStoreUrl().c_str());
    AppendEscaped(out, "<tr><td>Store Key</td><td>%s</th></tr>\n", info.StoreKey().c_str());
  }
  Appendf(out, "<tr><td>Number Of Styles </td><td>%d</th></tr>\n", info.StyleCount());
  Appendf(out, "</TABLE><BR>");
}

void AppendStyleHeadings(std::string* out) {
  Appendf(out, "<TABLE BORDER>");
  Appendf(out, "<TR ALIGN=CENTER VALIGN=CENTER>\n");
  Appendf(out, "<th>Style</th><th>Mode</th><th>Frame<BR>Width</th>\n");
  Appendf(out, "<th>Max #<BR>of Digits</th><th>Rotate</th>\n");
  Appendf(out, "<th>Allow<BR>Trans</th><th>Negate</th>\n");
  Appendf(out, "<th>Frame<BR>Color</th><th>Trans<BR>Color</th>\n");
  Appendf(out, "<th>Hits<BR>Color</th><th>Digit<BR>Image</th>\n");
  Appendf(out, "<th>Format<BR>String</th><th>Hits<BR>String</th></tr>\n");
}

void AppendStyleRow(const GIFStyle& style, std::string* out) {
  Appendf(out, "<TR ALIGN=CENTER VALIGN=CENTER>\n");
  AppendEscaped(out, "<td>%s</th>\n", style.styleName);
  Appendf(out, "<td>%s</th>\n", ModeName(style.mode));
  Appendf(out, "<td>%d pixels</th>\n", style.frameWidth);
  Appendf(out, "<td>%d</th>\n", style.maxDigits);
  Appendf(out, "<td>%d Degrees</th>\n", style.rotate);
  Appendf(out, "<td>%s</th>\n", YesNo(style.allowTransparent));
  Appendf(out, "<td>%s</th>\n", YesNo(style.negate));
  AppendColor(out, style.frameColor);
  AppendColor(out, style.transparentColor);
  AppendColor(out, style.hitsColor);
  AppendEscaped(out, "<td>%s.gif</th></tr>\n", style.digitName);
  AppendEscaped(out, "<td>%s</th></tr>\n", style.format);
  AppendEscaped(out, "<td>%s</th></tr>\n", style.hitFormat);
  Appendf(out, "</tr>\n");
}

}  // namespace

bool Authorized(const RequestContext* ctx) {
  if (verbose) fprintf(stderr, "In Authorization\n");
  const ServerInfo& info = *ctx->serverInfo;
  const RequestInfo& request = *ctx->request;
  // Both comparisons always run, so the time does not tell which of the two failed.
  const bool nameMatches = SameCredential(info.LoginName(), request.userName);
  const bool passwordMatches = SameCredential(info.Password(), request.password);
  if (nameMatches & passwordMatches) return true;
  if (verbose) fprintf(stderr, "NOT Authorization\n");
  return false;
}

Response CreateCounterReport(RequestContext* ctx) {
  if (!Authorized(ctx)) return Response::Unauthorized(kRealmCounterReport);
  std::string page;
  std::string* out = &page;
  AppendReportHead(out, "Counter Report");
  Appendf(out, "<TR><th>Name</th><th>Count</th><th>Start Date</th></tr>\n");
  AppendCounterRows(*ctx->serverInfo, out);
  Appendf(out, "</TABLE></CENTER></BODY></HTML>");
  return Response::Page(std::move(page));
}

Response CreateParamReport(RequestContext* ctx) {
  if (!Authorized(ctx)) return Response::Unauthorized(kRealmParamReport);
  const ServerInfo& info = *ctx->serverInfo;
  std::string page;
  std::string* out = &page;
  AppendReportHead(out, "Parameter File Report");
  AppendSettingsTable(info, out);
  AppendStyleHeadings(out);
  for (int i = 0; i < info.StyleCount(); ++i) {
    const GIFStyle* style = info.Style(i);
    if (style != nullptr) AppendStyleRow(*style, out);
  }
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

void WarnIfReportsOpen(const ServerInfo& info) {
  if (info.LoginName()[0] != '\0' || info.Password()[0] != '\0') return;
  fprintf(stderr,
          "Warning: LOGIN and PASSWORD are empty: the counter and parameter reports, presets "
          "and new counters are open to everyone\n");
}
