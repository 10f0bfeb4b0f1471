// Settings: the server's settings as the parameter file gives them (one field per file-only
// row of the schema, request/SettingSchema.h), and where each row's value lands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "request/SettingSchema.h"
#include "request/TrustedProxies.h"

// The settings of one parameter file, with the counts within their bounds. A plain record:
// the reader (ReadParameterFile) builds it once and everyone else reads it through a const
// reference, so it is read by every thread without a lock. Default-constructed, it holds
// the schema's defaults.
struct Settings {
  Settings();

  int32_t threadCount = 0;          // THREAD
  int32_t maxCounters = 0;          // MAXCNTRS
  int32_t maxDigitSets = 0;         // MAXDIG
  int32_t port = 0;                 // PORT
  uint8_t beep = 0;                 // BEEP
  int32_t flushSeconds = 0;         // FLUSH
  uint8_t allowNewCounters = 0;     // ALLOWNEW
  uint8_t logRequests = 0;          // LOGREQ
  uint8_t logErrors = 0;            // LOGERR
  uint8_t newCounterFile = 0;       // NEWCFILE
  uint8_t urlParameters = 0;        // ONTHEFLY
  uint8_t screenVisits = 0;         // SCREEN
  int32_t screenMinutes = 0;        // SCRTIME
  std::vector<AddressRange> proxies;  // PROXY: every line adds its addresses and ranges
  uint8_t noCache = 0;              // NOCACHE
  std::string counterFilePath;      // CFILE
  std::string digitPath;            // DPATH
  std::string loginName;            // LOGIN
  std::string password;             // PASSWORD
  std::string storeUrl;             // STORE, as written
  std::string storeKey;             // STOREKEY
  std::string logPath;              // LPATH
  int32_t screenRecords = 0;        // SRECORDS
  std::string parameterFilePath;    // the path of the file read, as given

  // True when STORE names something other than the counter file (it is then shown in the
  // dump and the parameter report; store/StoreUrl.h reads it).
  bool UsesSharedStore() const;
  // STORE with its password replaced by "********", for the dump and the reports.
  std::string MaskedStoreUrl() const;
};

// Shown for the password in the dump whenever one is set, whatever its length.
constexpr const char kPasswordMask[] = "********";

// The Settings field of a schema row: exactly one of the four is set.
struct SettingField {
  int code = 0;
  int32_t Settings::*number = nullptr;
  uint8_t Settings::*flag = nullptr;
  std::string Settings::*text = nullptr;
  std::vector<AddressRange> Settings::*ranges = nullptr;
};

// The field of the row with `code`; null for a code that is not a setting of the server.
const SettingField* SettingFieldOf(int code);

// The value of a setting row as the dump and the report show it (`as`: a number, "Yes"/"No"
// or the text; a password and the STORE password masked, the proxies as a list).
std::string SettingText(const Settings& settings, const SettingRow& row, ShownAs as);
// True when `output` (the row's dump or report) shows the value with these settings; false
// for a row that is not a setting of the server.
bool SettingShown(const Settings& settings, const SettingRow& row, const SettingOutput& output);
