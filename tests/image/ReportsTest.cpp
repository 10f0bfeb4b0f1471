// The counter and parameter reports byte for byte, the colour cells, and the escaping of
// names that come from visitors. (Their realms: tests/image/AuthorizationTest.cpp.)
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ImageTestSupport.h"
#include "request/Keywords.h"

namespace {

using imagetest::RequestFixture;

// Expects the response to be the report page `page`.
void ExpectPage(const Response& response, const std::string& page) {
  // A report must be a page answered with status 200 and exactly this text.
  ASSERT_EQ(response.kind, Response::Kind::kPage);
  EXPECT_EQ(response.Status(), 200);
  EXPECT_EQ(response.text, page);
}

std::string ReportHead(const std::string& title) {
  // The title appears both in TITLE and in the H1 heading, followed by the fixed banner and the
  // opening of the table.
  return "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD><BODY><CENTER><H1>" + title +
         "</H1></CENTER>\n<BR><CENTER><H3>Tallix V2.00\n - Olvek Duth</H3></CENTER>\n"
         "<CENTER><TABLE BORDER>";
}

class ReportTest : public RequestFixture {
 protected:
  void SetUp() override {
    RequestFixture::SetUp();
    // ctx_.url points at url_, so this report request is the URL the renderers see.
    CopyText(url_, "/x|MODE=CREP");
  }
  void UseCredentials(const char* user, const char* password) {
    CopyText(request_.userName, user);
    CopyText(request_.password, password);
  }
};

TEST_F(ReportTest, CounterReportEscapesVisitorNames) {
  Configure("LOGIN=admin\nPASSWORD=secret\n", "DEFAULT 0\nVISITS 5 Mar 05 1996\n");
  // Counter names arrive from visitors' URLs.
  int index = counters_->FindCounter("<IMG/SRC=X/ONERROR=\"&\">", CounterLookup::kCreate);
  // Counted once, so the new row shows 1 with the fixed clock's date, Mar 05 1997.
  counters_->UpdateCounter(index, CounterUpdate::kIncrement, 0);
  UseCredentials("admin", "secret");
  style_.mode = kModeCounterReport;
  // The request goes through the authorize stage with the configured login, so the report's guard
  // passes.
  Response report = AuthorizeAndRender();
  // DEFAULT has no start date and shows an empty cell; VISITS's date, read as Mar 05 1996, is
  // written back as Mar 5  1996.
  const std::string page =
      ReportHead("Counter Report") +
      "<TR><th>Name</th><th>Count</th><th>Start Date</th></tr>\n"
      "<tr><td>DEFAULT</td><td>0</td><td></td></tr>"
      "<tr><td>VISITS</td><td>5</td><td>Mar 5  1996</td></tr>"
      "<tr><td>&lt;IMG/SRC=X/ONERROR=&quot;&amp;&quot;&gt;</td><td>1</td><td>Mar 05 1997</td>"
      "</tr></TABLE></CENTER></BODY></HTML>";
  ExpectPage(report, page);
}

TEST_F(ReportTest, CounterReportWithoutCounters) {
  Configure("");
  // Removing the counter file, with NEWCFILE=Y from ParameterText, makes LoadCounters start an
  // empty table, so only the header row remains.
  std::filesystem::remove(dir_ + "/tqcount");
  LoadCounters();  // a new file starts without any counter
  ExpectPage(CreateCounterReport(&ctx_),
             ReportHead("Counter Report") +
                 "<TR><th>Name</th><th>Count</th><th>Start Date</th></tr>\n"
                 "</TABLE></CENTER></BODY></HTML>");
}

TEST_F(ReportTest, ParameterReportMarkup) {
  // Settings not given keep their defaults, as Log Requests Yes shows; the section [a&b] becomes
  // the style A&B.
  Configure(
      "THREAD=3\nPORT=8080\nMAXCNTRS=20\nMAXDIG=4\nBEEP=Y\nFLUSH=30\nALLOWNEW=N\nLOGERR=N\n"
      "[DEFAULT]\nFCOLOR=red\n"
      "[a&b]\nMODE=TIME\nFWIDTH=4\nDMAX=8\nROTATE=90\nTRAN=N\nNEG=Y\nFCOLOR=1;2;3\n"
      "HCOLOR=yellow\nDIGIT=<X>\nFORMAT=24\nHITFORMAT=Since_%b\n");
  Response report = CreateParamReport(&ctx_);
  // Colours matching a known name add that name, as red and yellow do; 1;2;3 shows only its
  // numbers and hex; the digit image is the style name plus .gif, escaped.
  const std::string page =
      ReportHead("Parameter File Report") +
      "<TR><th>Tag</th><th>Value</th></tr>\n"
      "<tr><td>Number of Threads</td><td>3</th></tr>\n"
      "<tr><td>Max Counters</td><td>20</th></tr>\n"
      "<tr><td>Max Digits</td><td>4</th></tr>\n"
      "<tr><td>Socket Port</td><td>8080</th></tr>\n"
      "<tr><td>Beep on Request</td><td>1</th></tr>\n"
      "<tr><td>Seconds To Flush</td><td>30</th></tr>\n"
      "<tr><td>Allow New Counters</td><td>No</th></tr>\n"
      "<tr><td>Log Requests</td><td>Yes</th></tr>\n"
      "<tr><td>Log Errors</td><td>No</th></tr>\n"
      "<tr><td>Allow New Counter file</td><td>Yes</th></tr>\n"
      "<tr><td>Counter File Name</td><td>" + dir_ + "/tqcount</th></tr>\n"
      "<tr><td>Digit Path   </td><td>" + dir_ + "/dig</th></tr>\n"
      "<tr><td>Number Of Styles </td><td>2</th></tr>\n"
      "</TABLE><BR><TABLE BORDER><TR ALIGN=CENTER VALIGN=CENTER>\n"
      "<th>Style</th><th>Mode</th><th>Frame<BR>Width</th>\n"
      "<th>Max #<BR>of Digits</th><th>Rotate</th>\n"
      "<th>Allow<BR>Trans</th><th>Negate</th>\n"
      "<th>Frame<BR>Color</th><th>Trans<BR>Color</th>\n"
      "<th>Hits<BR>Color</th><th>Digit<BR>Image</th>\n"
      "<th>Format<BR>String</th><th>Hits<BR>String</th></tr>\n"
      // DEFAULT: transparency not given shows Yes; only a frame colour.
      "<TR ALIGN=CENTER VALIGN=CENTER>\n<td>DEFAULT</th>\n<td>COUNTER</th>\n"
      "<td>0 pixels</th>\n<td>6</th>\n<td>0 Degrees</th>\n<td>Yes</th>\n<td>No</th>\n"
      "<td nowrap>255 0 0<BR>#FF0000<BR>red</th>\n<td></td>\n<td></td>\n"
      "<td>DEFAULT.gif</th></tr>\n<td></th></tr>\n<td></th></tr>\n</tr>\n"
      // The named style: a colour without a name, escaped names.
      "<TR ALIGN=CENTER VALIGN=CENTER>\n<td>A&amp;B</th>\n<td>TIME</th>\n"
      "<td>4 pixels</th>\n<td>8</th>\n<td>90 Degrees</th>\n<td>No</th>\n<td>Yes</th>\n"
      "<td nowrap>1 2 3<BR>#010203</th>\n<td></td>\n"
      "<td nowrap>255 255 0<BR>#FFFF00<BR>yellow</th>\n"
      "<td>&lt;X&gt;.gif</th></tr>\n<td>24</th></tr>\n<td>Since_%b</th></tr>\n</tr>\n"
      "</tr></Table></CENTER></BODY></HTML>\n";
  ExpectPage(report, page);
}

TEST_F(ReportTest, ParameterReportShowsProxiesAndNoCacheWhenSet) {
  // The proxies and no-cache rows sit between the new-counter-file row and the counter file name,
  // and appear only when set.
  Configure("PROXY=127.0.0.1,10.0.0.0/8\nNOCACHE=Y\n");
  Response report = CreateParamReport(&ctx_);
  ASSERT_EQ(report.kind, Response::Kind::kPage);
  EXPECT_NE(report.text.find("<tr><td>Allow New Counter file</td><td>Yes</th></tr>\n"
                             "<tr><td>Trusted Proxies</td><td>127.0.0.1,10.0.0.0/8</th></tr>\n"
                             "<tr><td>No-Cache Headers</td><td>Yes</th></tr>\n"
                             "<tr><td>Counter File Name</td>"),
            std::string::npos)
      << report.text;
  // Configure rewrites the files and replaces the owners, so this report has neither row.
  Configure("NOCACHE=N\n");
  report = CreateParamReport(&ctx_);
  EXPECT_EQ(report.text.find("Trusted Proxies"), std::string::npos);
  EXPECT_EQ(report.text.find("No-Cache"), std::string::npos);
}

TEST_F(ReportTest, ColorCells) {
  struct Case {
    ColorSpec color;
    const char* cell;
  };
  // An unset colour (first field 0) gives an empty cell; hex is two upper-case digits per
  // component, so 10, 171, 254 is #0AABFE.
  const Case cases[] = {
      {{0, 255, 0, 0}, "<td></td>\n"},
      {{1, 255, 0, 0}, "<td nowrap>255 0 0<BR>#FF0000<BR>red</th>\n"},
      {{1, 0, 0, 0}, "<td nowrap>0 0 0<BR>#000000<BR>black</th>\n"},
      {{1, 10, 171, 254}, "<td nowrap>10 171 254<BR>#0AABFE</th>\n"},
  };
  std::string cells;
  std::string out;
  for (const Case& c : cases) {
    // AppendColor appends to out and returns the length of the cell it added.
    EXPECT_EQ(AppendColor(&out, c.color), static_cast<int>(std::strlen(c.cell))) << c.cell;
    cells += c.cell;
  }
  EXPECT_EQ(out, cells);
}

}  // namespace
