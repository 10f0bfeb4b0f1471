// Fuzz target for the counter file: the input is loaded as a counter file into a small
// table, a few counters are found, created and updated, the table is saved, and the saved
// file is loaded again: every reloaded row must equal the saved one.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/CounterFile.h"

namespace {

char scratchDir[] = "/tmp/counters_fuzzXXXXXX";
std::string counterPath;

// A fixed day, so runs are repeatable.
time_t FixedClock() { return 831297600; }

void RemoveScratch() {
  unlink(counterPath.c_str());
  unlink((counterPath + kCounterTempSuffix).c_str());
  rmdir(scratchDir);
}

// Creates the scratch directory once per process.
bool ScratchReady() {
  static bool ready = [] {
    if (mkdtemp(scratchDir) == nullptr) return false;
    counterPath = std::string(scratchDir) + "/counts";
    atexit(RemoveScratch);
    return true;
  }();
  return ready;
}

// The date as the file gives it back: month word, day left-aligned in two columns, year.
// The file's fields are separated by blanks and tabs only (a month word may hold a CR).
std::string ReloadedDate(const char* date) {
  if (date[0] == '\0') return "";
  std::string words[3];
  int found = 0;
  for (const char* p = date; *p != '\0' && found < 3;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    words[found++].assign(start, p);
  }
  if (found != 3) return "?";
  char text[64];
  snprintf(text, sizeof(text), "%s %-2d %d", words[0].c_str(), atoi(words[1].c_str()),
           atoi(words[2].c_str()));
  return std::string(text).substr(0, kStartDateMax);
}

// Finds, creates and updates counters as the first bytes of the input say.
void ChangeCounters(CounterFile* store, const uint8_t* data, size_t size) {
  static const char* const names[] = {"N0", "N1", "N2", "ABCDEFGHIJKLMNOPQRST", "", "DEFAULT"};
  static const CounterLookup modes[] = {CounterLookup::kFind, CounterLookup::kCreate,
                                        CounterLookup::kCreateStamped};
  static const CounterUpdate updates[] = {CounterUpdate::kNone, CounterUpdate::kIncrement,
                                          CounterUpdate::kPreset, CounterUpdate::kNone};
  for (size_t i = 0; i < size && i < 16; ++i) {
    uint8_t b = data[i];
    int index = store->FindCounter(names[(b >> 4) % 6], modes[b % 3]);
    int preset = b == 0xFF ? INT32_MAX : (b - 128) * 1000;
    store->UpdateCounter(index, updates[(b >> 2) % 4], preset);
    char date[kStartDateMax + 1];
    if (b & 0x40) store->CounterStartDate(index, date);
  }
  store->UpdateCounter(0, CounterUpdate::kNone, 0);  // make sure there is something to save
}

std::vector<CounterEntry> Rows(const CounterStore& store) {
  std::vector<CounterEntry> rows;
  CounterEntry entry;
  for (int i = 0; store.CounterAt(i, &entry); ++i) rows.push_back(entry);
  return rows;
}

[[noreturn]] void Mismatch(int row, const char* what) {
  fprintf(stderr, "counters_fuzz: row %d: reloaded %s differs from the saved one\n", row, what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ScratchReady()) return 0;
  FILE* file = fopen(counterPath.c_str(), "wb");
  if (file == nullptr) return 0;
  fwrite(data, 1, size, file);
  fclose(file);

  const int maxCounters = 1 + (size > 0 ? data[size - 1] % 8 : 0);
  CounterFile saved;
  saved.SetClock(FixedClock);
  if (!saved.LoadCounterValues(counterPath.c_str(), maxCounters, 0).ok()) return 0;
  ChangeCounters(&saved, data, size);
  std::vector<CounterEntry> before = Rows(saved);
  if (!saved.Save().ok()) return 0;

  CounterFile reloaded;
  reloaded.SetClock(FixedClock);
  reloaded.LoadCounterValues(counterPath.c_str(), maxCounters, 0);
  std::vector<CounterEntry> after = Rows(reloaded);
  if (after.size() != before.size()) Mismatch(-1, "row count");
  for (size_t i = 0; i < before.size(); ++i) {
    if (strcmp(after[i].name, before[i].name) != 0) Mismatch(i, "name");
    if (after[i].count != before[i].count) Mismatch(i, "count");
    if (ReloadedDate(before[i].startDate) != after[i].startDate) Mismatch(i, "date");
  }
  return 0;
}
