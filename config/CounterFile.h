// CounterFile: the counter store kept in this server's memory and in a text file between
// runs (one counter per line: name, count, optional start date).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "config/CounterStore.h"

// Longest piece of a counter-file line read at once, its line end included; a longer
// physical line is read as several lines.
constexpr int kCounterLineMax = 197;
// Suffix of the temporary file that a save writes before renaming it over the counter file.
constexpr const char kCounterTempSuffix[] = ".tmp";

// The table of named hit counters and the text file that keeps them between runs.
// Every access to the table takes the global lock (server/GlobalLock.h). Rows are only ever
// appended, so an index stays valid for the life of the store.
class CounterFile : public CounterStore {
 public:
  CounterFile();
  ~CounterFile() override;
  CounterFile(const CounterFile&) = delete;
  CounterFile& operator=(const CounterFile&) = delete;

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
  // same directory, fflush + fsync, rename).
  bool Save(std::string* error) override;
  // Writes every counter of `from`, in its order, to the counter file (atomically, as Save)
  // when they differ from the last copy written: the local snapshot of a store shared by
  // several servers. Never reads the file back and leaves this table as it is. Takes no
  // global lock around `from`.
  bool SaveCopyOf(const CounterStore& from, std::string* error);
  int FindCounter(const char* name, CounterLookup lookup) override;
  int UpdateCounter(int index, CounterUpdate update, int32_t presetValue) override;
  bool CounterStartDate(int index, char* out) override;
  bool CounterAt(int index, CounterEntry* out) const override;
  int CounterCount() const override;
  int MaxCounters() const override;
  // 1 when the table changed since the last save.
  int CountersDirty() const;
  // Path of the counter file as given to LoadCounterValues.
  const char* Path() const;

 private:
  bool CreateEmptyFile() const;
  void LoadLines(FILE* in);
  void KeepUnloadedLines(FILE* in);
  void EnsureDefaultCounter();
  int SearchLocked(const char* name) const;
  void StampStartDate(CounterEntry* row);
  std::string BuildFileText() const;
  bool WriteCounterFile(const std::string& text, std::string* error) const;

  CounterEntry* counters_ = nullptr;
  int maxCounters_ = 0;
  int counterCount_ = 0;
  int countersDirty_ = 0;
  std::string counterFile_;
  std::string unloadedText_;  // the file's text after the lines loaded
  time_t (*now_)();
  int (*rename_)(const char* from, const char* to);
  std::mutex saveMutex_;  // one save at a time: snapshot, write and rename
  std::string lastCopy_;  // the text SaveCopyOf wrote last
};
