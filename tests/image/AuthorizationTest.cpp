// The login check (exact, case-sensitive credentials) and the authorize stage: the guards
// of each mode of the mode table (a report's realm, a preset of the counter mode, a new
// counter while ALLOWNEW = N), their order, the verbose lines of each check, the counter
// handed to the renderer, and the open-reports warning.
#include "image/Authorization.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "common/Verbose.h"
#include "request/Keywords.h"

namespace {

using imagetest::RequestFixture;

constexpr char kCredentials[] = "LOGIN=admin\nPASSWORD=secret\n";
constexpr char kCounters[] = "DEFAULT 0\nVISITS 5 Mar 05 1996\n";

// A counter store that passes every call to another one and records the lookups; with
// findsNothing, a lookup finds no counter (as a store without DEFAULT would).
class RecordingStore : public CounterStore {
 public:
  explicit RecordingStore(CounterStore* inner) : inner_(inner) {}
  int FindCounter(const char* name, CounterLookup lookup) override {
    lookups.push_back(lookup);
    return findsNothing ? -1 : inner_->FindCounter(name, lookup);
  }
  int UpdateCounter(int index, CounterUpdate update, int32_t presetValue) override {
    return inner_->UpdateCounter(index, update, presetValue);
  }
  bool CounterStartDate(int index, char* out) override {
    return inner_->CounterStartDate(index, out);
  }
  bool CounterAt(int index, CounterEntry* out) const override {
    return inner_->CounterAt(index, out);
  }
  int CounterCount() const override { return inner_->CounterCount(); }
  int MaxCounters() const override { return inner_->MaxCounters(); }
  Status Save() override { return inner_->Save(); }

  std::vector<CounterLookup> lookups;
  bool findsNothing = false;

 private:
  CounterStore* inner_;
};

class AuthorizationTest : public RequestFixture {
 protected:
  // Reads the configuration and the counters, and puts the recording store in front of
  // the counter file.
  void ConfigureRecorded(const std::string& settings, const std::string& counters) {
    Configure(settings, counters);
    store_ = std::make_unique<RecordingStore>(counters_.get());
    parts_.counters = store_.get();
  }

  void UseCredentials(const char* user, const char* password) {
    CopyText(request_.userName, user);
    CopyText(request_.password, password);
  }

  // RefusedRealm for `mode` with the verbose lines it prints in *lines.
  const char* Authorize(int mode, std::string* lines) {
    const int wasVerbose = verbose;
    verbose = 1;
    testing::internal::CaptureStderr();
    const char* realm = RefusedRealm(ModeOf(mode), &ctx_);
    *lines = testing::internal::GetCapturedStderr();
    verbose = wasVerbose;
    return realm;
  }

  std::unique_ptr<RecordingStore> store_;
};

TEST_F(AuthorizationTest, AuthorizedComparesExactly) {
  Configure(kCredentials);
  struct Case {
    const char* user;
    const char* password;
    int result;
  };
  const Case cases[] = {
      {"admin", "secret", 1}, {"Admin", "secret", 0},
      {"admin", "SECRET", 0}, {"", "", 0},
      {"admin", "secre", 0},  {"admin", "secrets", 0},
      {"admi", "secret", 0},  {"secret", "admin", 0},
  };
  for (const Case& c : cases) {
    UseCredentials(c.user, c.password);
    EXPECT_EQ(Authorized(&ctx_), c.result == 1) << c.user << " / " << c.password;
  }
  EXPECT_EQ(ErrorLogText(), "");
}

TEST_F(AuthorizationTest, EmptySettingsLetRequestsWithoutCredentialsPass) {
  Configure("");
  EXPECT_TRUE(Authorized(&ctx_));
  UseCredentials("admin", "secret");  // still an exact comparison
  EXPECT_FALSE(Authorized(&ctx_));
}

// One request through the authorize stage: its mode, whether it presets (PRE=), whether its
// counter exists, ALLOWNEW, whether it brings the right login; the realm refused (or none)
// and the logins asked for (the "In Authorization" lines).
struct GuardCase {
  int mode;
  bool preset;
  bool exists;
  bool allowNew;
  bool login;
  const char* realm;
  int checks;
};

std::ostream& operator<<(std::ostream& out, const GuardCase& c) {
  return out << ModeOf(c.mode).name << "(" << c.mode << ")" << (c.preset ? " preset" : "")
             << (c.exists ? " existing" : " new") << " ALLOWNEW=" << (c.allowNew ? "Y" : "N")
             << (c.login ? " with login" : " without login");
}

constexpr const char* kNone = nullptr;
constexpr bool Pre = true, Visit = false;      // a preset, or a visit
constexpr bool Old = true, New = false;        // the counter exists, or not
constexpr bool AllowY = true, AllowN = false;  // ALLOWNEW
constexpr bool Login = true, NoLogin = false;  // the request's credentials

const GuardCase kGuardCases[] = {
    // The counter mode: a preset needs the login, asked before the counter is looked up;
    // a new counter while ALLOWNEW = N needs it too, asked again after a preset's.
    {kModeCounter, Visit, Old, AllowN, NoLogin, kNone, 0},
    {kModeCounter, Visit, New, AllowY, NoLogin, kNone, 0},
    {kModeCounter, Visit, New, AllowN, NoLogin, kRealmNewCounter, 1},
    {kModeCounter, Visit, New, AllowN, Login, kNone, 1},
    {kModeCounter, Pre, Old, AllowY, NoLogin, kRealmPreset, 1},
    {kModeCounter, Pre, Old, AllowY, Login, kNone, 1},
    {kModeCounter, Pre, New, AllowN, NoLogin, kRealmPreset, 1},
    {kModeCounter, Pre, New, AllowN, Login, kNone, 2},
    {kModeCounter, Pre, New, AllowY, Login, kNone, 1},
    // A code without a row of its own is guarded as the counter.
    {0, Pre, Old, AllowY, NoLogin, kRealmPreset, 1},
    {46, Visit, New, AllowN, NoLogin, kRealmNewCounter, 1},
    {255, Pre, New, AllowN, Login, kNone, 2},
    // The hits modes: a new counter while ALLOWNEW = N; a preset does nothing there.
    {kModeGraphicHits, Pre, Old, AllowN, NoLogin, kNone, 0},
    {kModeGraphicHits, Pre, New, AllowY, NoLogin, kNone, 0},
    {kModeGraphicHits, Visit, New, AllowN, NoLogin, kRealmNewCounter, 1},
    {kModeGraphicHits, Visit, New, AllowN, Login, kNone, 1},
    {kModeTextHits, Pre, New, AllowN, NoLogin, kRealmNewCounter, 1},
    {kModeTextHits, Visit, Old, AllowN, NoLogin, kNone, 0},
    // The reports: their own realm, always; no counter guard.
    {kModeCounterReport, Visit, Old, AllowY, NoLogin, kRealmCounterReport, 1},
    {kModeCounterReport, Pre, New, AllowN, Login, kNone, 1},
    {kModeParameterReport, Visit, Old, AllowY, NoLogin, kRealmParamReport, 1},
    {kModeParameterReport, Pre, New, AllowN, Login, kNone, 1},
    // The modes without a counter: no guard at all.
    {kModeTime, Pre, New, AllowN, NoLogin, kNone, 0},
    {kModeDate, Pre, New, AllowN, NoLogin, kNone, 0},
    {kModeLiteral, Pre, New, AllowN, NoLogin, kNone, 0},
    {kModeRandom, Pre, New, AllowN, NoLogin, kNone, 0},
};

TEST_F(AuthorizationTest, GuardsOfEachMode) {
  for (const GuardCase& c : kGuardCases) {
    SCOPED_TRACE(testing::PrintToString(c));
    ConfigureRecorded(std::string(kCredentials) + (c.allowNew ? "ALLOWNEW=Y\n" : "ALLOWNEW=N\n"),
                      kCounters);
    ResetRequestInfo(&request_);
    CopyText(request_.counterName, c.exists ? "VISITS" : "FRESH");
    if (c.preset) {
      request_.incrementType = kIncrementPreset;
      request_.presetValue = 500;
    }
    UseCredentials(c.login ? "admin" : "", c.login ? "secret" : "");
    ctx_.counterIndex = 7;  // left from an earlier request

    std::string lines;
    const char* realm = Authorize(c.mode, &lines);
    if (c.realm == nullptr) {
      EXPECT_EQ(realm, nullptr) << realm;
    } else {
      EXPECT_STREQ(realm, c.realm);
    }
    std::string expected;
    for (int i = 0; i < c.checks; ++i) {
      const bool refused = i == c.checks - 1 && c.realm != nullptr;
      expected += refused ? "In Authorization\nNOT Authorization\n" : "In Authorization\n";
    }
    EXPECT_EQ(lines, expected);

    // A counter-using mode looks its counter up once, without creating it, unless a
    // guard before the lookup refused (a report's realm, a preset), and hands what it
    // found to the renderer; every other request carries no counter.
    const bool looks = ModeOf(c.mode).counter != CounterUse::kNone &&
                       (c.realm == nullptr || c.realm == std::string(kRealmNewCounter));
    EXPECT_EQ(store_->lookups, looks ? std::vector<CounterLookup>{CounterLookup::kFind}
                                     : std::vector<CounterLookup>{});
    EXPECT_EQ(ctx_.counterIndex, looks && c.exists
                                     ? counters_->FindCounter("VISITS", CounterLookup::kFind)
                                     : kNoCounterIndex);
  }
}

// A request without a counter name stands for DEFAULT: never a new counter, even in a
// store that has no DEFAULT.
TEST_F(AuthorizationTest, NoCounterNameIsNeverANewCounter) {
  ConfigureRecorded(std::string(kCredentials) + "ALLOWNEW=N\n", kCounters);
  store_->findsNothing = true;
  for (int mode : {kModeCounter, kModeTextHits}) {
    std::string lines;
    EXPECT_EQ(Authorize(mode, &lines), nullptr) << mode;
    EXPECT_EQ(lines, "") << mode;
    EXPECT_EQ(ctx_.counterIndex, kNoCounterIndex) << mode;
  }
}

TEST(ModeTableTest, RowsNameTheirModeAndUnknownCodesAreTheCounter) {
  int rows = 0;
  for (const ModeRow* row = kModeTable; row->render != nullptr; ++row, ++rows) {
    EXPECT_STREQ(row->name, ModeName(row->code)) << row->code;
    EXPECT_EQ(&ModeOf(row->code), row) << row->name;
  }
  EXPECT_EQ(rows, kModeRandom - kModeCounter + 1);  // every code from COUNTER to RAND
  for (int code : {0, 36, 46, 255}) EXPECT_EQ(ModeOf(code).code, kModeCounter) << code;
}

TEST(WarnIfReportsOpenTest, WarnsOnlyWithoutLoginAndPassword) {
  struct Case {
    const char* settings;
    bool warns;
  };
  const Case cases[] = {{"", true}, {"LOGIN=admin\n", false}, {"PASSWORD=secret\n", false}};
  for (const Case& c : cases) {
    char pattern[] = "/tmp/imgparXXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    imagetest::WriteFile(pattern, c.settings);
    Configuration config;
    ASSERT_TRUE(ReadParameterFile(pattern, &config).ok());
    unlink(pattern);
    testing::internal::CaptureStderr();
    WarnIfReportsOpen(*config.settings);
    std::string out = testing::internal::GetCapturedStderr();
    if (c.warns) {
      EXPECT_EQ(out,
                "Warning: LOGIN and PASSWORD are empty: the counter and parameter reports, "
                "presets and new counters are open to everyone\n");
    } else {
      EXPECT_EQ(out, "") << c.settings;
    }
  }
}

}  // namespace
