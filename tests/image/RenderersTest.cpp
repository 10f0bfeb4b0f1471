// The mode renderers with a fixed clock: the counter (presets and new counters through the
// authorize stage, a full table, NODISPLAY, the largest count, screening, INCREMENT=N),
// time, date, literal, random, the two hits modes, FormatDate, and the mode table's
// dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ImageTestSupport.h"
#include "gr/GRFont.h"
#include "request/Keywords.h"

namespace {

using imagetest::ExpectSamePicture;
using imagetest::fixedNow;
using imagetest::MakeDigitSet;
using imagetest::PixelColor;
using imagetest::RequestFixture;
using imagetest::Rgb;
using imagetest::SlotColor;
using imagetest::UtcTime;

// Parameter-file lines that set the login; UseCredentials puts the same pair in the request, so
// the guards that ask for them pass.
constexpr char kCredentials[] = "LOGIN=admin\nPASSWORD=secret\n";
// Counter-file text: VISITS starts at 5 with a start date, BIG is one below 999999999 and HUGE is
// at it, and ODD carries a start date whose month is not a month name.
constexpr char kCounters[] =
    "DEFAULT 0\nVISITS 5 Mar 05 1996\nBIG 999999998\nHUGE 999999999\nODD 3 Foo 05 1996\n";

class RendererTest : public RequestFixture {
 protected:
  void SetUp() override {
    RequestFixture::SetUp();
    // Fourteen cells, so that ":", "-", "A" and "P" show.
    MakeDigitSet(&set_, {3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 2, 1, 4, 5}, 6, true, true);
    // Renderers draw with set_, and ExpectShows draws the expected picture with the same set, so
    // only the text the renderer chose is compared.
    ctx_.digitSet = &set_;
    // Six digits pads a count with zeros, so VISITS at 5 counted once shows 000006.
    style_.maxDigits = 6;
    style_.mode = kModeCounter;
    CopyText(request_.counterName, "VISITS");
  }

  // Expects the response to be an image that shows text drawn with the fixture's style.
  void ExpectShows(Response response, const char* text) {
    ASSERT_EQ(response.kind, Response::Kind::kImage) << text;
    std::unique_ptr<GRImage> actual = std::move(response.image);
    char copy[64];
    CopyText(copy, text);
    // The reference is the digit picture of the same text, style and negation, so a match shows
    // the renderer picked exactly this text.
    std::unique_ptr<GRImage> expected(CreateDigitGIF(style_, set_, copy, style_.negate));
    SCOPED_TRACE(text);
    ExpectSamePicture(*actual, *expected);
  }

  // Expects the response to be the message image of text, reported to the error log.
  void ExpectMessage(Response response, const char* text) {
    ASSERT_EQ(response.kind, Response::Kind::kImage) << text;
    std::unique_ptr<GRImage> actual = std::move(response.image);
    std::unique_ptr<GRImage> expected(CreateMessageGIF(text));
    ExpectSamePicture(*actual, *expected);
    // The log entry must name Renderers.cpp as its source file, so the message came from the
    // renderer.
    EXPECT_NE(ErrorLogText().find(ErrorTail(text, "Renderers.cpp")), std::string::npos) << text;
  }

  // The image of an image response; null for any other kind.
  static std::unique_ptr<GRImage> ImageOf(Response response) {
    // Any other kind, such as a 401 page or a report, gives null, so callers can ASSERT_NE on the
    // result.
    if (response.kind != Response::Kind::kImage) return nullptr;
    return std::move(response.image);
  }

  // Expects the response to refuse the request with the 401 page of realm.
  static void ExpectRefused(const Response& response, const char* realm) {
    ASSERT_EQ(response.kind, Response::Kind::kUnauthorized);
    EXPECT_EQ(response.text, realm);
  }

  void UseCredentials() {
    CopyText(request_.userName, "admin");
    CopyText(request_.password, "secret");
  }

  int Count(const char* name) {
    CounterEntry row;
    // -1 stands for no row from CounterAt, which the tests read as the counter being absent.
    int index = counters_->FindCounter(name, CounterLookup::kFind);
    return counters_->CounterAt(index, &row) ? row.count : -1;
  }

  DigitSet set_;
};

// A preset is refused without the login and leaves VISITS at 5; with the login, 500 is stored and
// shown as is, with no extra count added.
TEST_F(RendererTest, PresetNeedsCredentials) {
  Configure(kCredentials, kCounters);
  request_.incrementType = kIncrementPreset;
  request_.presetValue = 500;
  ExpectRefused(AuthorizeAndRender(), "Tallix:Preset");
  EXPECT_EQ(Count("VISITS"), 5);

  UseCredentials();
  ExpectShows(AuthorizeAndRender(), "000500");
  EXPECT_EQ(Count("VISITS"), 500);
}

// settings is appended to kCredentials; credentials says whether the request carries the login;
// created says whether the renderer makes the counter and shows its first count.
struct NewCounterCase {
  const char* name;
  const char* settings;
  bool credentials;
  bool created;
};

// Names the case in test listings (instead of a dump of the record's bytes).
void PrintTo(const NewCounterCase& c, std::ostream* out) { *out << c.name; }

class NewCounterTest : public RendererTest, public testing::WithParamInterface<NewCounterCase> {};

TEST_P(NewCounterTest, AsksForCredentialsOnlyWhenNewCountersAreNotAllowed) {
  const NewCounterCase& c = GetParam();
  Configure(std::string(kCredentials) + c.settings, kCounters);
  CopyText(request_.counterName, "FRESH");
  if (c.credentials) UseCredentials();
  Response response = AuthorizeAndRender();
  // A new counter shows its first count, 1, padded to six digits.
  if (c.created) {
    ExpectShows(std::move(response), "000001");
  } else {
    ExpectRefused(response, "Tallix:New Counter");
    // A refused request must not have made the counter.
    EXPECT_LT(counters_->FindCounter("FRESH", CounterLookup::kFind), 0);
  }
}

// Only the case with ALLOWNEW=N and no login is refused; either the login or ALLOWNEW=Y lets FRESH
// be made.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewCounterTest,
    testing::Values(NewCounterCase{"NotAllowedNoCredentials", "ALLOWNEW=N\n", false, false},
                    NewCounterCase{"NotAllowedWithCredentials", "ALLOWNEW=N\n", true, true},
                    NewCounterCase{"Allowed", "ALLOWNEW=Y\n", false, true}),
    [](const testing::TestParamInfo<NewCounterCase>& info) { return info.param.name; });

TEST_F(RendererTest, FullTableGivesMessageAndRecordsNoVisit) {
  // MAXCNTRS=2 is already filled by DEFAULT and VISITS, so NEWONE has no room.
  Configure("MAXCNTRS=2\nSCREEN=Y\n", "DEFAULT 0\nVISITS 5\n");
  CopyText(request_.counterName, "NEWONE");
  ExpectMessage(CreateCounterGIF(&ctx_), "Cannot create new counter, max reached");
  // Even with SCREEN=Y, the failed request leaves the repeat-visit table empty.
  EXPECT_EQ(screen_.Size(), 0);
}

TEST_F(RendererTest, NoDisplayCountsAndReturnsOneTransparentPixel) {
  Configure("", kCounters);
  style_.dontDisplay = 1;
  // NODISPLAY still counts VISITS from 5 to 6, but answers a 1x1 picture whose only colour, black
  // in slot 0, is transparent and not interlaced.
  std::unique_ptr<GRImage> image = ImageOf(CreateCounterGIF(&ctx_));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 1);
  EXPECT_EQ(image->height, 1);
  EXPECT_EQ(image->GetPixel(0, 0), 0);
  EXPECT_EQ(image->colorCount, 1);
  EXPECT_EQ(SlotColor(*image, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(image->transparentIndex, 0);
  EXPECT_EQ(image->interlaced, 0);
  EXPECT_EQ(Count("VISITS"), 6);
}

TEST_F(RendererTest, LargestCountAndBeyond) {
  Configure("", kCounters);
  // BIG counted once reaches 999999999, which shows all nine digits past maxDigits 6; HUGE is
  // already there and cannot count further.
  CopyText(request_.counterName, "BIG");
  ExpectShows(CreateCounterGIF(&ctx_), "999999999");
  CopyText(request_.counterName, "HUGE");
  ExpectMessage(CreateCounterGIF(&ctx_), "Maximum count reached");
}

TEST_F(RendererTest, PaddingToMaxDigits) {
  Configure("", "VISITS 12344\n");
  struct Case {
    int maxDigits;
    const char* text;
  };
  // Each call counts once, 12344 to 12345 and on; counts shorter than maxDigits get leading zeros,
  // while 2 and 0 leave the five digits unpadded.
  const Case cases[] = {{9, "000012345"}, {6, "012346"}, {5, "12347"}, {2, "12348"}, {0, "12349"}};
  for (const Case& c : cases) {
    style_.maxDigits = c.maxDigits;
    ExpectShows(CreateCounterGIF(&ctx_), c.text);
  }
}

TEST_F(RendererTest, ScreenedRepeatVisitAndIncrementNoLeaveTheCount) {
  Configure("SCREEN=Y\n", kCounters);
  // The first request counts 5 to 6 and records the client; the second, inside the window, is
  // turned into a repeat and shows 6 again.
  ExpectShows(CreateCounterGIF(&ctx_), "000006");
  request_.incrementType = kIncrementCount;
  ExpectShows(CreateCounterGIF(&ctx_), "000006");
  EXPECT_EQ(request_.incrementType, kIncrementRepeat);
  EXPECT_EQ(screen_.Size(), 1);

  // After the window the client counts again.
  fixedNow += 31 * 60;
  request_.incrementType = kIncrementCount;
  ExpectShows(CreateCounterGIF(&ctx_), "000007");

  request_.incrementType = kIncrementShow;
  // kIncrementShow shows BIG as stored and leaves its value unchanged.
  CopyText(request_.counterName, "BIG");
  ExpectShows(CreateCounterGIF(&ctx_), "999999998");
  EXPECT_EQ(Count("BIG"), 999999998);
}

TEST_F(RendererTest, TimeInTwelveAndTwentyFourHourForms) {
  struct Case {
    int hour, minute;
    const char* format;
    const char* text;
  };
  // An empty format gives the 12-hour form with A or P: hour 0 shows 12A, hour 12 shows 12P and
  // 13:45 shows 01:45P; both 24 and 2 give the 24-hour form.
  const Case cases[] = {
      {0, 7, "", "12:07A"},    {0, 0, "", "12:00A"},   {12, 0, "", "12:00P"},
      {13, 45, "", "01:45P"},  {11, 59, "", "11:59A"}, {13, 45, "24", "13:45"},
      {0, 7, "2", "00:07"},    {23, 59, "24", "23:59"},
  };
  for (const Case& c : cases) {
    // The renderer reads the fixed clock, so each case sets the hour and minute it needs before
    // drawing.
    fixedNow = UtcTime(2024, 2, 29, c.hour, c.minute);
    CopyText(style_.format, c.format);
    ExpectShows(CreateTimeGIF(&ctx_), c.text);
  }
}

TEST_F(RendererTest, DateInTheStyleFormat) {
  struct Case {
    int year, month, day;
    const char* format;
    const char* text;
  };
  // Lower-case letters work like upper-case ones, / is dropped, C is the four-digit year and Y its
  // last two digits, so 2000 gives 00.
  const Case cases[] = {
      {1996, 7, 4, "", "07-04-96"},       {1996, 7, 4, "D-M-C", "04-07-1996"},
      {1996, 7, 4, "m/d/y", "070496"},    {2024, 2, 29, "Y", "24"},
      {2024, 2, 29, "c-m", "2024-02"},    {2000, 1, 9, "Y-D", "00-09"},
  };
  for (const Case& c : cases) {
    fixedNow = UtcTime(c.year, c.month, c.day, 10, 0);
    CopyText(style_.format, c.format);
    ExpectShows(CreateDateGIF(&ctx_), c.text);
  }
}

TEST(FormatDateTest, LettersAndLimits) {
  struct Case {
    const char* format;
    int month, day, year;
    const char* text;
  };
  // The year argument counts from 1900: 96 is 1996, 100 is 2000 and 124 is 2024; a null or empty
  // format gives M-D-Y, dashes are copied, and x, / and the blank are dropped.
  const Case cases[] = {
      {nullptr, 7, 4, 96, "07-04-96"},
      {"", 12, 31, 124, "12-31-24"},
      {"mdycC-", 3, 5, 100, "03050020002000-"},
      {"MxD/Y C", 1, 2, 99, "0102991999"},
      {"CCCCCCCCC", 1, 1, 124, "20242024202420242024202420242024"},  // only eight are read
      {"DDDDDDDDDD", 1, 1, 124, "0101010101010101"},
  };
  for (const Case& c : cases) {
    // Eight four-digit years, 32 characters, is the longest text these cases make.
    char out[kDateTextSize];
    char* end = FormatDate(out, c.format, c.month, c.day, c.year);
    EXPECT_STREQ(out, c.text) << (c.format != nullptr ? c.format : "(null)");
    // FormatDate returns a pointer to the end of the text it wrote.
    EXPECT_EQ(end, out + std::strlen(c.text));
  }
}

TEST_F(RendererTest, LiteralShowsTheRequestFormatCutToTenCharacters) {
  CopyText(style_.format, "M-D-Y");  // not used by this mode
  CopyText(request_.format, "12:30P-AB7");
  ExpectShows(CreateLiteralGIF(&ctx_), "12:30P-AB7");
  // A twelve-character format shows only its first ten.
  CopyText(request_.format, "123456789012");
  ExpectShows(CreateLiteralGIF(&ctx_), "1234567890");
}

TEST_F(RendererTest, RandomDependsOnlyOnTheSecond) {
  // The clock reads this same second for both calls, so the generator is seeded alike each time.
  fixedNow = 1000000000;
  // The classic generator's first value after srand(seed): bits 16..30 of
  // seed * 1103515245 + 12345 in 32 bits.
  uint32_t next = static_cast<uint32_t>(fixedNow) * 1103515245u + 12345u;
  // Masking with 0x7FFF keeps fifteen bits, so the expected number lies between 0 and 32767.
  std::string expected = std::to_string((next >> 16) & 0x7FFF);
  ExpectShows(CreateRandomGIF(&ctx_), expected.c_str());
  ExpectShows(CreateRandomGIF(&ctx_), expected.c_str());
}

TEST_F(RendererTest, GraphicHitsUsesOnlyTheRequestHitFormat) {
  Configure("ALLOWNEW=Y\n", kCounters);
  // The style's hit format D is ignored: with the request's format empty, VISITS's start, 5 Mar
  // 1996, shows as M-D-Y.
  CopyText(style_.hitFormat, "D");
  ExpectShows(CreateGraphicHitsGIF(&ctx_), "03-05-96");
  // The request's C shows the start year in four digits.
  CopyText(request_.hitFormat, "C");
  ExpectShows(CreateGraphicHitsGIF(&ctx_), "1996");
  // A new counter starts today.
  CopyText(request_.counterName, "FRESH");
  CopyText(request_.hitFormat, "");
  ExpectShows(CreateGraphicHitsGIF(&ctx_), "03-05-97");
  EXPECT_EQ(Count("VISITS"), 5);  // the hits modes never count
}

// ODD's month cannot be read, which gives the logged message; FRESH with ALLOWNEW=N and no login
// in the request is refused before the renderer and is never made.
TEST_F(RendererTest, GraphicHitsFailures) {
  Configure(std::string(kCredentials) + "ALLOWNEW=N\n", kCounters);
  CopyText(request_.counterName, "ODD");
  ExpectMessage(CreateGraphicHitsGIF(&ctx_), "Bad date format in counter file");
  CopyText(request_.counterName, "FRESH");
  style_.mode = kModeGraphicHits;
  ExpectRefused(AuthorizeAndRender(), "Tallix:New Counter");
  EXPECT_LT(counters_->FindCounter("FRESH", CounterLookup::kFind), 0);
}

// The authorize stage hands the counter it found to the renderer; a counter that did not
// exist there is created by the renderer, or found when another request created it in
// between, as one lookup inside the renderer would.
TEST_F(RendererTest, RendererUsesTheCounterTheAuthorizeStageFound) {
  Configure("ALLOWNEW=Y\n", kCounters);
  // RefusedRealm leaves the found counter's index in ctx_.counterIndex for the renderer to use.
  ASSERT_EQ(RefusedRealm(ModeOf(kModeCounter), &ctx_), nullptr);
  EXPECT_EQ(ctx_.counterIndex, counters_->FindCounter("VISITS", CounterLookup::kFind));
  ExpectShows(CreateCounterGIF(&ctx_), "000006");

  CopyText(request_.counterName, "FRESH");
  ASSERT_EQ(RefusedRealm(ModeOf(kModeCounter), &ctx_), nullptr);
  EXPECT_EQ(ctx_.counterIndex, kNoCounterIndex);
  // Another request makes FRESH and presets it to 41 before the renderer runs; the renderer then
  // finds it and counts it to 42.
  const int made = counters_->FindCounter("FRESH", CounterLookup::kCreate);
  counters_->UpdateCounter(made, CounterUpdate::kPreset, 41);
  ExpectShows(CreateCounterGIF(&ctx_), "000042");

  // The hits modes: a counter made in between keeps its start date.
  CopyText(request_.counterName, "LATER");
  ASSERT_EQ(RefusedRealm(ModeOf(kModeGraphicHits), &ctx_), nullptr);
  EXPECT_EQ(ctx_.counterIndex, kNoCounterIndex);
  // LATER is stamped on 4 Jul 1998 and drawn half a year later; the hits image keeps the stamped
  // date, not the date of drawing.
  fixedNow = UtcTime(1998, 7, 4, 10, 0);
  counters_->FindCounter("LATER", CounterLookup::kCreateStamped);
  fixedNow = UtcTime(1999, 1, 2, 10, 0);
  ExpectShows(CreateGraphicHitsGIF(&ctx_), "07-04-98");
}

TEST_F(RendererTest, HitsOnAFullTable) {
  // MAXCNTRS=1 is filled by DEFAULT, so the text hits mode cannot make FRESH.
  Configure("MAXCNTRS=1\n", "DEFAULT 0\n");
  CopyText(request_.counterName, "FRESH");
  ExpectMessage(CreateTextHitsGIF(&ctx_), "Cannot create new counter, max reached");
}

TEST_F(RendererTest, TextHitsLine) {
  Configure("", kCounters);
  struct Case {
    const char* hitFormat;
    ColorSpec color;
    const char* text;
    const char* styleAfter;  // the style's copy after "_" became blanks
  };
  // The default line names VISITS's start; %j is 065 since 1996 is a leap year (31+29+5), and %H%M
  // 0000 shows the start time as midnight. A set colour, first field 1, inks red.
  const Case cases[] = {
      {"", {0, 0, 0, 0}, "Hits since Mar 05:", ""},
      {"Since_%b_%Y", {0, 0, 0, 0}, "Since Mar 1996", "Since %b %Y"},
      {"%a_%j_%H%M", {1, 255, 0, 0}, "Tue 065 0000", "%a %j %H%M"},
  };
  for (const Case& c : cases) {
    CopyText(style_.hitFormat, c.hitFormat);
    style_.hitsColor = c.color;
    std::unique_ptr<GRImage> image = ImageOf(CreateTextHitsGIF(&ctx_));
    ASSERT_NE(image, nullptr);
    // The renderer turns each _ of the style's own hit format into a blank, changing the style in
    // place.
    EXPECT_STREQ(style_.hitFormat, c.styleAfter);
    // Each character takes 8 pixels plus a 5-pixel margin on each side: Hits since Mar 05: has 18
    // characters, giving 154.
    const int width = 8 * static_cast<int>(std::strlen(c.text)) + 10;
    ASSERT_EQ(image->width, width) << c.text;
    ASSERT_EQ(image->height, 26);
    EXPECT_EQ(image->transparentIndex, 0);
    EXPECT_EQ(image->interlaced, 1);
    EXPECT_EQ(SlotColor(*image, 0), (Rgb{255, 255, 255}));
    const Rgb ink = c.color.isSet ? Rgb{255, 0, 0} : Rgb{0, 0, 0};
    // The reference draws the same line in slot 1 at (5,5); its set pixels must be ink and all
    // others the white transparent background.
    GRImage glyphs;
    ASSERT_TRUE(glyphs.Allocate(width, 26).ok());
    glyphs.DrawString(BuiltinFont, 5, 5, c.text, 1);
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < 26; ++y) {
        Rgb want = glyphs.GetPixel(x, y) ? ink : Rgb{255, 255, 255};
        ASSERT_EQ(PixelColor(*image, x, y), want) << c.text << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(RendererTest, TextHitsRotatesAndCutsLongTexts) {
  Configure("", kCounters);
  // Turned 90 degrees, the 154-by-26 line becomes 26 wide and 154 high.
  style_.rotate = 90;
  std::unique_ptr<GRImage> image = ImageOf(CreateTextHitsGIF(&ctx_));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 26);
  EXPECT_EQ(image->height, 154);

  // Ten %c make about 240 characters; the line keeps 98.
  style_.rotate = 0;
  CopyText(style_.hitFormat, "%c%c%c%c%c%c%c%c%c%c");
  image = ImageOf(CreateTextHitsGIF(&ctx_));
  ASSERT_NE(image, nullptr);
  // The kept 98 characters give 98 * 8 + 10 = 794 pixels.
  EXPECT_EQ(image->width, 98 * 8 + 10);
}

TEST_F(RendererTest, RenderModeDispatchesOnTheStyleModeThroughTheModeTable) {
  Configure("", kCounters);
  CopyText(request_.format, "4:2");
  style_.mode = kModeLiteral;
  // kModeLiteral dispatches to the literal renderer, which draws the request's format 4:2.
  ExpectShows(RenderMode(&ctx_), "4:2");
  // Each of these five mode values, named or not, yields an image and counts VISITS once, from 5
  // to 10.
  for (int mode : {0, static_cast<int>(kModeCounter), 36, 46, 255}) {
    style_.mode = static_cast<uint8_t>(mode);
    EXPECT_NE(ImageOf(RenderMode(&ctx_)), nullptr);
  }
  EXPECT_EQ(Count("VISITS"), 10);  // five counter requests
  style_.mode = kModeTime;
  fixedNow = UtcTime(2024, 1, 1, 13, 45);
  ExpectShows(RenderMode(&ctx_), "01:45P");
}

}  // namespace
