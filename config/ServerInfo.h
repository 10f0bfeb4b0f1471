// ServerInfo: the server's one settings-and-state object: the parameter-file settings, the
// 30 style slots, the counter store and the digit-set cache.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "config/CounterFile.h"
#include "config/CounterStore.h"
#include "config/DigitSet.h"
#include "config/GIFStyle.h"
#include "request/StyleLookup.h"
#include "request/TrustedProxies.h"

// Longest values of the text settings: paths up to the system's limit, LOGIN and PASSWORD
// up to 255 characters. A longer value in the parameter file stops the start-up (see
// SettingsError); a longer parameter-file path cannot be opened.
constexpr int kPathMax = PATH_MAX - 1;
constexpr int kCounterFileMax = kPathMax;
constexpr int kParameterFileMax = kPathMax;
constexpr int kDigitPathMax = kPathMax;
constexpr int kLogPathMax = kPathMax;
constexpr int kLoginNameMax = 255;
constexpr int kPasswordMax = 255;

// Largest values of the counts of the parameter file; larger ones are lowered to them.
constexpr int32_t kMaxThreadCount = 1024;
constexpr int32_t kMaxMaxCounters = 1000000;
constexpr int32_t kMaxMaxDigitSets = 10000;
constexpr int32_t kMaxScreenRecords = 1000000;
// Prefix of the keys of a shared store when STOREKEY is not set (or set empty).
constexpr const char kDefaultStoreKey[] = "tallix";

// A parameter-file line is read in pieces of at most this many characters (line end
// included); each piece is handled as a line of its own.
constexpr int kParameterLineMax = 2 * PATH_MAX;
// Longest digit-file path (directory, separator and file name) that is opened.
constexpr int kDigitFilePathMax = kPathMax;

// Settings, styles, counters and digit sets of the server. The settings and styles are
// written by ReadParameterFile before any thread starts and are read without a lock
// afterwards; the counter store, the digit-set cache and the styles' digitSet pointers are
// changed only under the global lock.
class ServerInfo : public StyleLookup {
 public:
  // All settings at their defaults, slot 0 named "DEFAULT", styleCount 1, no digit cache.
  ServerInfo();
  ~ServerInfo();
  ServerInfo(const ServerInfo&) = delete;
  ServerInfo& operator=(const ServerInfo&) = delete;

  // --- parameter file ---

  // Reads the parameter file at path (after resetting every setting and style to its
  // default). Returns false (with the settings untouched apart from ParameterFile()) when
  // the file cannot be opened.
  // A UTF-8 byte-order mark at the start is skipped. Reading ends at the first line that
  // is neither blank, a section header nor a keyword line, with a warning on stderr.
  bool LoadParameterFile(const char* path);
  // Empty when the loaded settings can be used; else the one line that tells the operator
  // why not (a value too long to be kept whole).
  const std::string& SettingsError() const { return settingsError_; }
  // Prints the settings and the styles in use, one line each (the password masked). The
  // proxies and the no-cache headers have a line only when they are set, so the dump of a
  // file without them is the same as without those settings.
  void DumpSettings(FILE* out = stderr) const;

  // --- settings, one getter each (parameter-file keyword in brackets) ---

  uint8_t AllowNewCounters() const { return allowNewCounters; }  // ALLOWNEW
  uint8_t Beep() const { return beep; }                          // BEEP
  const char* CounterFile() const { return counterFile; }        // CFILE
  const char* ParameterFile() const { return parameterFile; }    // the path as given
  const char* DigitPath() const { return digitPath; }            // DPATH
  uint8_t NewCounterFile() const { return newCounterFile; }      // NEWCFILE
  const char* LogPath() const { return logPath; }                // LPATH
  uint8_t LogErrors() const { return logErrors; }                // LOGERR
  const char* LoginName() const { return loginName; }            // LOGIN
  uint8_t LogRequests() const { return logRequests; }            // LOGREQ
  int32_t MaxCounters() const { return maxCounters; }            // MAXCNTRS
  int32_t MaxDigitSets() const { return maxDigitSets; }          // MAXDIG
  int32_t ThreadCount() const { return threadCount; }            // THREAD
  uint8_t UrlParameters() const { return urlParameters; }        // ONTHEFLY
  const char* Password() const { return password; }              // PASSWORD
  uint8_t ScreenVisits() const { return screenVisits; }          // SCREEN
  int32_t ScreenRecords() const { return screenRecords; }        // SRECORDS
  int32_t ScreenMinutes() const { return screenMinutes; }        // SCRTIME
  int32_t Port() const { return port; }                          // PORT
  int32_t FlushSeconds() const { return flushSeconds; }          // FLUSH
  // PROXY: every line adds its addresses and ranges; empty without one.
  const std::vector<AddressRange>& Proxies() const { return proxies; }
  uint8_t NoCache() const { return noCache; }                    // NOCACHE
  const std::string& StoreUrl() const { return storeUrl; }       // STORE, as written
  const std::string& StoreKey() const { return storeKey; }       // STOREKEY
  // True when STORE names something other than the counter file (it is then shown in the
  // dump and the parameter report; store/StoreUrl.h reads it).
  bool UsesSharedStore() const;
  // STORE with its password replaced by "********", for the dump and the reports.
  std::string MaskedStoreUrl() const;

  // --- styles ---

  // Styles in use: slots 0 (DEFAULT) to StyleCount() - 1.
  int32_t StyleCount() const { return styleCount; }
  // Slot i (0 to kMaxStyles - 1), or null for any other index.
  GIFStyle* Style(int i);
  const GIFStyle* Style(int i) const;
  // The first slot in use whose styleName equals name exactly, or null (also for a null or
  // empty name). Refreshes the found slot's digitSet under the global lock: the set of its
  // digitName, else the "DEFAULT" set, else none.
  GIFStyle* FindStyle(const char* name);
  // True when a style slot in use is named exactly `name`.
  bool StyleExists(const char* name) const override;
  // Copies a slot into *out under the global lock, so that the copy's digitSet cannot be
  // torn by a concurrent FindStyle.
  void CopyStyle(const GIFStyle& slot, GIFStyle* out) const;

  // --- counter store (see CounterStore) ---

  // Loads the counter file named by CFILE into a table of MAXCNTRS rows; a missing file is
  // created when NEWCFILE allows it. Fails with the store's texts.
  Status LoadCounterValues();
  // Saves the store in use and, when that is a shared store, writes its counters to the
  // counter file; false with the operator's message in *error when it cannot.
  bool SaveCounterValues(std::string* error);
  // Puts `store` in place of the counter file as the store that requests use. The counter
  // file stays loaded and can still be read through CounterFileStore().
  void UseCounterStore(std::unique_ptr<CounterStore> store);
  // Index of the named counter, or -1 (see CounterStore::FindCounter).
  int FindCounter(const char* name, CounterLookup lookup);
  // Applies an update to a counter; the count after it, or -1.
  int UpdateCounter(int index, CounterUpdate update, int32_t presetValue);
  // Copies the row's start date (stamped first when empty) into out; false for a bad index.
  bool CounterStartDate(int index, char* out);
  // Copies row index into *out; false when the index is not a row in use.
  bool CounterAt(int index, CounterEntry* out) const;
  int CounterCount() const;
  int CountersDirty() const;
  // The store that requests use.
  CounterStore& Counters() { return *store_; }
  // The counter file (tests set its clock through it).
  ::CounterFile& CounterFileStore() { return counterStore; }

  // --- digit-set cache ---

  // Creates the cache (MAXDIG entries) and loads the digit set of every style in use; a
  // style whose set cannot be loaded gets entry 0 and a "GIF file ... does not exist" line
  // on standard output. Throws a text when the cache cannot be allocated.
  void LoadDigitSets();
  // The cached set of name, loading it on first use; a null or empty name, or any name
  // while the cache is full, stands for "DEFAULT". Null when the set cannot be had.
  DigitSet* LoadDigit(const char* name);
  // The cached set of name, or null; never loads.
  DigitSet* FindDigitSet(const char* name);
  // True when every cache entry holds a loaded set.
  bool DigitSetsFull() const;
  // Number of loaded sets (entries 0 to DigitSetCount() - 1).
  int32_t DigitSetCount() const;
  // Loaded entry i, or null when i is not below DigitSetCount().
  const DigitSet* DigitSetAt(int i) const;
  // Loads the digit file of name from directory into *entry and returns 1, or returns 0
  // (entry left empty). The file is NAME.GIF, matched in the directory without regard to
  // case; names with "/", "\", ":" or "." and paths longer than kDigitFilePathMax are never
  // opened, nor a path that is not a regular file. Holds the global lock.
  static int LoadImage(DigitSet* entry, const char* name, const char* directory);

 private:
  void SetDefaults();
  void ReadParameterLines(FILE* file);
  void HandleLine(char* line);
  void SelectSection(const char* name);
  void CopyDefaultToNamedSlots();
  void ApplyParameter(int code, const char* value);
  void ApplyStyleKeyword(GIFStyle* style, int code, const char* value);
  void ClampSettings();
  void CopySetting(char* field, size_t max, const char* keyword, const char* value);
  void DumpStyle(FILE* out, const GIFStyle& style) const;
  void EnsureDigitCache();
  DigitSet* FindLoaded(const char* name);

  // Settings of the parameter file and the state built from them.
  uint8_t allowNewCounters;
  uint8_t beep;
  char counterFile[kCounterFileMax + 1];
  ::CounterFile counterStore;  // the counter file, loaded at start-up
  std::unique_ptr<CounterStore> sharedStore_;  // a store that replaces it, when one is set
  CounterStore* store_ = &counterStore;        // the store that requests use
  char parameterFile[kParameterFileMax + 1];
  char digitPath[kDigitPathMax + 1];
  uint8_t newCounterFile;
  std::unique_ptr<DigitSet[]> digitSets;
  char logPath[kLogPathMax + 1];
  uint8_t logErrors;
  char loginName[kLoginNameMax + 1];
  uint8_t logRequests;
  int32_t maxCounters;
  int32_t maxDigitSets;
  int32_t threadCount;
  int32_t digitSetCount;
  int32_t styleCount;
  uint8_t urlParameters;
  char password[kPasswordMax + 1];
  uint8_t screenVisits;
  int32_t screenRecords;
  int32_t screenMinutes;
  int32_t port;
  int32_t flushSeconds;
  std::vector<AddressRange> proxies;
  uint8_t noCache;
  std::string storeUrl;
  std::string storeKey;
  GIFStyle styles[kMaxStyles];

  // Reading state of the parameter file.
  std::string settingsError_;
  int namedSections = 0;
  int currentStyle = -1;  // slot set by style keywords; -1 before the first section
};
