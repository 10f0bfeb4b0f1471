// Authorization: the Basic-credentials check and the guards of a mode.
#include "image/Authorization.h"

#include <cstdio>
#include <cstring>

#include "common/CopyText.h"
#include "common/Verbose.h"
#include "config/CounterStore.h"
#include "config/Settings.h"
#include "image/Modes.h"
#include "image/RequestContext.h"
#include "image/ServerParts.h"
#include "request/RequestInfo.h"

namespace {

// Credentials are compared in buffers of this size, every byte, so that the time taken
// does not tell where a guess went wrong.
constexpr int kCredentialBufferSize = kCredentialMax + 1;
static_assert(kLoginNameMax < kCredentialBufferSize && kPasswordMax < kCredentialBufferSize);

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

// The guards of a mode that uses the request's counter: a preset (the counter mode only),
// then a new counter while ALLOWNEW = N. The preset is checked before the lookup, so a
// refused preset does not look the counter up.
const char* CounterGuards(CounterUse use, RequestContext* ctx) {
  const RequestInfo& request = *ctx->request;
  if (use == CounterUse::kCounts && request.incrementType == kIncrementPreset && !Authorized(ctx)) {
    return kRealmPreset;
  }
  ctx->counterIndex = ctx->parts->counters->FindCounter(request.counterName, CounterLookup::kFind);
  if (ctx->counterIndex < 0 && request.counterName[0] != '\0' &&
      !ctx->parts->settings->allowNewCounters && !Authorized(ctx)) {
    return kRealmNewCounter;
  }
  return nullptr;
}

}  // namespace

bool Authorized(const RequestContext* ctx) {
  if (verbose) fprintf(stderr, "In Authorization\n");
  const Settings& settings = *ctx->parts->settings;
  const RequestInfo& request = *ctx->request;
  // Both comparisons always run, so the time does not tell which of the two failed.
  const bool nameMatches = SameCredential(settings.loginName.c_str(), request.userName);
  const bool passwordMatches = SameCredential(settings.password.c_str(), request.password);
  if (nameMatches & passwordMatches) return true;
  if (verbose) fprintf(stderr, "NOT Authorization\n");
  return false;
}

const char* RefusedRealm(const ModeRow& mode, RequestContext* ctx) {
  ctx->counterIndex = kNoCounterIndex;
  if (mode.realm != nullptr && !Authorized(ctx)) return mode.realm;
  if (mode.counter == CounterUse::kNone) return nullptr;
  return CounterGuards(mode.counter, ctx);
}

void WarnIfReportsOpen(const Settings& settings) {
  if (!settings.loginName.empty() || !settings.password.empty()) return;
  fprintf(stderr,
          "Warning: LOGIN and PASSWORD are empty: the counter and parameter reports, presets "
          "and new counters are open to everyone\n");
}
