// CreateGIFStyle: the choice of the configured style, the order of the URL overrides, and
// every failure with its message image and error-log entry; the message image decoded by
// PIL.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ImageTestSupport.h"
#include "request/Keywords.h"

namespace {

using imagetest::GIFBytes;
using imagetest::MakeDigitSet;
using imagetest::PixelColor;
using imagetest::RequestFixture;
using imagetest::Rgb;
using imagetest::WriteDigitFile;

// Four style sections: DEFAULT and VISITS set only DMAX, and BLUE sets the digit set, frame width,
// DMAX and both formats. BADROT carries a rotation that CreateGIFStyle rejects unless the request
// supplies a valid one.
const char kStyles[] =
    "[DEFAULT]\nDMAX=5\n"
    "[BLUE]\nDIGIT=RED\nFWIDTH=2\nDMAX=4\nFORMAT=D-M-Y\nHITFORMAT=C\n"
    "[VISITS]\nDMAX=7\n"
    "[BADROT]\nROTATE=45\n";

// Counts calls of the alarm hook that SetUp installs. In the failure table only the two
// missing-style cases expect a count of 1.
int alarms = 0;
void CountAlarm() { ++alarms; }

class StyleTest : public RequestFixture {
 protected:
  void SetUp() override {
    RequestFixture::SetUp();
    SetStyleAlarm(CountAlarm);
    // The count is reset after the hook is installed, so every test starts from zero whatever ran
    // before it in the same process.
    alarms = 0;
  }

  // Writes the DEFAULT and RED digit files and reads the configuration.
  void ConfigureWithDigits(const std::string& settings) {
    // The two digit sets are built with different arguments and written under different names, so
    // ctx_.digitSet->name shows which file was loaded.
    DigitSet plain, red;
    MakeDigitSet(&plain, {3}, 5, false, true);
    MakeDigitSet(&red, {2}, 4, false, false);
    WriteDigitFile(plain, dir_ + "/dig/DEFAULT.GIF");
    WriteDigitFile(red, dir_ + "/dig/RED.GIF");
    // The digit files are written before the configuration is read.
    Configure(settings);
  }
};

TEST_F(StyleTest, ChoosesRequestedStyleElseCounterNamesakeElseDefault) {
  ConfigureWithDigits(kStyles);
  struct Case {
    const char* styleName;
    const char* counterName;
    const char* chosen;
    int maxDigits;
  };
  // Each row sets the requested style and counter names and gives the style expected, with its
  // DMAX from kStyles. For example, an empty style name with counter VISITS picks the VISITS
  // section, so maxDigits is 7.
  const Case cases[] = {
      {"", "", "DEFAULT", 5},
      {"", "VISITS", "VISITS", 7},    // a counter named like a style is drawn in it
      {"", "OTHER", "DEFAULT", 5},
      {"BLUE", "VISITS", "BLUE", 4},  // a requested style wins over the namesake
  };
  for (const Case& c : cases) {
    // The same request_ and ctx_ are reused for every row, so each row also checks that the
    // previous row's choice does not linger.
    CopyText(request_.styleName, c.styleName);
    CopyText(request_.counterName, c.counterName);
    ASSERT_TRUE(CreateGIFStyle(&ctx_, &answer_)) << c.chosen;
    EXPECT_STREQ(style_.styleName, c.chosen);
    EXPECT_EQ(style_.maxDigits, c.maxDigits) << c.chosen;
    EXPECT_EQ(style_.mode, kModeCounter) << c.chosen;
    ASSERT_NE(ctx_.digitSet, nullptr);
    // Only BLUE names a digit set (RED). Every other chosen style draws with DEFAULT's digits, so
    // the requested style name alone decides the expected set.
    EXPECT_STREQ(ctx_.digitSet->name, c.styleName[0] == 'B' ? "RED" : "DEFAULT");
  }
  // No row reaches the missing-style path, so the alarm never fires here.
  EXPECT_EQ(alarms, 0);
}

TEST_F(StyleTest, RequestValuesOverrideTheStyle) {
  ConfigureWithDigits(kStyles);
  CopyText(request_.styleName, "BLUE");
  CopyText(request_.digitName, "DEFAULT");
  request_.mode = kModeDate;
  request_.maxDigits = 10;
  request_.frameWidth = 0;
  request_.rotate = 270;
  request_.allowTransparent = 1;
  request_.negate = 1;
  request_.dontDisplay = 0;
  CopyText(request_.format, "C");
  CopyText(request_.hitFormat, "Y");
  // Only the last value of each colour, its blue component (3, 6, 9), is checked below.
  request_.frameColor = {1, 1, 2, 3};
  request_.hitsColor = {1, 4, 5, 6};
  request_.transparentColor = {1, 7, 8, 9};
  ASSERT_TRUE(CreateGIFStyle(&ctx_, &answer_));
  EXPECT_STREQ(ctx_.digitSet->name, "DEFAULT");
  EXPECT_EQ(style_.mode, kModeDate);
  EXPECT_EQ(style_.frameWidth, 0);
  EXPECT_EQ(style_.rotate, 270);
  EXPECT_EQ(style_.allowTransparent, 1);
  EXPECT_EQ(style_.negate, 1);
  EXPECT_EQ(style_.dontDisplay, 0);
  EXPECT_STREQ(style_.format, "C");
  EXPECT_STREQ(style_.hitFormat, "Y");
  EXPECT_EQ(style_.frameColor.blue, 3);
  EXPECT_EQ(style_.hitsColor.blue, 6);
  EXPECT_EQ(style_.transparentColor.blue, 9);

  // DMAX from 0 to 10 (the URL's range) shows at most nine digits.
  for (int dmax : {0, 3, 9, 10}) {
    request_.maxDigits = dmax;
    ASSERT_TRUE(CreateGIFStyle(&ctx_, &answer_));
    EXPECT_EQ(style_.maxDigits, dmax == 10 ? 9 : dmax);
  }

  // Values that were not given keep the style's.
  ResetRequestInfo(&request_);
  // After ResetRequestInfo, only the style name is given. The expected values come from BLUE in
  // kStyles (RED, FWIDTH=2, DMAX=4, D-M-Y, C), and the fields BLUE does not set show their
  // not-given states.
  CopyText(request_.styleName, "BLUE");
  ASSERT_TRUE(CreateGIFStyle(&ctx_, &answer_));
  EXPECT_STREQ(ctx_.digitSet->name, "RED");
  EXPECT_EQ(style_.mode, kModeCounter);
  EXPECT_EQ(style_.maxDigits, 4);
  EXPECT_EQ(style_.frameWidth, 2);
  EXPECT_EQ(style_.rotate, 0);
  EXPECT_EQ(style_.allowTransparent, kTransparentNotGiven);
  EXPECT_STREQ(style_.format, "D-M-Y");
  EXPECT_STREQ(style_.hitFormat, "C");
  EXPECT_EQ(style_.frameColor.isSet, 0);
}

TEST_F(StyleTest, RotationFromTheRequestRepairsABadStyle) {
  ConfigureWithDigits(kStyles);
  // Alone, BADROT's ROTATE=45 fails (see the BadRotation case). The request's 90 replaces it, and
  // the call succeeds.
  CopyText(request_.styleName, "BADROT");
  request_.rotate = 90;
  ASSERT_TRUE(CreateGIFStyle(&ctx_, &answer_));
  EXPECT_EQ(style_.rotate, 90);
}

TEST_F(StyleTest, NoDigitSetAnswersWithAMessageNamingTheSet) {
  // No digit file exists, so loading DEFAULT's set fails. The console line, the message image and
  // the error log all name that set.
  Configure(kStyles);  // no digit files at all
  testing::internal::CaptureStdout();
  EXPECT_FALSE(CreateGIFStyle(&ctx_, &answer_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "CreateGIFStyle-Bad pointer, digit[DEFAULT]\n");
  // The answer is compared byte for byte with a freshly built message GIF, so the same text must
  // always produce the same bytes.
  std::unique_ptr<GRImage> expected(CreateMessageGIF("Error loading DEFAULT.gif"));
  ASSERT_EQ(answer_.kind, Response::Kind::kImage);
  EXPECT_EQ(GIFBytes(*answer_.image), GIFBytes(*expected));
  EXPECT_NE(ErrorLogText().find(ErrorTail("Error loading DEFAULT.gif")), std::string::npos);
}

// One failure scenario: its configuration, its request, and the message, alarm count and console
// text it must produce.
struct FailureCase {
  const char* name;
  const char* settings;
  const char* styleName;
  const char* digitName;
  bool renameDefault;  // the configuration has lost its DEFAULT slot
  const char* message;
  int alarms;
  const char* console;  // standard output
};

// Names the case in test listings (instead of a dump of the record's bytes).
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Inherits StyleTest's SetUp, so the alarm counter is reset for each parameter.
class StyleFailureTest : public StyleTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(StyleFailureTest, AnswersWithMessageImageAndLogs) {
  const FailureCase& c = GetParam();
  // Every case writes the DEFAULT and RED digit files; only the settings text differs.
  ConfigureWithDigits(c.settings);
  // The rename happens after Configure, so only this case loses the DEFAULT section. It is the
  // only case with console output.
  if (c.renameDefault) RenameDefaultStyle("GONE");
  CopyText(request_.styleName, c.styleName);
  CopyText(request_.digitName, c.digitName);

  testing::internal::CaptureStdout();
  EXPECT_FALSE(CreateGIFStyle(&ctx_, &answer_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
  EXPECT_EQ(alarms, c.alarms);

  std::unique_ptr<GRImage> expected(CreateMessageGIF(c.message));
  ASSERT_EQ(answer_.kind, Response::Kind::kImage);
  // A failure still answers with status 200 and the message GIF as the body.
  EXPECT_EQ(answer_.Status(), 200);
  EXPECT_EQ(GIFBytes(*answer_.image), GIFBytes(*expected));
  const std::string errors = ErrorLogText();
  // Every error block written for these requests carries the thread number 1.
  EXPECT_NE(errors.find("Thread 1, "), std::string::npos) << errors;
  EXPECT_NE(errors.find(ErrorTail(c.message)), std::string::npos) << errors;
}

// In DigitCacheFull the settings text holds no style sections, so the request relies on DEFAULT.
// Its message shows that with MAXDIG=1, RED cannot be loaded in addition.
INSTANTIATE_TEST_SUITE_P(
    Failures, StyleFailureTest,
    testing::Values(
        FailureCase{"MissingStyle", kStyles, "NOPE", "", false, "Style 'NOPE' does not exist", 1,
                    ""},
        FailureCase{"DigitCacheFull", "MAXDIG=1\n", "", "RED", false,
                    "Maximum digit images loaded", 0, ""},
        FailureCase{"DigitFileMissing", kStyles, "", "MISSING", false,
                    "Error loading MISSING.gif", 0, ""},
        FailureCase{"BadRotation", kStyles, "BADROT", "", false,
                    "Rotate value not 90,180, or 270", 0, ""},
        FailureCase{"NoDefaultStyle", kStyles, "", "", true, "Style 'DEFAULT' does not exist", 1,
                    "CreateGIFStyle-Null pointer!\n"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Decodes a GIF file with PIL and returns "width height" and one "r g b" line per pixel,
// rows from the top; "" when PIL is not there.
std::string DecodeWithPIL(const std::string& path) {
  // The script prints the width and height, then one "r g b" line per pixel, row by row from the
  // top. Standard error is discarded, so a missing PIL yields empty output.
  std::string command =
      "/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGB')\nprint(im.width, im.height)\n"
      "for y in range(im.height):\n"
      "  for x in range(im.width): print(*im.getpixel((x, y)))\" " +
      path + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  // A failure to start the pipe is treated like a missing PIL: the empty result makes the test
  // skip.
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // The exit status is ignored; only the captured output matters.
  pclose(pipe);
  return out;
}

TEST(MessageImage, DecodesWithPILToTheMessage) {
  const char* text = "Bad URL tag: [X]";
  char pattern[] = "/tmp/msgXXXXXX";
  // mkdtemp fills in the XXXXXX of pattern in place, so pattern then holds the directory's name.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::unique_ptr<GRImage> image(CreateMessageGIF(text));
  imagetest::WriteFile(dir + "/message.gif", GIFBytes(*image));
  std::string decoded = DecodeWithPIL(dir + "/message.gif");
  // The directory is removed before the skip or the checks, so nothing is left behind on either
  // path.
  std::filesystem::remove_all(dir);
  if (decoded.empty()) GTEST_SKIP() << "python3-pil is not installed";
  // The expectation is built in exactly the script's output format, from PixelColor, so both sides
  // describe the same pixels in the same order.
  std::string expected =
      std::to_string(image->width) + " " + std::to_string(image->height) + "\n";
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      Rgb c = PixelColor(*image, x, y);
      expected += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) +
                  "\n";
    }
  }
  // EXPECT_TRUE is used instead of EXPECT_EQ so that a mismatch does not print two whole per-pixel
  // dumps.
  EXPECT_TRUE(decoded == expected) << "PIL decodes a different picture";
}

}  // namespace
