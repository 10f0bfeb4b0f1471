/*
 * Drives the URL parser through the RequestTest fixture. Each case passes a URL to Parse and then
 * either runs a check over the RequestInfo fields it filled or compares the error text left in
 * message. A URL is a counter name followed by TAG=value tokens separated by '|'. Names, tags and
 * most values come out upper-cased, while formats keep their case, and each piece is cut to 20
 * characters. Every Parse starts info from the same start values, and record.urlParameters decides
 * whether tags are accepted at all.
 */
#include "request/ParseURL.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "RequestTestSupport.h"

namespace {

// One URL, the expected result and message, and a check of the fields it sets.
struct UrlCase {
  // Input text handed to Parse.
  const char* url;
  // Exact error text expected when the URL is rejected.
  const char* message;  // nullptr: accepted
  // Runs only for accepted URLs; null in the rejected cases.
  std::function<void(const RequestInfo&)> check;
};

// A colour counts as given only when isSet is 1 and all three components match.
void ExpectColor(const ColorSpec& c, int r, int g, int b) {
  EXPECT_EQ(1, c.isSet);
  EXPECT_EQ(r, c.red);
  EXPECT_EQ(g, c.green);
  EXPECT_EQ(b, c.blue);
}

// Parse, info, message and record used below come from RequestTest.
class ParseURLTest : public RequestTest {};

TEST_F(ParseURLTest, EveryTagAcceptsAndRejectsItsValues) {
  const UrlCase cases[] = {
      // the counter name and its tags
      {"", nullptr, [](const RequestInfo& r) {
         // An empty URL gives an empty name and shows the start values. frameWidth and maxDigits
         // are -1, the three flags are 2 (a value ParseFlag never writes), incrementType is 1, and
         // no colour is set.
         EXPECT_STREQ("", r.counterName);
         EXPECT_EQ(0, r.mode);
         EXPECT_EQ(-1, r.frameWidth);
         EXPECT_EQ(-1, r.maxDigits);
         EXPECT_EQ(0, r.rotate);
         EXPECT_EQ(2, r.allowTransparent);
         EXPECT_EQ(2, r.negate);
         EXPECT_EQ(2, r.dontDisplay);
         EXPECT_EQ(1, r.incrementType);
         EXPECT_EQ(0, r.frameColor.isSet);
         EXPECT_EQ(0, r.transparentColor.isSet);
         EXPECT_EQ(0, r.hitsColor.isSet);
       }},
      {"visits", nullptr, [](const RequestInfo& r) { EXPECT_STREQ("VISITS", r.counterName); }},
      {"CNT", nullptr, [](const RequestInfo& r) { EXPECT_STREQ("CNT", r.counterName); }},
      {"zz=", nullptr, [](const RequestInfo& r) { EXPECT_STREQ("ZZ", r.counterName); }},
      {"CNT=visits|DM=4", nullptr, [](const RequestInfo& r) {
         // CNT given as a tag sets the counter name just as a bare first token does.
         EXPECT_STREQ("VISITS", r.counterName);
         EXPECT_EQ(4, r.maxDigits);
       }},
      {"a|counter=b", nullptr, [](const RequestInfo& r) { EXPECT_STREQ("B", r.counterName); }},
      // STYLE
      {"visits|STY=blue|FW=3", nullptr, [](const RequestInfo& r) {
         EXPECT_STREQ("VISITS", r.counterName);
         EXPECT_STREQ("BLUE", r.styleName);
         EXPECT_EQ(3, r.frameWidth);
       }},
      {"v|style=Red", nullptr, [](const RequestInfo& r) { EXPECT_STREQ("RED", r.styleName); }},
      {"v|STY=green", "Style [GREEN] does not exist", nullptr},
      // FWIDTH
      {"v|FW=0", nullptr, [](const RequestInfo& r) { EXPECT_EQ(0, r.frameWidth); }},
      {"v|FWIDTH=50", nullptr, [](const RequestInfo& r) { EXPECT_EQ(50, r.frameWidth); }},
      {"v|FW=-3", nullptr, [](const RequestInfo& r) { EXPECT_EQ(3, r.frameWidth); }},
      {"v|FW=51", "Bad frame width: 51", nullptr},
      {"v|FW=x", "Bad frame width: x", nullptr},
      // DIGIT
      {"v|DIGIT=odo", nullptr, [](const RequestInfo& r) { EXPECT_STREQ("ODO", r.digitName); }},
      {"v|DN=../x", nullptr, [](const RequestInfo& r) { EXPECT_STREQ("../X", r.digitName); }},
      // DMAX
      {"v|DM=2", nullptr, [](const RequestInfo& r) { EXPECT_EQ(2, r.maxDigits); }},
      {"v|DMAX=10", nullptr, [](const RequestInfo& r) { EXPECT_EQ(10, r.maxDigits); }},
      {"v|DM=-5", nullptr, [](const RequestInfo& r) { EXPECT_EQ(5, r.maxDigits); }},
      {"v|DM=7x", nullptr, [](const RequestInfo& r) { EXPECT_EQ(7, r.maxDigits); }},
      {"v|DM=1", "Exceeded Max digit size: 1", nullptr},
      {"v|DM=11", "Exceeded Max digit size: 11", nullptr},
      // INCREMENT and PRESET on the same field, the last one wins
      {"v|INCR=n", nullptr, [](const RequestInfo& r) { EXPECT_EQ(0, r.incrementType); }},
      {"v|INCREMENT=Y", nullptr, [](const RequestInfo& r) { EXPECT_EQ(1, r.incrementType); }},
      {"v|INCR=maybe", "Bad Incr value: maybe", nullptr},
      {"v|PRE=0", nullptr, [](const RequestInfo& r) {
         // PRE writes the same field as INCR, setting incrementType to 2. So INCR=0|PRE=500 ends
         // at 2, while PRE=500|INCR=0 ends at 0.
         EXPECT_EQ(2, r.incrementType);
         EXPECT_EQ(0, r.presetValue);
       }},
      {"v|PRESET=999999999", nullptr, [](const RequestInfo& r) {
         EXPECT_EQ(999999999, r.presetValue);
       }},
      {"v|PRE=1000000000", "Preset out of range: 1000000000", nullptr},
      {"v|INCR=0|PRE=500", nullptr, [](const RequestInfo& r) {
         EXPECT_EQ(2, r.incrementType);
         EXPECT_EQ(500, r.presetValue);
       }},
      {"v|PRE=500|INCR=0", nullptr, [](const RequestInfo& r) { EXPECT_EQ(0, r.incrementType); }},
      // the flags
      {"v|TRAN=y|NEG=1|DONT=T", nullptr, [](const RequestInfo& r) {
         EXPECT_EQ(1, r.allowTransparent);
         EXPECT_EQ(1, r.negate);
         EXPECT_EQ(1, r.dontDisplay);
       }},
      {"v|TRANSPARENT=f|NEGATE=N|NODISPLAY=0", nullptr, [](const RequestInfo& r) {
         EXPECT_EQ(0, r.allowTransparent);
         EXPECT_EQ(0, r.negate);
         EXPECT_EQ(0, r.dontDisplay);
       }},
      {"v|TRAN=yes", "Bad Allow Transparent flag: yes", nullptr},
      {"v|NEG=YES", "Bad Negate flag: YES", nullptr},
      {"v|DONT=", "Bad Don't Display flag: ", nullptr},
      // formats keep their case
      {"v|FMT=%H:%M|HFMT=Since %b", nullptr, [](const RequestInfo& r) {
         EXPECT_STREQ("%H:%M", r.format);
         EXPECT_STREQ("Since %b", r.hitFormat);
       }},
      // colours
      {"v|FCOLOR=255;0;0|TRGB=00ff80|HCOLOR=navy", nullptr, [](const RequestInfo& r) {
         ExpectColor(r.frameColor, 255, 0, 0);
         ExpectColor(r.transparentColor, 0, 255, 128);
         ExpectColor(r.hitsColor, 0, 0, 128);
       }},
      {"v|FRGB=#0000FF", nullptr, [](const RequestInfo& r) { ExpectColor(r.frameColor, 0, 0, 255); }},
      {"v|FCOLOR=rouge", "Bad frame color: rouge", nullptr},
      {"v|TCOLOR=256;0;0", "Bad transparent color: 256;0;0", nullptr},
      {"v|HRGB=10;20", "Bad hits color: 10;20", nullptr},
      // ROTATE
      {"v|ROT=90", nullptr, [](const RequestInfo& r) { EXPECT_EQ(90, r.rotate); }},
      {"v|ROTATE=270", nullptr, [](const RequestInfo& r) { EXPECT_EQ(270, r.rotate); }},
      {"v|ROT=-90", nullptr, [](const RequestInfo& r) { EXPECT_EQ(90, r.rotate); }},
      {"v|ROT=45", "Rotate must be 90,180,270; Not 45", nullptr},
      {"v|ROT=360", "Rotate must be 90,180,270; Not 360", nullptr},
      {"v|ROT=abc", "Rotate must be 90,180,270; Not abc", nullptr},
      // MODE
      {"v|MODE=time", nullptr, [](const RequestInfo& r) { EXPECT_EQ(38, r.mode); }},
      {"v|MODE=crep", nullptr, [](const RequestInfo& r) { EXPECT_EQ(43, r.mode); }},
      {"v|MODE=clock", "Bad mode command: CLOCK", nullptr},
      {"v|MODE=", "Bad mode command: ", nullptr},
      // token syntax
      {"visits||DM=4", "Bad URL tag: []", nullptr},
      {"visits|DM=4|", nullptr, [](const RequestInfo& r) { EXPECT_EQ(4, r.maxDigits); }},
      {"v|xyz=1", "Bad URL tag: [XYZ]", nullptr},
      {"v|DM", "Exceeded Max digit size: ", nullptr},
      {"v|DM=4|DM=6", nullptr, [](const RequestInfo& r) { EXPECT_EQ(6, r.maxDigits); }},
      {"v|FMT=a=b", nullptr, [](const RequestInfo& r) { EXPECT_STREQ("a=b", r.format); }},
      // 20-character cuts of names, tags and values
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", nullptr, [](const RequestInfo& r) {
         // A counter name longer than 20 characters is cut to its first 20 instead of being
         // rejected.
         EXPECT_STREQ("ABCDEFGHIJKLMNOPQRST", r.counterName);
       }},
      {"v|FMT=123456789012345678901234", nullptr, [](const RequestInfo& r) {
         // Values are cut the same way: 24 digits keep only the first 20.
         EXPECT_STREQ("12345678901234567890", r.format);
       }},
      {"v|DM=00000000000000000004x", nullptr, [](const RequestInfo& r) {
         // The value is cut to 20 characters first, which still keeps the final 4, and the bounded
         // parse ignores anything after the digits.
         EXPECT_EQ(4, r.maxDigits);
       }},
      {"v|DMAXXXXXXXXXXXXXXXXXXXXXX=4", "Bad URL tag: [DMAXXXXXXXXXXXXXXXXX]", nullptr},
  };
  for (const UrlCase& c : cases) {
    // Labels every failure with the URL of the case that caused it.
    SCOPED_TRACE(c.url);
    const bool accepted = Parse(c.url);
    if (c.message == nullptr) {
      // On an unexpected rejection, the fixture's message is printed to show why.
      ASSERT_TRUE(accepted) << message;
      c.check(info);
    } else {
      ASSERT_FALSE(accepted);
      EXPECT_STREQ(c.message, message);
    }
  }
}

TEST_F(ParseURLTest, AFailureKeepsEarlierFieldsAndSkipsLaterTokens) {
  // DM=4 is applied, FW=99 fails, and NEG=1 is never reached. So maxDigits keeps 4 and negate
  // keeps its start value 2.
  ASSERT_FALSE(Parse("v|DM=4|FW=99|NEG=1"));
  EXPECT_EQ(4, info.maxDigits);
  EXPECT_EQ(2, info.negate);
}

TEST_F(ParseURLTest, WithUrlParametersOffOnlyTheBareNameIsAccepted) {
  // With URL parameters off, a bare name is still accepted, but any tag is rejected. The tag is
  // looked up first, so an unknown tag reports "Bad URL tag" rather than the disabled message.
  record.urlParameters = false;
  EXPECT_TRUE(Parse("visits"));
  EXPECT_STREQ("VISITS", info.counterName);
  EXPECT_FALSE(Parse("visits|DM=4"));
  EXPECT_STREQ("Parameters in URL Disabled", message);
  EXPECT_FALSE(Parse("visits|XYZ=1"));  // an unknown tag is reported first
  EXPECT_STREQ("Bad URL tag: [XYZ]", message);
}

TEST_F(ParseURLTest, EveryParseStartsFromTheStartValues) {
  // The first parse sets many fields; the second, with only a name, must find all of them back at
  // their start values.
  ASSERT_TRUE(Parse("a|DM=4|NEG=1|FCOLOR=red|STY=BLUE|MODE=TIME"));
  ASSERT_TRUE(Parse("b"));
  EXPECT_EQ(-1, info.maxDigits);
  EXPECT_EQ(2, info.negate);
  EXPECT_EQ(0, info.frameColor.isSet);
  EXPECT_STREQ("", info.styleName);
  EXPECT_EQ(0, info.mode);
}

}  // namespace
