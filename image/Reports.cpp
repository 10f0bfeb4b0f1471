// creatgif: the Basic-credentials check with its 401 page, and the two HTML reports (the
// counters, and the settings with the styles).
#include <cstdio>
#include <cstring>
#include <string>

#include "common/CopyText.h"
#include "common/Verbose.h"
#include "config/CounterStore.h"
#include "config/GIFStyle.h"
#include "config/ServerInfo.h"
#include "image/creatgif.h"
#include "log/LogFile.h"
#include "net/HttpOutput.h"
#include "net/TCPSocket.h"
#include "request/Colors.h"
#include "request/Keywords.h"
#include "request/RequestInfo.h"
#include "server/RequestContext.h"

namespace {

// Credentials are compared in buffers of this size, every byte, so that the time taken
// does not tell where a guess went wrong.
constexpr int kCredentialBufferSize = 64;
static_assert(kRequestTextMax < kCredentialBufferSize);
static_assert(kLoginNameMax < kCredentialBufferSize && kPasswordMax < kCredentialBufferSize);

constexpr int kStatusOK = 200;
constexpr int kStatusUnauthorized = 401;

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
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *p; break;
    }
  }
  return out;
}

// Sends one line of the page with a text escaped for HTML in place of its %s.
int SendEscaped(TCPSocket* socket, const char* format, const char* text) {
  return socket->SendFormatted(format, EscapeHtml(text).c_str());
}

// The report heading lines shared by both reports: from "<HTML><HEAD>" to the opening of
// the first table.
int SendReportHead(TCPSocket* socket, const char* title) {
  int sent = 0;
  sent += socket->SendFormatted("<HTML><HEAD>");
  sent += socket->SendFormatted("<TITLE>%s</TITLE>", title);
  sent += socket->SendFormatted("</HEAD><BODY>");
  sent += socket->SendFormatted("<CENTER><H1>%s</H1></CENTER>\n", title);
  sent += socket->SendFormatted("<BR><CENTER><H3>Tallix V%s\n", kReportVersion);
  sent += socket->SendFormatted(" - Olvek Duth</H3></CENTER>\n");
  sent += socket->SendFormatted("<CENTER><TABLE BORDER>");
  return sent;
}

// The 401 page of realm; *sent grows with every line that went out.
void SendUnauthorizedPage(TCPSocket* socket, const char* realm, int* sent) {
  *sent += socket->SendFormatted("HTTP/1.0 401 UnAuthorized\n");
  *sent += socket->SendFormatted("Server: Olvek's Tallix V2.0\n");
  *sent += socket->SendFormatted("MIME-Version: 1.0\n");
  *sent += socket->SendFormatted("Content-type: text/html\n");
  *sent += socket->SendFormatted("WWW-Authenticate: Basic realm=\"%s\"\n\n", realm);
  *sent += socket->SendFormatted("<HEAD><TITLE>Authorization Required</TITLE></HEAD>\n");
  *sent += socket->SendFormatted("<BODY><H1>Authorization Required</H1>\n");
  *sent += socket->SendFormatted("Browswer not authentication-capable</BODY>\n");
}

void SendCounterRows(const ServerInfo& info, TCPSocket* socket, int* sent) {
  CounterEntry row;
  for (int i = 0; info.CounterAt(i, &row); ++i) {
    *sent += socket->SendFormatted("<tr><td>%s</td><td>%d</td><td>%s</td></tr>",
                                   EscapeHtml(row.name).c_str(), static_cast<int>(row.count),
                                   EscapeHtml(row.startDate).c_str());
  }
}

void SendSettingsTable(const ServerInfo& info, TCPSocket* socket, int* sent) {
  *sent += socket->SendFormatted("<TR><th>Tag</th><th>Value</th></tr>\n");
  *sent += socket->SendFormatted("<tr><td>Number of Threads</td><td>%d</th></tr>\n",
                                 info.ThreadCount());
  *sent += socket->SendFormatted("<tr><td>Max Counters</td><td>%d</th></tr>\n",
                                 info.MaxCounters());
  *sent += socket->SendFormatted("<tr><td>Max Digits</td><td>%d</th></tr>\n",
                                 info.MaxDigitSets());
  *sent += socket->SendFormatted("<tr><td>Socket Port</td><td>%d</th></tr>\n", info.Port());
  *sent += socket->SendFormatted("<tr><td>Beep on Request</td><td>%d</th></tr>\n",
                                 info.Beep() != 0 ? 1 : 0);
  *sent += socket->SendFormatted("<tr><td>Seconds To Flush</td><td>%d</th></tr>\n",
                                 info.FlushSeconds());
  *sent += socket->SendFormatted("<tr><td>Allow New Counters</td><td>%s</th></tr>\n",
                                 YesNo(info.AllowNewCounters()));
  *sent += socket->SendFormatted("<tr><td>Log Requests</td><td>%s</th></tr>\n",
                                 YesNo(info.LogRequests()));
  *sent += socket->SendFormatted("<tr><td>Log Errors</td><td>%s</th></tr>\n",
                                 YesNo(info.LogErrors()));
  *sent += socket->SendFormatted("<tr><td>Allow New Counter file</td><td>%s</th></tr>\n",
                                 YesNo(info.NewCounterFile()));
  *sent += SendEscaped(socket, "<tr><td>Counter File Name</td><td>%s</th></tr>\n",
                       info.CounterFile());
  *sent += SendEscaped(socket, "<tr><td>Digit Path   </td><td>%s</th></tr>\n",
                       info.DigitPath());
  if (info.UsesSharedStore()) {
    *sent += SendEscaped(socket, "<tr><td>Counter Store</td><td>%s</th></tr>\n",
                         info.MaskedStoreUrl().c_str());
    *sent += SendEscaped(socket, "<tr><td>Store Key</td><td>%s</th></tr>\n",
                         info.StoreKey().c_str());
  }
  *sent += socket->SendFormatted("<tr><td>Number Of Styles </td><td>%d</th></tr>\n",
                                 info.StyleCount());
  *sent += socket->SendFormatted("</TABLE><BR>");
}

void SendStyleHeadings(TCPSocket* socket, int* sent) {
  *sent += socket->SendFormatted("<TABLE BORDER>");
  *sent += socket->SendFormatted("<TR ALIGN=CENTER VALIGN=CENTER>\n");
  *sent += socket->SendFormatted("<th>Style</th><th>Mode</th><th>Frame<BR>Width</th>\n");
  *sent += socket->SendFormatted("<th>Max #<BR>of Digits</th><th>Rotate</th>\n");
  *sent += socket->SendFormatted("<th>Allow<BR>Trans</th><th>Negate</th>\n");
  *sent += socket->SendFormatted("<th>Frame<BR>Color</th><th>Trans<BR>Color</th>\n");
  *sent += socket->SendFormatted("<th>Hits<BR>Color</th><th>Digit<BR>Image</th>\n");
  *sent += socket->SendFormatted("<th>Format<BR>String</th><th>Hits<BR>String</th></tr>\n");
}

void SendStyleRow(const GIFStyle& style, TCPSocket* socket, int* sent) {
  *sent += socket->SendFormatted("<TR ALIGN=CENTER VALIGN=CENTER>\n");
  *sent += SendEscaped(socket, "<td>%s</th>\n", style.styleName);
  *sent += socket->SendFormatted("<td>%s</th>\n", ModeName(style.mode));
  *sent += socket->SendFormatted("<td>%d pixels</th>\n", style.frameWidth);
  *sent += socket->SendFormatted("<td>%d</th>\n", style.maxDigits);
  *sent += socket->SendFormatted("<td>%d Degrees</th>\n", style.rotate);
  *sent += socket->SendFormatted("<td>%s</th>\n", YesNo(style.allowTransparent));
  *sent += socket->SendFormatted("<td>%s</th>\n", YesNo(style.negate));
  *sent += SendColor(socket, style.frameColor);
  *sent += SendColor(socket, style.transparentColor);
  *sent += SendColor(socket, style.hitsColor);
  *sent += SendEscaped(socket, "<td>%s.gif</th></tr>\n", style.digitName);
  *sent += SendEscaped(socket, "<td>%s</th></tr>\n", style.format);
  *sent += SendEscaped(socket, "<td>%s</th></tr>\n", style.hitFormat);
  *sent += socket->SendFormatted("</tr>\n");
}

}  // namespace

int Authorized(RequestContext* ctx, const char* realm) {
  if (verbose) fprintf(stderr, "In Authorization\n");
  const ServerInfo& info = *ctx->serverInfo;
  const RequestInfo& request = *ctx->request;
  // Both comparisons always run, so the time does not tell which of the two failed.
  const bool nameMatches = SameCredential(info.LoginName(), request.userName);
  const bool passwordMatches = SameCredential(info.Password(), request.password);
  if (nameMatches & passwordMatches) return 1;

  if (verbose) fprintf(stderr, "NOT Authorization\n");
  int sent = 0;
  try {
    SendUnauthorizedPage(ctx->socket, realm, &sent);
  } catch (const char* error) {
    PrintOperationError("Authorized", error);
  }
  ctx->requestLog->Log(ctx->clientAddress, ctx->url, kStatusUnauthorized, sent);
  return 0;
}

GRImage* CreateCounterReport(RequestContext* ctx) {
  if (!Authorized(ctx, kRealmCounterReport)) return nullptr;
  TCPSocket* socket = ctx->socket;
  SendHTMLHeader(socket);
  int sent = 0;
  try {
    sent += SendReportHead(socket, "Counter Report");
    sent += socket->SendFormatted(
        "<TR><th>Name</th><th>Count</th><th>Start Date</th></tr>\n");
    SendCounterRows(*ctx->serverInfo, socket, &sent);
    sent += socket->SendFormatted("</TABLE></CENTER></BODY></HTML>");
  } catch (const char* error) {
    PrintOperationError("CreateCounterReport", error);
  }
  ctx->requestLog->Log(ctx->clientAddress, ctx->url, kStatusOK, sent);
  return nullptr;
}

GRImage* CreateParamReport(RequestContext* ctx) {
  if (!Authorized(ctx, kRealmParamReport)) return nullptr;
  TCPSocket* socket = ctx->socket;
  const ServerInfo& info = *ctx->serverInfo;
  SendHTMLHeader(socket);
  int sent = 0;
  try {
    sent += SendReportHead(socket, "Parameter File Report");
    SendSettingsTable(info, socket, &sent);
    SendStyleHeadings(socket, &sent);
    for (int i = 0; i < info.StyleCount(); ++i) {
      const GIFStyle* style = info.Style(i);
      if (style != nullptr) SendStyleRow(*style, socket, &sent);
    }
    sent += socket->SendFormatted("</tr></Table></CENTER></BODY></HTML>\n");
  } catch (const char* error) {
    PrintOperationError("CreateParamReport", error);
  }
  ctx->requestLog->Log(ctx->clientAddress, ctx->url, kStatusOK, sent);
  return nullptr;
}

int SendColor(TCPSocket* socket, const ColorSpec& color) {
  int sent = 0;
  try {
    if (color.isSet == 0) return socket->SendFormatted("<td></td>\n");
    sent += socket->SendFormatted("<td nowrap>%d %d %d<BR>", color.red, color.green, color.blue);
    sent += socket->SendFormatted("#%02X%02X%02X", color.red, color.green, color.blue);
    const char* name = ColorName(color);
    if (name[0] != '\0') {
      sent += SendEscaped(socket, "<BR>%s</th>\n", name);
    } else {
      sent += socket->SendFormatted("</th>\n");
    }
  } catch (const char* error) {
    PrintOperationError("SendColor", error);
  }
  return sent;
}

void WarnIfReportsOpen(const ServerInfo& info) {
  if (info.LoginName()[0] != '\0' || info.Password()[0] != '\0') return;
  fprintf(stderr,
          "Warning: LOGIN and PASSWORD are empty: the counter and parameter reports, presets "
          "and new counters are open to everyone\n");
}
