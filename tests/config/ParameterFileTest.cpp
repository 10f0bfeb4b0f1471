// The parameter file, the settings and the styles: line and section rules, value forms, the
// clamps of senseless numbers, the settings dump, the missing file and the counter file
// loaded with the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "ConfigTestSupport.h"
#include "config/CounterFile.h"
#include "config/ParameterFile.h"

namespace {

using configtest::ConfigTestBase;
using configtest::WriteFile;

// Adds two helpers to the shared config fixture. Each test reads a parameter text through the
// base, then inspects settings(), styles() and status_ as the last read left them.
class ParameterFileTest : public ConfigTestBase {
 protected:
  // Joins the name to TEST_DATA_DIR, so fixtures such as layout.par come from the test data
  // directory. Read instead reads a file it writes under dir_, whose recorded path is
  // dir_/test.par.
  void ReadFixture(const char* name) { ReadPath(std::string(TEST_DATA_DIR) + "/" + name); }

  // Style i of the table read last.
  const GIFStyle& Slot(int i) {
    // EXPECT_LT records a failure but lets the test run on. Falling back to index 0 means a bad
    // index never reads outside the table. For example, Slot(5) with Count() == 2 fails the check
    // and returns DEFAULT.
    EXPECT_LT(i, styles().Count());
    return styles().At(i < styles().Count() ? i : 0);
  }
};

TEST_F(ParameterFileTest, DefaultsWithoutAnySetting) {
  // A comment and a blank line set nothing, so every value below is the built-in default, and only
  // the DEFAULT style exists.
  Read("# nothing but a comment\n\n");
  EXPECT_EQ(settings().allowNewCounters, 1);
  EXPECT_EQ(settings().beep, 0);
  EXPECT_EQ(settings().counterFilePath, "tqcount");
  EXPECT_EQ(settings().digitPath, "dig");
  EXPECT_EQ(settings().newCounterFile, 0);
  EXPECT_EQ(settings().logPath, "log");
  EXPECT_EQ(settings().logErrors, 1);
  EXPECT_EQ(settings().loginName, "");
  EXPECT_EQ(settings().logRequests, 1);
  EXPECT_EQ(settings().maxCounters, 10);
  EXPECT_EQ(settings().maxDigitSets, 10);
  EXPECT_EQ(settings().threadCount, 6);
  EXPECT_EQ(settings().urlParameters, 1);
  EXPECT_EQ(settings().password, "");
  EXPECT_EQ(settings().screenVisits, 0);
  EXPECT_EQ(settings().screenRecords, 2000);
  EXPECT_EQ(settings().screenMinutes, 30);
  EXPECT_EQ(settings().port, 81);
  EXPECT_EQ(settings().flushSeconds, 15);
  EXPECT_EQ(styles().Count(), 1);

  const GIFStyle& style = Slot(0);
  EXPECT_STREQ(style.styleName, "DEFAULT");
  EXPECT_EQ(style.mode, 0);
  EXPECT_EQ(style.allowTransparent, 2);
  EXPECT_EQ(style.negate, 0);
  EXPECT_EQ(style.dontDisplay, 0);
  EXPECT_EQ(style.frameWidth, 0);
  EXPECT_EQ(style.maxDigits, 6);
  EXPECT_EQ(style.rotate, 0);
  EXPECT_EQ(style.frameColor.isSet, 0);
  EXPECT_EQ(style.frameColor.green, 255);
  EXPECT_EQ(style.transparentColor.isSet, 0);
  EXPECT_EQ(style.transparentColor.green, 255);
  EXPECT_EQ(style.hitsColor.isSet, 0);
  EXPECT_STREQ(style.digitName, "DEFAULT");
  EXPECT_STREQ(style.format, "");
  EXPECT_STREQ(style.hitFormat, "");
  // An empty name matches no style, not even the only one in the table.
  EXPECT_EQ(styles().Find(""), nullptr);
  // The settings record the path of the file they were read from, here the test.par that Read
  // wrote under dir_.
  EXPECT_EQ(settings().parameterFilePath, dir_ + "/test.par");
  EXPECT_TRUE(status_.ok());
}

TEST_F(ParameterFileTest, LayoutRules) {
  ReadFixture("layout.par");
  EXPECT_EQ(settings().port, 880);                      // blanks around "=", trailing remark
  EXPECT_EQ(settings().threadCount, 3);                 // leading tab
  EXPECT_EQ(settings().counterFilePath, "counts=2024");  // only the first "=" splits
  EXPECT_EQ(settings().loginName, "admin");          // trailing "]" and blanks trimmed
  ASSERT_EQ(styles().Count(), 2);
  EXPECT_STREQ(Slot(1).styleName, "BLUE");
  EXPECT_STREQ(Slot(1).format, "[%d");         // the closing bracket is lost to trimming
  EXPECT_STREQ(Slot(1).hitFormat, "%d hits");  // blanks and tabs on both ends trimmed
}

TEST_F(ParameterFileTest, CarriageReturnLineEnds) {
  // A CR before each LF is dropped with the line end, and the CRLF-only line counts as blank. The
  // section name is upper-cased to BLUE, while the DIGIT value keeps its case.
  Read("PORT=90\r\n\r\n[blue]\r\nDIGIT=red\r\n");
  EXPECT_EQ(settings().port, 90);
  ASSERT_EQ(styles().Count(), 2);
  EXPECT_STREQ(Slot(1).styleName, "BLUE");
  EXPECT_STREQ(Slot(1).digitName, "red");
}

TEST_F(ParameterFileTest, KeywordsIgnoreCaseAndValuesKeepIt) {
  // "Mcnt" is accepted as a keyword for maxCounters, and lower-case keywords match as well. The
  // LOGIN and DIGIT values keep their mixed case.
  Read("port=91\nMcnt=5\nlogin=Admin\n[s]\ndigit=MixedCase\n");
  EXPECT_EQ(settings().port, 91);
  EXPECT_EQ(settings().maxCounters, 5);
  EXPECT_EQ(settings().loginName, "Admin");
  EXPECT_STREQ(Slot(1).digitName, "MixedCase");
}

TEST_F(ParameterFileTest, LongLinesAreReadInPieces) {
  // kParameterLineMax characters without the line end form one piece; the rest of the line
  // is the next.
  std::string first = "PORT=880" + std::string(kParameterLineMax - 8, ' ');
  // "PORT=880" plus kParameterLineMax - 8 blanks is exactly one full piece, so THREAD=3 is read as
  // the next piece and both settings apply.
  Read(first + "THREAD=3\n");
  EXPECT_EQ(settings().port, 880);
  EXPECT_EQ(settings().threadCount, 3);

  // A line of exactly kParameterLineMax characters with its line end: the lone LF left
  // over is skipped.
  std::string exact = "FORMAT=" + std::string(kParameterLineMax - 7, 'a');
  // "FORMAT=" plus kParameterLineMax - 7 letters fills a piece. The LF left over alone must not
  // stop the reading, so PORT=99 still applies.
  Read(exact + "\nPORT=99\n");
  EXPECT_EQ(settings().port, 99);

  // The continuation of an over-long value has no "=" and so ends the reading.
  Read("FORMAT=" + std::string(kParameterLineMax, 'x') + "\nPORT=99\n");
  EXPECT_EQ(settings().port, 81);
}

TEST_F(ParameterFileTest, LineWithoutEqualsEndsTheReading) {
  // The reading stops at "PORT 880". PORT=90 before it is kept, but THREAD=3 and the [BLUE]
  // section after it never take effect.
  Read("PORT=90\nPORT 880\nTHREAD=3\n[BLUE]\n");
  EXPECT_EQ(settings().port, 90);
  EXPECT_EQ(settings().threadCount, 6);
  EXPECT_EQ(styles().Count(), 1);
}

TEST_F(ParameterFileTest, FlagValues) {
  struct Case {
    const char* line;
    // A pointer to member lets one loop check flags in different fields of Settings.
    uint8_t Settings::*field;
    int expected;
  };
  // A flag value must be one character: Y, T or 1 sets 1, and N, F or 0 sets 0, in either case.
  // Anything else, such as "Yes", "No", "2" or an empty value, leaves the default. So OFLY=No
  // keeps 1 and BEEP=2 keeps 0.
  const Case cases[] = {
      {"ALLOWNEW=Yes", &Settings::allowNewCounters, 1},  // not one character: unchanged
      {"ALLOWNEW=N", &Settings::allowNewCounters, 0},
      {"ANEW=f", &Settings::allowNewCounters, 0},
      {"BEEP=y", &Settings::beep, 1},
      {"BEEP=T", &Settings::beep, 1},
      {"BEEP=", &Settings::beep, 0},  // empty: unchanged
      {"BEEP=2", &Settings::beep, 0},
      {"LOGREQ=0", &Settings::logRequests, 0},
      {"LOGERR=n", &Settings::logErrors, 0},
      {"NEWCFILE=1", &Settings::newCounterFile, 1},
      {"NCFL=t", &Settings::newCounterFile, 1},
      {"ONTHEFLY=F", &Settings::urlParameters, 0},
      {"OFLY=No", &Settings::urlParameters, 1},
      {"SCREEN=Y", &Settings::screenVisits, 1},
  };
  for (const Case& c : cases) {
    // Each Read starts again from the defaults, so a case sees only its own line.
    Read(std::string(c.line) + "\n");
    EXPECT_EQ(settings().*c.field, c.expected) << c.line;
  }
}

TEST_F(ParameterFileTest, IntegerSettingsAndTheirClamps) {
  struct Case {
    const char* line;
    int32_t Settings::*field;
    int32_t expected;
  };
  // Numbers are read from their leading digits: "12ab" gives 12, "abc" gives 0 and "+7" gives 7.
  // THREAD is held between 1 and kMaxThreadCount, MAXCNTRS and MAXDIG are at least 1 and capped,
  // and SRECORDS and FLUSH are at least 0. PORT and SCRTIME are stored as read.
  const Case cases[] = {
      {"PORT=8080", &Settings::port, 8080},
      {"PORT=70000", &Settings::port, 70000},  // not checked here
      {"PORT=12ab", &Settings::port, 12},
      {"PORT=abc", &Settings::port, 0},
      {"PORT=+7", &Settings::port, 7},
      {"SCRTIME=-5", &Settings::screenMinutes, -5},
      {"THREAD=0", &Settings::threadCount, 1},
      {"THREAD=-5", &Settings::threadCount, 1},
      {"THREAD=99999999999", &Settings::threadCount, kMaxThreadCount},
      {"THREAD=2147483647", &Settings::threadCount, kMaxThreadCount},
      {"THREAD=1024", &Settings::threadCount, 1024},
      {"MAXCNTRS=2147483647", &Settings::maxCounters, kMaxMaxCounters},
      {"MAXDIG=2147483647", &Settings::maxDigitSets, kMaxMaxDigitSets},
      {"SRECORDS=2147483647", &Settings::screenRecords, kMaxScreenRecords},
      {"MAXCNTRS=0", &Settings::maxCounters, 1},
      {"MAXCNTRS=abc", &Settings::maxCounters, 1},
      {"MAXDIG=-1", &Settings::maxDigitSets, 1},
      {"MAXDIG=2", &Settings::maxDigitSets, 2},
      {"SRECORDS=-3", &Settings::screenRecords, 0},
      {"SREC=0", &Settings::screenRecords, 0},
      {"FLUSH=-1", &Settings::flushSeconds, 0},
      {"FLUSH=0", &Settings::flushSeconds, 0},
  };
  for (const Case& c : cases) {
    Read(std::string(c.line) + "\n");
    EXPECT_EQ(settings().*c.field, c.expected) << c.line;
  }
}

TEST_F(ParameterFileTest, PathsAndCredentialsAreKeptWholeOrStopTheStartUp) {
  struct Case {
    const char* keyword;
    std::string Settings::*field;
    size_t max;
  };
  // Path settings allow PATH_MAX - 1 characters, and LOGIN and PASSWORD allow 255.
  const Case cases[] = {
      {"CFILE", &Settings::counterFilePath, PATH_MAX - 1},
      {"DPATH", &Settings::digitPath, PATH_MAX - 1},
      {"LPATH", &Settings::logPath, PATH_MAX - 1},
      {"LOGIN", &Settings::loginName, 255},
      {"PASSWORD", &Settings::password, 255},
  };
  for (const Case& c : cases) {
    const std::string longest(c.max, 'p');
    // The value of exactly the longest length is accepted whole. PORT=90 follows so that the
    // second read can show that the reading goes on past a rejected value.
    Read(std::string(c.keyword) + "=" + longest + "\nPORT=90\n");
    EXPECT_EQ(settings().*c.field, longest) << c.keyword;
    EXPECT_TRUE(status_.ok()) << c.keyword;

    // One character more fails the status with a message naming the keyword, the file, the length
    // and the limit. For LOGIN that is "is 256 characters long; the longest allowed is 255".
    Read(std::string(c.keyword) + "=" + longest + "q\nPORT=90\n");
    EXPECT_FALSE(status_.ok()) << c.keyword;
    EXPECT_EQ(status_.message(), std::string(c.keyword) + " in parameter file " + dir_ +
                                     "/test.par is " + std::to_string(c.max + 1) +
                                     " characters long; the longest allowed is " +
                                     std::to_string(c.max));
    EXPECT_NE(settings().*c.field, longest + "q") << c.keyword;  // the default stays
    EXPECT_EQ(settings().port, 90) << c.keyword;                  // reading goes on
  }
  // Style texts keep their first characters: a request names them with at most 20.
  Read("[S]\nDIGIT=" + std::string(30, 'd') + "\nFMT=" + std::string(30, 'f') + "\nHFMT=" +
       std::string(30, 'h') + "\n");
  // Unlike the settings above, a style text that is too long is cut to 20 characters without
  // failing the status.
  EXPECT_EQ(std::string(Slot(1).digitName), std::string(20, 'd'));
  EXPECT_EQ(std::string(Slot(1).format), std::string(20, 'f'));
  EXPECT_EQ(std::string(Slot(1).hitFormat), std::string(20, 'h'));
  EXPECT_TRUE(status_.ok());
}

// How the parameter file itself is opened and read: a byte-order mark, a line without "=",
// a path that is a directory.
TEST_F(ParameterFileTest, OperatorMistakesInTheParameterFile) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string text;
    int port;
    const char* warning;  // expected in the standard-error output ("" for none)
  };
  const Case cases[] = {
      {"byte-order mark", bom + "PORT=90\nLOGIN=Admin\n", 90, ""},
      {"byte-order mark before a section", bom + "[DEFAULT]\nPORT=90\n", 90, ""},
      {"mark inside the file stays a line without '='", "PORT=90\n" + bom + "\nPORT=91\n", 90,
       "line 2 has no \"=\""},
      {"line without '='", "PORT=90\n\n# c\nPORT 880\nPORT=91\n", 90,
       "line 4 has no \"=\""},
      {"long line counts as one line", "FORMAT=" + std::string(300, 'x') + "\nOOPS\n", 81,
       "line 2 has no"},
  };
  for (const Case& c : cases) {
    // Stderr is captured around Read so that the warning text and its line count can be checked.
    testing::internal::CaptureStderr();
    Read(c.text);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings().port, c.port) << c.name;
    // An empty warning in a case means the read must print nothing at all.
    if (c.warning[0] == '\0') {
      EXPECT_EQ(err, "") << c.name;
    } else {
      EXPECT_NE(err.find(c.warning), std::string::npos) << c.name << ": " << err;
      // Exactly one line is printed: one warning and no further output.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    }
  }
  Configuration config;
  // Opening the directory as a parameter file fails, and no settings are handed back in config.
  EXPECT_FALSE(ReadParameterFile(dir_.c_str(), &config).ok()) << "a directory is not a parameter file";
  EXPECT_EQ(config.settings, nullptr);
}

TEST_F(ParameterFileTest, StyleNumbersModesAndFlags) {
  struct Case {
    const char* line;
    int32_t GIFStyle::*field;
    int32_t expected;
  };
  const Case numbers[] = {
      {"DMAX=12", &GIFStyle::maxDigits, 8},   {"DM=8", &GIFStyle::maxDigits, 8},
      {"DMAX=abc", &GIFStyle::maxDigits, 0},  {"DMAX=-3", &GIFStyle::maxDigits, 0},
      {"DMAX=7x", &GIFStyle::maxDigits, 7},   {"FWIDTH=80", &GIFStyle::frameWidth, 50},
      {"FW=50", &GIFStyle::frameWidth, 50},   {"FWIDTH=-4", &GIFStyle::frameWidth, 0},
      {"ROTATE=45", &GIFStyle::rotate, 45},   {"ROT=-90", &GIFStyle::rotate, -90},
  };
  for (const Case& c : numbers) {
    Read(std::string("[S]\n") + c.line + "\n");
    EXPECT_EQ(Slot(1).*c.field, c.expected) << c.line;
  }

  struct ByteCase {
    const char* line;
    uint8_t GIFStyle::*field;
    int expected;
  };
  const ByteCase bytes[] = {
      {"MODE=time", &GIFStyle::mode, 38},      {"MODE=Crep", &GIFStyle::mode, 43},
      {"MODE=clock", &GIFStyle::mode, 37},     {"MODE=", &GIFStyle::mode, 37},
      {"NEGATE=Y", &GIFStyle::negate, 1},      {"NEG=yes", &GIFStyle::negate, 0},
      {"NODISPLAY=t", &GIFStyle::dontDisplay, 1},
      {"TRANSPARENT=1", &GIFStyle::allowTransparent, 1},
      {"TRAN=n", &GIFStyle::allowTransparent, 0},
      {"TRAN=x", &GIFStyle::allowTransparent, 2},
  };
  for (const ByteCase& c : bytes) {
    Read(std::string("[S]\n") + c.line + "\n");
    EXPECT_EQ(Slot(1).*c.field, c.expected) << c.line;
  }
}

TEST_F(ParameterFileTest, UrlOnlyTagsAreIgnored) {
  // CNT, INCR, PRESET, STYLE and an unknown keyword are passed over without stopping the reading,
  // since DMAX=4 after them still applies. STYLE=BLUE neither renames S nor adds a style.
  Read("[S]\nCNT=visits\nINCR=0\nPRESET=5\nSTYLE=BLUE\nUNKNOWN=1\nDMAX=4\n");
  EXPECT_EQ(styles().Count(), 2);
  EXPECT_STREQ(Slot(1).styleName, "S");
  EXPECT_EQ(Slot(1).maxDigits, 4);
}

TEST_F(ParameterFileTest, ColourValues) {
  struct Case {
    const char* value;
    int isSet;
    int red, green, blue;
  };
  // A colour is six hex digits without "#", three decimal parts separated by ";" (blanks allowed),
  // or a name in any case. A part above 255 or an unknown name leaves isSet at 0.
  const Case cases[] = {
      {"#FF0000", 0, 0, 0, 0},  // everything from "#" on is a comment: empty value
      {"FF0000", 1, 255, 0, 0},
      {"255;0;0", 1, 255, 0, 0},
      {"red", 1, 255, 0, 0},
      {"RED", 1, 255, 0, 0},
      {"1; 2; 3", 1, 1, 2, 3},
      {"256;0;0", 0, 0, 0, 0},
      {"rouge", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    for (const char* keyword : {"FCOLOR", "TRGB", "HCOLOR"}) {
      Read(std::string("[S]\n") + keyword + "=" + c.value + "\n");
      const GIFStyle& style = Slot(1);
      // The colour field to check is chosen by the first letter of the keyword: F for frame, T for
      // transparent, anything else for hits.
      const ColorSpec& color = keyword[0] == 'F'   ? style.frameColor
                               : keyword[0] == 'T' ? style.transparentColor
                                                   : style.hitsColor;
      SCOPED_TRACE(std::string(keyword) + "=" + c.value);
      EXPECT_EQ(color.isSet, c.isSet);
      if (c.isSet) {
        EXPECT_EQ(color.red, c.red);
        EXPECT_EQ(color.green, c.green);
        EXPECT_EQ(color.blue, c.blue);
      }
    }
  }
}

TEST_F(ParameterFileTest, InvalidColourUnsetsAnInheritedOne) {
  // A new section starts as a copy of DEFAULT. S copies the red frame, and then the invalid colour
  // clears it. T copies DEFAULT again, so the error in S does not reach it.
  Read("[DEFAULT]\nFCOLOR=red\n[S]\nFCOLOR=rouge\n[T]\n");
  EXPECT_EQ(Slot(0).frameColor.isSet, 1);
  EXPECT_EQ(Slot(1).frameColor.isSet, 0);
  EXPECT_EQ(Slot(2).frameColor.isSet, 1);
  EXPECT_EQ(Slot(2).frameColor.red, 255);
}

TEST_F(ParameterFileTest, SectionsInLowerCase) {
  // Section names are upper-cased. [default] goes back to slot 0 instead of adding a slot, so only
  // three styles exist.
  Read("[blue]\nDMAX=3\n[default]\nDMAX=4\n[Green]\n");
  ASSERT_EQ(styles().Count(), 3);
  EXPECT_STREQ(Slot(1).styleName, "BLUE");
  EXPECT_STREQ(Slot(2).styleName, "GREEN");
  EXPECT_EQ(Slot(0).maxDigits, 4);
  EXPECT_EQ(Slot(1).maxDigits, 3);
  EXPECT_EQ(Slot(2).maxDigits, 6);  // copied before DEFAULT's DMAX=4 was read
}

TEST_F(ParameterFileTest, DefaultValuesBeforeAndAfterTheFirstNamedSection) {
  ReadFixture("defaults.par");
  ASSERT_EQ(styles().Count(), 3);
  // Slot 0 ends with values, 3 digits and digit "plain", that neither named style has. So what a
  // named style holds is not DEFAULT's final state.
  const GIFStyle& base = Slot(0);
  EXPECT_EQ(base.maxDigits, 3);
  EXPECT_EQ(base.negate, 1);
  EXPECT_EQ(base.dontDisplay, 1);
  EXPECT_STREQ(base.digitName, "plain");

  for (int i : {1, 2}) {
    const GIFStyle& style = Slot(i);
    SCOPED_TRACE(style.styleName);
    EXPECT_EQ(style.negate, 0);       // never copied
    EXPECT_EQ(style.dontDisplay, 0);  // never copied
    EXPECT_STREQ(style.digitName, "green");
    EXPECT_EQ(style.frameColor.isSet, 1);
    EXPECT_EQ(style.frameColor.red, 255);
    EXPECT_EQ(style.rotate, 90);
  }
  EXPECT_STREQ(Slot(1).styleName, "ONE");
  EXPECT_EQ(Slot(1).maxDigits, 4);
  EXPECT_STREQ(Slot(2).styleName, "TWO");
  EXPECT_EQ(Slot(2).maxDigits, 5);
}

TEST_F(ParameterFileTest, StyleKeywordsBeforeAnySectionChangeNoStyle) {
  // Style keywords before the first section change neither DEFAULT nor the later style A. They
  // also do not stop the reading, since PORT=90 after them applies.
  Read("DMAX=3\nDIGIT=early\nPORT=90\n[A]\n");
  EXPECT_EQ(settings().port, 90);
  EXPECT_EQ(Slot(0).maxDigits, 6);
  EXPECT_STREQ(Slot(0).digitName, "DEFAULT");
  EXPECT_EQ(Slot(1).maxDigits, 6);
  EXPECT_STREQ(Slot(1).digitName, "DEFAULT");
}

TEST_F(ParameterFileTest, ThirtyFiveSectionsFillTheThirtySlots) {
  std::string text;
  // DEFAULT and S1 to S28 fill slots 0 to 28. S29 to S35 then all land in slot 29, which keeps its
  // earlier values: the name becomes S35, the FORMAT from S29 survives and ROTATE ends at 35.
  for (int i = 1; i <= 35; ++i) {
    text += "[S" + std::to_string(i) + "]\n";
    if (i == 29) text += "FORMAT=from29\n";
    if (i >= 30) text += "ROTATE=" + std::to_string(i) + "\n";
  }
  Read(text);
  EXPECT_EQ(styles().Count(), 30);
  EXPECT_STREQ(Slot(28).styleName, "S28");
  EXPECT_EQ(Slot(28).rotate, 0);
  EXPECT_STREQ(Slot(29).styleName, "S35");
  EXPECT_STREQ(Slot(29).format, "from29");
  EXPECT_EQ(Slot(29).rotate, 35);
}

TEST_F(ParameterFileTest, DuplicateSectionNamesFindTheFirst) {
  // The second [A] adds a fourth slot instead of reopening the first. Find returns the first
  // match, slot 1, whose DMAX is 3.
  Read("[A]\nDMAX=3\n[B]\n[A]\nDMAX=5\n");
  ASSERT_EQ(styles().Count(), 4);
  EXPECT_STREQ(Slot(3).styleName, "A");
  EXPECT_EQ(Slot(3).maxDigits, 5);
  EXPECT_EQ(styles().Find("A"), &styles().At(1));
  EXPECT_EQ(styles().Find("B"), &styles().At(2));
  EXPECT_EQ(styles().Find("a"), nullptr);  // exact comparison
  EXPECT_EQ(styles().Find(""), nullptr);
  EXPECT_EQ(styles().Find(nullptr), nullptr);
  EXPECT_EQ(styles().Find("DEFAULT"), &styles().At(0));
  EXPECT_TRUE(styles().StyleExists("B"));
  EXPECT_FALSE(styles().StyleExists("C"));
}

TEST_F(ParameterFileTest, ReadingAgainStartsFromTheDefaults) {
  // A second Read forgets everything from the first: the port, the password and the styles A and
  // B.
  Read("PORT=90\nPASSWORD=x\n[A]\nDMAX=3\n[B]\n");
  Read("THREAD=2\n");
  EXPECT_EQ(settings().port, 81);
  EXPECT_EQ(settings().password, "");
  EXPECT_EQ(settings().threadCount, 2);
  ASSERT_EQ(styles().Count(), 1);
  EXPECT_EQ(styles().Find("A"), nullptr);
  EXPECT_EQ(Slot(0).maxDigits, 6);
}

TEST_F(ParameterFileTest, MissingFile) {
  std::string missing = dir_ + "/missing.par";
  Configuration config;
  // A file that cannot be opened fails with the path in the message and leaves both the settings
  // and the styles pointers null.
  Status status = ReadParameterFile(missing.c_str(), &config);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "Cannot open parameter file " + missing);
  EXPECT_EQ(config.settings, nullptr);
  EXPECT_EQ(config.styles, nullptr);
}

TEST_F(ParameterFileTest, ParameterFilePathIsKeptWhole) {
  // sub is dir_ plus 201 characters, so path is 207 characters long and still kept unchanged in
  // parameterFilePath.
  std::string sub = dir_ + "/" + std::string(200 - dir_.size(), 'd');
  ASSERT_TRUE(std::filesystem::create_directory(sub));
  std::string path = sub + "/p.par";
  WriteFile(path, "PORT=90\n");
  ReadPath(path);
  EXPECT_EQ(settings().port, 90);
  EXPECT_EQ(settings().parameterFilePath, path);
}

// --- settings dump ---

TEST_F(ParameterFileTest, DumpOfTheDefaults) {
  Read("");
  // Most flags print as Yes/No, while Beep prints its number. Texts print in brackets. The style
  // block has no colour, Format or Hit Format lines while these are unset or empty.
  EXPECT_EQ(Dump(),
            "# of  thread = 6\n"
            "Max Counters = 10\n"
            "Max Digits   = 10\n"
            "Socket port  = 81\n"
            "Beep         = 0\n"
            "Sec to flush = 15\n"
            "Allow new    = Yes\n"
            "Log requests = Yes\n"
            "Log errors   = Yes\n"
            "Counter file = No\n"
            "On the fly   = Yes\n"
            "Screen       = No\n"
            "Screen time  = 30\n"
            "Counter file = [tqcount]\n"
            "Digit path   = [dig]\n"
            "Login name   = []\n"
            "Login passw  = []\n"
            "# of styles  = 1\n"
            "\n[DEFAULT]\n\n"
            "Frame  width = 0\n"
            "Max # digits = 6\n"
            "Digit image  = [DEFAULT]\n"
            "Rotate       = [0]\n"
            "Mode         = [0]\n"
            "Allow Trans  = [2]\n"
            "Negate Image = [0]\n");
}

TEST_F(ParameterFileTest, DumpOfASmallFile) {
  ReadFixture("dump.par");
  // The password prints as eight asterisks, and colour lines appear only for colours that are set.
  // Each colour part prints in hex as two characters padded with a blank, so 0, 5, 255 gives " 0",
  // " 5" and "ff". The Name is empty unless the colour has a known name. BLUE shows the frame and
  // hits colours copied from DEFAULT.
  EXPECT_EQ(Dump(),
            "# of  thread = 4\n"
            "Max Counters = 50\n"
            "Max Digits   = 3\n"
            "Socket port  = 8080\n"
            "Beep         = 1\n"
            "Sec to flush = 30\n"
            "Allow new    = No\n"
            "Log requests = No\n"
            "Log errors   = Yes\n"
            "Counter file = Yes\n"
            "On the fly   = No\n"
            "Screen       = Yes\n"
            "Screen time  = 10\n"
            "Counter file = [data/counts]\n"
            "Digit path   = [digits]\n"
            "Login name   = [admin]\n"
            "Login passw  = [********]\n"
            "# of styles  = 2\n"
            "\n[DEFAULT]\n\n"
            "Frame color  = 0 5 255  Hex: # 0 5ff Name = \n"
            "Hits  color  = 255 0 0  Hex: #ff 0 0 Name = red\n"
            "Frame  width = 0\n"
            "Max # digits = 6\n"
            "Digit image  = [DEFAULT]\n"
            "Rotate       = [0]\n"
            "Mode         = [0]\n"
            "Allow Trans  = [2]\n"
            "Negate Image = [0]\n"
            "\n[BLUE]\n\n"
            "Frame color  = 0 5 255  Hex: # 0 5ff Name = \n"
            "Trans color  = 0 0 128  Hex: # 0 080 Name = NavyBlue\n"
            "Hits  color  = 255 0 0  Hex: #ff 0 0 Name = red\n"
            "Frame  width = 3\n"
            "Max # digits = 6\n"
            "Digit image  = [Blue]\n"
            "Rotate       = [0]\n"
            "Mode         = [38]\n"
            "Allow Trans  = [1]\n"
            "Negate Image = [1]\n"
            "Format       = [%H:%M]\n"
            "Hit Format   = [%d hits]\n");
}

TEST_F(ParameterFileTest, DumpNeverShowsThePassword) {
  for (const char* password : {"Zz", "s3cr3t", "a-much-longer-pass-word"}) {
    Read(std::string("PASSWORD=") + password + "\n");
    std::string dump = Dump();
    // The mask is always eight asterisks, so the dump reveals neither the password nor its length.
    EXPECT_NE(dump.find("Login passw  = [********]\n"), std::string::npos) << password;
    EXPECT_EQ(dump.find(password), std::string::npos) << password;
  }
}

TEST_F(ParameterFileTest, DumpShowsTheClampedValues) {
  // The dump shows the clamped values, not the numbers written in the file.
  Read("THREAD=0\nFLUSH=-9\n[S]\nFWIDTH=-2\nDMAX=-1\n");
  std::string dump = Dump();
  EXPECT_NE(dump.find("# of  thread = 1\n"), std::string::npos);
  EXPECT_NE(dump.find("Sec to flush = 0\n"), std::string::npos);
  EXPECT_NE(dump.find("\n[S]\n\nFrame  width = 0\nMax # digits = 0\n"), std::string::npos);
}

TEST_F(ParameterFileTest, ProxiesAndNoCacheAreReadAndShownOnlyWhenSet) {
  // Every PROXY line adds its addresses; a malformed item is dropped, the others kept.
  Read("PROXY = 127.0.0.1, 10.1.0.0/16\nproxy=192.168.7.1/24 # lb\nPROXY = nohost,::1\n"
       "NOCACHE = Y\nSCRTIME = 5\n");
  EXPECT_EQ(FormatProxyRanges(settings().proxies), "127.0.0.1,10.1.0.0/16,192.168.7.0/24");
  EXPECT_EQ(settings().noCache, 1);
  const std::string dump = Dump();
  // The Proxies and No cache lines sit between Screen time and the Counter file path.
  EXPECT_NE(dump.find("Screen time  = 5\n"
                      "Proxies      = [127.0.0.1,10.1.0.0/16,192.168.7.0/24]\n"
                      "No cache     = Yes\n"
                      "Counter file = [tqcount]\n"),
            std::string::npos)
      << dump;

  // Reading again starts without them; NOCACHE = N shows nothing, as a file without it.
  Read("NOCACHE = N\nPROXY =\n");
  EXPECT_TRUE(settings().proxies.empty());
  EXPECT_EQ(settings().noCache, 0);
  const std::string plain = Dump();
  Read("");
  // An empty PROXY and NOCACHE = N give the same dump as an empty file.
  EXPECT_EQ(plain, Dump());
}

// --- the counter file loaded with the settings ---

// Loads the counter file as the server does: CFILE, MAXCNTRS and NEWCFILE.
Status LoadCounterFile(const Settings& settings, CounterFile* file) {
  // The counter file gets its path, its row limit and the permission to create it from the
  // settings.
  return file->LoadCounterValues(settings.counterFilePath.c_str(), settings.maxCounters,
                          settings.newCounterFile);
}

TEST_F(ParameterFileTest, CounterStoreUsesTheFileSettings) {
  std::string counts = dir_ + "/counts";
  Read("CFILE=" + counts + "\nMAXCNTRS=2\nNEWCFILE=Y\n");
  CounterFile file;
  ASSERT_TRUE(LoadCounterFile(settings(), &file).ok());
  EXPECT_TRUE(std::filesystem::exists(counts));  // created, since NEWCFILE allows it
  EXPECT_EQ(file.CounterCount(), 0);
  // Rows are handed out from 0. With MAXCNTRS=2 the third new name gets -1.
  EXPECT_EQ(file.FindCounter("A", CounterLookup::kCreate), 0);
  EXPECT_EQ(file.FindCounter("B", CounterLookup::kCreate), 1);
  EXPECT_EQ(file.FindCounter("C", CounterLookup::kCreate), -1);  // MAXCNTRS rows only
  EXPECT_EQ(file.UpdateCounter(1, CounterUpdate::kPreset, 41), 41);
  // kIncrement with a value of 0 still adds one to 41.
  EXPECT_EQ(file.UpdateCounter(1, CounterUpdate::kIncrement, 0), 42);
  EXPECT_EQ(file.CountersDirty(), 1);
  CounterEntry row;
  ASSERT_TRUE(file.CounterAt(1, &row));
  EXPECT_STREQ(row.name, "B");
  EXPECT_EQ(row.count, 42);
  char date[kStartDateMax + 1];
  EXPECT_TRUE(file.CounterStartDate(0, date));
  // The start date text of a row is 11 characters long.
  EXPECT_EQ(strlen(date), 11u);
  EXPECT_TRUE(file.Save().ok());
  // Save clears the dirty flag that the updates set.
  EXPECT_EQ(file.CountersDirty(), 0);
}

TEST_F(ParameterFileTest, CounterFileMayNotBeCreatedWithoutNewCounterFile) {
  // Without NEWCFILE the absent counter file is not created, and loading fails.
  Read("CFILE=" + dir_ + "/absent\n");
  CounterFile file;
  const Status loaded = LoadCounterFile(settings(), &file);
  EXPECT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.message(), "Not allowed to create new counter file");
}

}  // namespace

// STORE and STOREKEY: kept as written, shown (password masked) only when a shared store is
// set, so the dump of a site on the counter file does not change.
TEST_F(ParameterFileTest, SharedStoreSettings) {
  struct Case {
    const char* text;
    bool shared;
    const char* key;
    const char* dumped;  // the two dump lines, or "" when none
  };
  // STORE=file is not a shared store. In a shared URL the password is masked up to the last "@"
  // before the host. An empty STOREKEY keeps the default key.
  const Case cases[] = {
      {"", false, "tallix", ""},
      {"STORE=file\n", false, "tallix", ""},
      {"STORE = redis://:pa:ss@w@db.local:6380/2\nSTOREKEY = siteA\n", true, "siteA",
       "Store        = [redis://:********@db.local:6380/2]\nStore key    = [siteA]\n"},
      {"STORE=redis://127.0.0.1\nSTOREKEY=\n", true, "tallix",
       "Store        = [redis://127.0.0.1]\nStore key    = [tallix]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Read(c.text);
    EXPECT_EQ(settings().UsesSharedStore(), c.shared);
    EXPECT_EQ(settings().storeKey, c.key);
    const std::string dump = Dump();
    const size_t from = dump.find("Login passw");
    const size_t to = dump.find("# of styles");
    // Only the text after the "Login passw" line and before "# of styles" is kept, so it is empty
    // when no store lines are dumped.
    const std::string between = dump.substr(dump.find('\n', from) + 1, to - dump.find('\n', from) - 1);
    EXPECT_EQ(between, c.dumped);
    // The password part of the store URL must not appear anywhere in the dump.
    EXPECT_EQ(dump.find("pa:ss"), std::string::npos);
  }
}
