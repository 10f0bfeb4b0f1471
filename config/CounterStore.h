// CounterStore: the table of named hit counters and the text file that keeps them between
// runs (one counter per line: name, count, optional start date).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

// One row of the counter table.
struct CounterEntry {
  char name[24];       // at most 23 characters, upper case; never empty in a row in use
  int32_t count;
  char startDate[12];  // at most 11 characters, "" until stamped
};
constexpr int kCounterNameMax = 23;
constexpr int kStartDateMax = 11;

// Longest piece of a counter-file line read at once, its line end included; a longer
// physical line is read as several lines.
constexpr int kCounterLineMax = 197;
// The counter that an empty name stands for, and that every loaded file gains.
constexpr const char kDefaultCounterName[] = "DEFAULT";
// Suffix of the temporary file that a save writes before renaming it over the counter file.
constexpr const char kCounterTempSuffix[] = ".tmp";

// The table of named hit counters and the text file that keeps them between runs.
// Every access to the table takes the global lock (server/GlobalLock.h). Rows are only ever
// appended, so an index stays valid for the life of the store.
class CounterStore {
 public:
  CounterStore();
  ~CounterStore();
  CounterStore(const CounterStore&) = delete;
  CounterStore& operator=(const CounterStore&) = delete;

  // Replaces the time source used to stamp start dates (tests fix the time). Default: time().
  void SetClock(time_t (*now)());
  // Replaces the call that moves a written temporary file over the counter file, so tests
  // can fail or interrupt a save between the write and the replacement. Default: rename().
  void SetRename(int (*rename)(const char* from, const char* to));

  // Allocates maxCounters rows and loads the file; throws the texts
  // "Not allowed to create new counter file" / "Cannot create counter file".
  // A missing file is created empty when newCounterFile is set (an existing file is never
  // truncated). A loaded file without a DEFAULT row gains one when there is room.
  void LoadCounterValues(const char* counterFile, int maxCounters, int newCounterFile);
  // Writes the file when a counter changed since the last save (atomically: temp file in the
  // same directory, fflush + fsync, rename). On failure prints the designed message and exits 1.
  // Whole saves are serialised by a mutex of the store's own; it must not be called while
  // the caller holds the global lock.
  void SaveCounterValues();
  // Returns the row index of the counter `name` ("" means DEFAULT), or -1. Mode 0 finds
  // only; mode 1 creates the counter when missing; mode 3 also stamps a new counter's start
  // date. -1 when not found (mode 0) or when the table is full.
  int FindCounter(const char* name, int mode);
  // Updates row `index`: type 1 adds one (never past INT32_MAX), type 2 sets presetValue
  // (a value above 0 clears the start date), other types leave the count. Stamps an empty
  // start date first. Returns the count after, or -1 for an index not in use.
  int UpdateCounter(int index, int incrementType, int presetValue);
  // Copies the row's start date (stamping today's date first when empty) into out
  // (kStartDateMax + 1 bytes); returns false for an index not in use.
  bool CounterStartDate(int index, char* out);
  // Copies row `index` into *out under the lock; false when index is not in use.
  bool CounterAt(int index, CounterEntry* out) const;
  // Rows in use.
  int CounterCount() const;
  // Rows allocated.
  int MaxCounters() const;
  // 1 when the table changed since the last save.
  int CountersDirty() const;
  // Path of the counter file as given to LoadCounterValues.
  const char* CounterFile() const;

 private:
  bool CreateEmptyFile() const;
  void LoadLines(FILE* in);
  void EnsureDefaultCounter();
  int SearchLocked(const char* name) const;
  void StampStartDate(CounterEntry* row);
  std::string BuildFileText() const;
  void WriteCounterFile(const std::string& text) const;

  CounterEntry* counters_ = nullptr;
  int maxCounters_ = 0;
  int counterCount_ = 0;
  int countersDirty_ = 0;
  std::string counterFile_;
  time_t (*now_)();
  int (*rename_)(const char* from, const char* to);
  std::mutex saveMutex_;  // one save at a time: snapshot, write and rename
};
