// ServerInfo: defaults, the settings dump and the counter-store forwarding.
#include "config/ServerInfo.h"

#include <strings.h>

#include "common/CopyText.h"
#include "request/Colors.h"
#include "request/Keywords.h"
#include "platform/GlobalLock.h"

namespace {

// Defaults of the settings that the parameter file does not set.
constexpr uint8_t kDefaultAllowNew = 1;
constexpr uint8_t kDefaultBeep = 0;
constexpr const char* kDefaultCounterFile = "tqcount";
constexpr const char* kDefaultDigitPath = "dig";
constexpr uint8_t kDefaultNewCounterFile = 0;
constexpr const char* kDefaultLogPath = "log";
constexpr uint8_t kDefaultLogErrors = 1;
constexpr uint8_t kDefaultLogRequests = 1;
constexpr uint8_t kDefaultNoCache = 0;
constexpr int32_t kDefaultMaxCounters = 10;
constexpr int32_t kDefaultMaxDigitSets = 10;
constexpr int32_t kDefaultThreadCount = 6;
constexpr uint8_t kDefaultUrlParameters = 1;
constexpr uint8_t kDefaultScreenVisits = 0;
constexpr int32_t kDefaultScreenRecords = 2000;
constexpr int32_t kDefaultScreenMinutes = 30;
constexpr int32_t kDefaultPort = 81;
constexpr int32_t kDefaultFlushSeconds = 15;

// Shown for the password in the dump whenever one is set, whatever its length.
constexpr const char* kPasswordMask = "********";

}  // namespace

// parameterFile is cleared only here, because SetDefaults leaves it alone and a path kept from an
// earlier load must survive the reset that comes before each reading of the file.
ServerInfo::ServerInfo() {
  parameterFile[0] = '\0';
  SetDefaults();
}

ServerInfo::~ServerInfo() = default;

// Resets every parameter-file setting, every style slot and the reading state. The counter file, a
// shared store and the digit-set cache are not touched here.
void ServerInfo::SetDefaults() {
  allowNewCounters = kDefaultAllowNew;
  beep = kDefaultBeep;
  CopyText(counterFile, kDefaultCounterFile);
  CopyText(digitPath, kDefaultDigitPath);
  newCounterFile = kDefaultNewCounterFile;
  CopyText(logPath, kDefaultLogPath);
  logErrors = kDefaultLogErrors;
  loginName[0] = '\0';
  logRequests = kDefaultLogRequests;
  maxCounters = kDefaultMaxCounters;
  maxDigitSets = kDefaultMaxDigitSets;
  threadCount = kDefaultThreadCount;
  // Zero loaded digit sets, so DigitSetAt answers null for every index until sets are loaded
  // again.
  digitSetCount = 0;
  urlParameters = kDefaultUrlParameters;
  password[0] = '\0';
  screenVisits = kDefaultScreenVisits;
  screenRecords = kDefaultScreenRecords;
  screenMinutes = kDefaultScreenMinutes;
  port = kDefaultPort;
  flushSeconds = kDefaultFlushSeconds;
  // Each PROXY line appends to this list, so the list must start empty before the file is read.
  proxies.clear();
  noCache = kDefaultNoCache;
  storeUrl.clear();
  storeKey = kDefaultStoreKey;

  // Every slot goes back to a value-initialized GIFStyle, and only slot 0 gets a name. With
  // styleCount 1, DEFAULT is the only style in use until a section adds more.
  for (GIFStyle& style : styles) style = GIFStyle();
  CopyText(styles[0].styleName, kDefaultStyleName);
  styleCount = 1;
  // currentStyle -1 means no section has been selected yet. Clearing settingsError_ stops a later
  // read from reporting an earlier file's overlong value.
  namedSections = 0;
  currentStyle = -1;
  settingsError_.clear();
}

// The bound is kMaxStyles, not styleCount, so slots that are not in use are still returned;
// callers that want only used styles must check StyleCount themselves.
GIFStyle* ServerInfo::Style(int i) {
  return (i >= 0 && i < kMaxStyles) ? &styles[i] : nullptr;
}

const GIFStyle* ServerInfo::Style(int i) const {
  return (i >= 0 && i < kMaxStyles) ? &styles[i] : nullptr;
}

void ServerInfo::CopyStyle(const GIFStyle& slot, GIFStyle* out) const {
  // The copy is taken under the global lock because FindStyle rewrites a slot's digitSet under
  // that same lock.
  GlobalLockGuard lock;
  *out = slot;
}

// --- settings dump ---

static void DumpColor(FILE* out, const char* label, const ColorSpec& color) {
  // A color that the style does not set prints no line at all.
  if (color.isSet == 0) return;
  fprintf(out, "%s = %d %d %d  Hex: #%2x%2x%2x Name = %s\n", label, color.red, color.green,
          color.blue, color.red, color.green, color.blue, ColorName(color));
}

void ServerInfo::DumpStyle(FILE* out, const GIFStyle& style) const {
  fprintf(out, "\n[%s]\n\n", style.styleName);
  DumpColor(out, "Frame color ", style.frameColor);
  DumpColor(out, "Trans color ", style.transparentColor);
  DumpColor(out, "Hits  color ", style.hitsColor);
  fprintf(out, "Frame  width = %d\n", style.frameWidth);
  fprintf(out, "Max # digits = %d\n", style.maxDigits);
  fprintf(out, "Digit image  = [%s]\n", style.digitName);
  fprintf(out, "Rotate       = [%d]\n", style.rotate);
  fprintf(out, "Mode         = [%d]\n", style.mode);
  fprintf(out, "Allow Trans  = [%d]\n", style.allowTransparent);
  fprintf(out, "Negate Image = [%d]\n", style.negate);
  if (style.format[0] != '\0') fprintf(out, "Format       = [%s]\n", style.format);
  if (style.hitFormat[0] != '\0') fprintf(out, "Hit Format   = [%s]\n", style.hitFormat);
}

void ServerInfo::DumpSettings(FILE* out) const {
  fprintf(out, "# of  thread = %d\n", threadCount);
  fprintf(out, "Max Counters = %d\n", maxCounters);
  fprintf(out, "Max Digits   = %d\n", maxDigitSets);
  fprintf(out, "Socket port  = %d\n", port);
  // Any nonzero beep value prints as 1.
  fprintf(out, "Beep         = %d\n", beep != 0 ? 1 : 0);
  fprintf(out, "Sec to flush = %d\n", flushSeconds);
  fprintf(out, "Allow new    = %s\n", YesNo(allowNewCounters));
  fprintf(out, "Log requests = %s\n", YesNo(logRequests));
  fprintf(out, "Log errors   = %s\n", YesNo(logErrors));
  // This line reports NEWCFILE; the counter file's path gets its own line further down.
  fprintf(out, "Counter file = %s\n", YesNo(newCounterFile));
  fprintf(out, "On the fly   = %s\n", YesNo(urlParameters));
  fprintf(out, "Screen       = %s\n", YesNo(screenVisits));
  fprintf(out, "Screen time  = %d\n", screenMinutes);
  if (!proxies.empty()) {
    fprintf(out, "Proxies      = [%s]\n", FormatProxyRanges(proxies).c_str());
  }
  if (noCache != 0) fprintf(out, "No cache     = %s\n", YesNo(noCache));
  fprintf(out, "Counter file = [%s]\n", counterFile);
  fprintf(out, "Digit path   = [%s]\n", digitPath);
  fprintf(out, "Login name   = [%s]\n", loginName);
  fprintf(out, "Login passw  = [%s]\n", password[0] != '\0' ? kPasswordMask : "");
  if (UsesSharedStore()) {
    fprintf(out, "Store        = [%s]\n", MaskedStoreUrl().c_str());
    fprintf(out, "Store key    = [%s]\n", storeKey.c_str());
  }
  fprintf(out, "# of styles  = %d\n", styleCount);
  // Only the slots in use are dumped, with slot 0 (DEFAULT) first.
  for (int i = 0; i < styleCount; ++i) DumpStyle(out, styles[i]);
}

bool ServerInfo::UsesSharedStore() const {
  return !storeUrl.empty() && strcasecmp(storeUrl.c_str(), "file") != 0;
}

// The password of "scheme://:PASSWORD@host..." ends at the last "@" (as the store reads it).
std::string ServerInfo::MaskedStoreUrl() const {
  const size_t start = storeUrl.find("://");
  const size_t at = storeUrl.rfind('@');
  if (start == std::string::npos || at == std::string::npos || at < start) return storeUrl;
  size_t secret = start + 3;
  if (storeUrl[secret] == ':') ++secret;
  return storeUrl.substr(0, secret) + kPasswordMask + storeUrl.substr(at);
}

// --- counter store ---

Status ServerInfo::LoadCounterValues() {
  // The counter file is always loaded here, even when a shared store takes its place.
  return counterStore.LoadCounterValues(counterFile, maxCounters, newCounterFile);
}

bool ServerInfo::SaveCounterValues(std::string* error) {
  // When the store in use fails to save, the snapshot is not written.
  if (!store_->Save(error)) return false;
  // A shared store's counters also go to the counter file, a local snapshot for the operator.
  return !sharedStore_ || counterStore.SaveCopyOf(*sharedStore_, error);
}

void ServerInfo::UseCounterStore(std::unique_ptr<CounterStore> store) {
  // Passing null makes the counter file the store in use again.
  sharedStore_ = std::move(store);
  store_ = sharedStore_ ? sharedStore_.get() : &counterStore;
}

// These calls go through store_, so after UseCounterStore they reach the shared store instead of
// the counter file.
int ServerInfo::FindCounter(const char* name, CounterLookup lookup) {
  return store_->FindCounter(name, lookup);
}

int ServerInfo::UpdateCounter(int index, CounterUpdate update, int32_t presetValue) {
  return store_->UpdateCounter(index, update, presetValue);
}

bool ServerInfo::CounterStartDate(int index, char* out) {
  return store_->CounterStartDate(index, out);
}

bool ServerInfo::CounterAt(int index, CounterEntry* out) const {
  return store_->CounterAt(index, out);
}

int ServerInfo::CounterCount() const { return store_->CounterCount(); }

// Unlike the calls above, this one always reads the counter file, whichever store is in use.
int ServerInfo::CountersDirty() const { return counterStore.CountersDirty(); }

bool ServerInfo::StyleExists(const char* name) const {
  // The comparison is exact and case-sensitive, and it covers only the slots in use.
  if (name == nullptr || name[0] == '\0') return false;
  for (int i = 0; i < styleCount; ++i) {
    if (strcmp(styles[i].styleName, name) == 0) return true;
  }
  return false;
}
