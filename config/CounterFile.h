// CounterFile: the counter store kept in this server's memory and in a text file between
// runs (one counter per line: name, count, optional start date).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/Status.h"
#include "config/CounterStore.h"
#include "platform/Mutex.h"

// Longest piece of a counter-file line read at once, its line end included; a longer
// physical line is read as several lines.
constexpr int kCounterLineMax = 197;
// Suffix of the temporary file that a save writes before renaming it over the counter file.
constexpr const char kCounterTempSuffix[] = ".tmp";

// The table of named hit counters and the text file that keeps them between runs.
// The table has a lock of its own (mutex_), held for each lookup, update and copy of the
// file's text, never while the file is written; a name index finds a counter in constant
// time. Rows are only ever appended, so an index stays valid for the life of the store.
// Saves run one at a time (saveMutex_, taken before mutex_).
class CounterFile : public CounterStore {
 public:
  CounterFile();
  ~CounterFile() override;
  CounterFile(const CounterFile&) = delete;
  CounterFile& operator=(const CounterFile&) = delete;

  // Replaces the time source used to stamp start dates (tests fix the time). Default: time().
  void SetClock(time_t (*now)()) EXCLUDES(mutex_);
  // Replaces the call that moves a written temporary file over the counter file, so tests
  // can fail or interrupt a save between the write and the replacement. Default: rename().
  void SetRename(int (*rename)(const char* from, const char* to)) EXCLUDES(saveMutex_);

  // Allocates maxCounters rows and loads the file. Fails with "Not allowed to create new
  // counter file" / "Cannot create counter file" / "LoadCounterValues- null pointer".
  // A missing file is created empty when newCounterFile is set (an existing file is never
  // truncated). A loaded file without a DEFAULT row gains one when there is room.
  Status LoadCounterValues(const char* counterFile, int maxCounters, int newCounterFile)
      EXCLUDES(saveMutex_, mutex_);
  // Writes the file when a counter changed since the last save that succeeded (atomically:
  // temp file in the same directory, fflush + fsync, rename). A change stays marked until a
  // save that includes it has succeeded, so the next save writes it. Fails with "Cannot
  // open counter file for writing FILE" or "Error writing to counter file FILE".
  Status Save() override EXCLUDES(saveMutex_, mutex_);
  // Writes every counter of `from`, in its order, to the counter file (atomically, as Save)
  // when they differ from the last copy written: the local snapshot of a store shared by
  // several servers. Never reads the file back and leaves this table as it is. Holds no lock
  // of this table while it reads `from`.
  Status SaveCopyOf(const CounterStore& from) EXCLUDES(saveMutex_, mutex_);
  int FindCounter(const char* name, CounterLookup lookup) override EXCLUDES(mutex_);
  int UpdateCounter(int index, CounterUpdate update, int32_t presetValue) override
      EXCLUDES(mutex_);
  bool CounterStartDate(int index, char* out) override EXCLUDES(mutex_);
  bool CounterAt(int index, CounterEntry* out) const override EXCLUDES(mutex_);
  int CounterCount() const override EXCLUDES(mutex_);
  int MaxCounters() const override EXCLUDES(mutex_);
  // 1 when the table changed since the last save that succeeded.
  int CountersDirty() const EXCLUDES(mutex_);
  // Path of the counter file as given to LoadCounterValues.
  const char* Path() const EXCLUDES(saveMutex_);

 private:
  // Frees the rows, which calloc allocates.
  struct FreeRows {
    void operator()(CounterEntry* rows) const { std::free(rows); }
  };

  Status AllocateRows(int maxCounters) REQUIRES(mutex_);
  bool CreateEmptyFile() const REQUIRES(saveMutex_);
  void LoadLines(FILE* in) REQUIRES(mutex_);
  void KeepUnloadedLines(FILE* in) REQUIRES(saveMutex_, mutex_);
  void EnsureDefaultCounter() REQUIRES(mutex_);
  int SearchLocked(const char* name) const REQUIRES(mutex_);
  int LookUpLocked(const char* key, const char* wanted, CounterLookup lookup) REQUIRES(mutex_);
  int UpdateLocked(int index, CounterUpdate update, int32_t presetValue) REQUIRES(mutex_);
  void MarkChanged() REQUIRES(mutex_);
  void StampStartDate(CounterEntry* row) REQUIRES(mutex_);
  std::string BuildFileText() const REQUIRES(mutex_);
  Status WriteCounterFile(const std::string& text) const REQUIRES(saveMutex_);

  // One save at a time: its snapshot, write and rename. Taken before mutex_.
  mutable Mutex saveMutex_ ACQUIRED_BEFORE(mutex_);
  std::string counterFile_ GUARDED_BY(saveMutex_);
  int (*rename_)(const char* from, const char* to) GUARDED_BY(saveMutex_);
  std::string lastCopy_ GUARDED_BY(saveMutex_);  // the text SaveCopyOf wrote last

  mutable Mutex mutex_;  // the table: rows, name index, change marks, clock
  std::unique_ptr<CounterEntry[], FreeRows> counters_ GUARDED_BY(mutex_);
  // Name -> row. The keys view the names in the rows, which never move or change.
  std::unordered_map<std::string_view, int> byName_ GUARDED_BY(mutex_);
  int maxCounters_ GUARDED_BY(mutex_) = 0;
  int counterCount_ GUARDED_BY(mutex_) = 0;
  // Changes made to the table so far, and how many of them the last good save wrote.
  uint64_t changes_ GUARDED_BY(mutex_) = 0;
  uint64_t savedChanges_ GUARDED_BY(mutex_) = 0;
  std::string unloadedText_ GUARDED_BY(mutex_);  // the file's text after the lines loaded
  time_t (*now_)() GUARDED_BY(mutex_);
};
