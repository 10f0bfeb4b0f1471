#include "config/CounterFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CopyText.h"
#include "common/DurableFile.h"
#include "common/Months.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Verbose.h"

namespace {

// Characters of the month word that a loaded date keeps.
constexpr int kMonthWordMax = 3;
// Fields of a counter-file line: name, count, month, day, year.
constexpr int kLineFields = 5;
constexpr int kDayMin = 1;
constexpr int kDayMax = 31;
// Room for one formatted row of the file (name, count, date and line end fit easily).
constexpr int kRowTextMax = 128;
// Room for one formatted date before it is cut to kStartDateMax.
constexpr int kDateTextMax = 64;

time_t SystemTime() { return time(nullptr); }

// Fields are separated by blanks and tabs only. Counter names come from visitors' URLs and may
// hold other control characters (vertical tab, form feed, a lone CR); splitting at those would
// let a crafted name read back as a different counter with a count of its choosing.
bool IsFieldSeparator(char c) { return c == ' ' || c == '\t'; }

// Cuts the line end (LF, or CR LF) off a line read with fgets.
void CutLineEnd(char* line) {
  char* lf = std::strchr(line, '\n');
  if (lf == nullptr) return;
  if (lf > line && lf[-1] == '\r') --lf;
  *lf = '\0';
}

// Splits `line` in place into at most `max` words; returns the number found.
int SplitFields(char* line, char* fields[], int max) {
  int found = 0;
  char* p = line;
  while (found < max) {
    while (*p != '\0' && IsFieldSeparator(*p)) ++p;
    if (*p == '\0') break;
    fields[found++] = p;
    while (*p != '\0' && !IsFieldSeparator(*p)) ++p;
    if (*p == '\0') break;
    *p++ = '\0';
  }
  return found;
}

// Reads the leading decimal number of `word` (optional sign, then digits) into *value,
// held to the 32-bit range. False when the word does not start with a number.
bool ParseLeadingNumber(const char* word, int32_t* value) {
  const char* p = word;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (*p < '0' || *p > '9') return false;
  int64_t magnitude = 0;
  const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > limit) magnitude = limit;
  }
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

// Fills `row` from one counter-file line (name, count, month, day, year); fields that
// cannot be read stay empty or 0. Returns false for a line without a name.
bool ParseCounterLine(char* line, CounterEntry* row) {
  std::memset(row, 0, sizeof(*row));
  CutLineEnd(line);
  char* fields[kLineFields];
  int found = SplitFields(line, fields, kLineFields);
  if (found == 0) return false;
  CopyText(row->name, fields[0]);
  UpperCaseInPlace(row->name);

  // Like a scanf conversion, reading stops at the first field that is not what it should be.
  int32_t count = 0, day = 0, year = 0;
  if (found < 2 || !ParseLeadingNumber(fields[1], &count)) return true;
  row->count = count;
  if (found < kLineFields || !ParseLeadingNumber(fields[3], &day) ||
      !ParseLeadingNumber(fields[4], &year)) {
    return true;
  }
  if (day < kDayMin || day > kDayMax) return true;
  char month[kMonthWordMax + 1];
  CopyText(month, fields[2]);
  char date[kDateTextMax];
  snprintf(date, sizeof(date), "%s %-2d %d", month, static_cast<int>(day),
           static_cast<int>(year));
  CopyText(row->startDate, date);
  return true;
}

// The save failure's message for `file`.
Status FailSave(const char* format, const char* file) {
  char text[kRowTextMax + 4096];
  snprintf(text, sizeof(text), format, file);
  return Status::Error(text);
}

}  // namespace

CounterFile::CounterFile() : rename_(::rename), now_(SystemTime) {}

CounterFile::~CounterFile() = default;

void CounterFile::SetClock(time_t (*now)()) {
  MutexLock lock(&mutex_);
  now_ = now;
}

void CounterFile::SetRename(int (*rename)(const char* from, const char* to)) {
  MutexLock save(&saveMutex_);
  rename_ = rename;
}

Status CounterFile::LoadCounterValues(const char* counterFile, int maxCounters,
                                      int newCounterFile) {
  MutexLock save(&saveMutex_);
  MutexLock lock(&mutex_);
  counterFile_ = counterFile != nullptr ? counterFile : "";
  changes_ = 0;
  savedChanges_ = 0;
  Status allocated = AllocateRows(maxCounters);
  if (!allocated.ok()) return allocated;

  unloadedText_.clear();
  FILE* in = OpenRegularFile(counterFile_.c_str(), "r");
  if (in == nullptr) {
    if (!newCounterFile) return Status::Error("Not allowed to create new counter file");
    if (!CreateEmptyFile()) return Status::Error("Cannot create counter file");
    return Status::OK();  // a new file starts without counters, not even DEFAULT
  }
  SkipByteOrderMark(in);
  LoadLines(in);
  KeepUnloadedLines(in);
  fclose(in);
  EnsureDefaultCounter();
  if (verbose) fprintf(stderr, "Loaded counter file = %s\n", counterFile_.c_str());
  return Status::OK();
}

// An empty table of maxCounters rows (none for 0 or less).
Status CounterFile::AllocateRows(int maxCounters) {
  byName_.clear();  // its keys view the rows freed here
  counters_.reset();
  maxCounters_ = maxCounters > 0 ? maxCounters : 0;
  counterCount_ = 0;
  if (maxCounters_ == 0) return Status::OK();
  // calloc leaves untouched rows unbacked until used, so a generous MAXCNTRS costs little.
  counters_.reset(static_cast<CounterEntry*>(std::calloc(maxCounters_, sizeof(CounterEntry))));
  if (counters_ != nullptr) return Status::OK();
  maxCounters_ = 0;  // a table without rows: nothing can be created in it
  return Status::Error("LoadCounterValues- null pointer");
}

// Creates the counter file empty. O_EXCL keeps an existing file that merely could not be
// opened for reading from being truncated.
bool CounterFile::CreateEmptyFile() const {
  int fd = open(counterFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Reads at most maxCounters_ lines (blank ones included) into the table. A name that
// appears twice is found at its first row, as a search from the top would find it.
void CounterFile::LoadLines(FILE* in) {
  char line[kCounterLineMax + 1];
  for (int read = 0; read < maxCounters_ && fgets(line, sizeof(line), in) != nullptr; ++read) {
    CounterEntry& row = counters_[counterCount_];
    if (!ParseCounterLine(line, &row)) continue;
    byName_.try_emplace(std::string_view(row.name), counterCount_);
    ++counterCount_;
  }
}

// Keeps the text after the lines loaded, so every save writes it back unchanged: raising
// MAXCNTRS later brings those counters back. Tells the operator how many lines it holds.
void CounterFile::KeepUnloadedLines(FILE* in) {
  char block[BUFSIZ];
  for (size_t n; (n = fread(block, 1, sizeof block, in)) > 0;) unloadedText_.append(block, n);
  if (unloadedText_.empty()) return;
  int lines = 0;
  for (char c : unloadedText_) lines += c == '\n' ? 1 : 0;
  if (unloadedText_.back() != '\n') ++lines;
  fprintf(stderr, "Warning: counter file %s has %d lines beyond MAXCNTRS = %d; they are not "
          "loaded and are kept in the file\n", counterFile_.c_str(), lines, maxCounters_);
}

void CounterFile::EnsureDefaultCounter() {
  if (SearchLocked(kDefaultCounterName) >= 0 || counterCount_ >= maxCounters_) return;
  int index = LookUpLocked(kDefaultCounterName, kDefaultCounterName, CounterLookup::kCreate);
  UpdateLocked(index, CounterUpdate::kPreset, 0);
}

Status CounterFile::Save() {
  MutexLock save(&saveMutex_);
  std::string text;
  uint64_t written;
  {
    MutexLock lock(&mutex_);
    if (changes_ == savedChanges_) return Status::OK();
    text = BuildFileText();
    written = changes_;
  }
  // The changes stay marked until the file holds them: a failed write leaves them for the
  // next save, and a change made during the write is beyond `written`.
  Status wrote = WriteCounterFile(text);
  if (!wrote.ok()) return wrote;
  {
    MutexLock lock(&mutex_);
    savedChanges_ = written;
  }
  if (verbose) fprintf(stderr, "Saved counter file = %s\n", counterFile_.c_str());
  return Status::OK();
}

// One line of the file: name, count and, once stamped, the start date.
static void AppendCounterLine(const CounterEntry& entry, std::string* text) {
  char row[kRowTextMax];
  if (entry.startDate[0] != '\0') {
    snprintf(row, sizeof(row), "%-15s %8d %s\n", entry.name, static_cast<int>(entry.count),
             entry.startDate);
  } else {
    snprintf(row, sizeof(row), "%-15s %8d\n", entry.name, static_cast<int>(entry.count));
  }
  *text += row;
}

std::string CounterFile::BuildFileText() const {
  std::string text;
  for (int i = 0; i < counterCount_; ++i) AppendCounterLine(counters_[i], &text);
  if (unloadedText_.empty()) return text;
  // The lines not loaded stay beyond the first MAXCNTRS lines, as they were, so the next
  // start serves the same counters: empty lines hold the places the table does not fill.
  for (int i = counterCount_; i < maxCounters_; ++i) text += '\n';
  return text + unloadedText_;
}

Status CounterFile::SaveCopyOf(const CounterStore& from) {
  MutexLock save(&saveMutex_);
  std::string text;
  CounterEntry entry;
  for (int i = 0; from.CounterAt(i, &entry); ++i) AppendCounterLine(entry, &text);
  if (text == lastCopy_) return Status::OK();
  Status wrote = WriteCounterFile(text);
  if (!wrote.ok()) return wrote;
  lastCopy_ = std::move(text);
  if (verbose) fprintf(stderr, "Saved counter file = %s\n", counterFile_.c_str());
  return Status::OK();
}

// Writes `text` to "<file>.tmp" in the counter file's directory, syncs it and renames it
// over the counter file, so the counter file is always either the old or the new text.
Status CounterFile::WriteCounterFile(const std::string& text) const {
  const char* file = counterFile_.c_str();
  std::string temp = counterFile_ + kCounterTempSuffix;
  FILE* out = fopen(temp.c_str(), "w");
  if (out == nullptr) return FailSave("Cannot open counter file for writing %s", file);
  // The reader skips one byte-order mark at the start of the file; a first counter whose
  // name begins with those bytes gets one of its own in front, so it reads back whole.
  static const char kByteOrderMark[] = "\xEF\xBB\xBF";
  bool ok = true;
  if (text.compare(0, 3, kByteOrderMark) == 0) ok = fwrite(kByteOrderMark, 1, 3, out) == 3;
  ok = fwrite(text.data(), 1, text.size(), out) == text.size() && ok;
  ok = fflush(out) == 0 && ok;
  ok = ok && fsync(fileno(out)) == 0;
  ok = fclose(out) == 0 && ok;
  ok = ok && rename_(temp.c_str(), file) == 0;
  if (!ok) {
    remove(temp.c_str());
    return FailSave("Error writing to counter file %s", file);
  }
  if (!SyncDirectory(DirectoryOf(counterFile_))) {
    return FailSave("Error writing to counter file %s", file);
  }
  return Status::OK();
}

int CounterFile::FindCounter(const char* name, CounterLookup lookup) {
  const char* wanted = (name == nullptr || name[0] == '\0') ? kDefaultCounterName : name;
  // Rows keep at most kCounterNameMax characters; look up what a new row would hold so a
  // long name finds the row it created.
  char key[kCounterNameMax + 1];
  CopyText(key, wanted);
  MutexLock lock(&mutex_);
  return LookUpLocked(key, wanted, lookup);
}

// The row named `key`, created (as `lookup` says) when missing; `wanted` is the name asked
// for, which the verbose message shows.
int CounterFile::LookUpLocked(const char* key, const char* wanted, CounterLookup lookup) {
  int index = SearchLocked(key);
  if (index >= 0 || lookup == CounterLookup::kFind) return index;
  if (verbose) fprintf(stderr, "Counter does not exist: [%s]\n", wanted);
  if (counterCount_ >= maxCounters_) return -1;
  index = counterCount_++;
  CounterEntry& row = counters_[index];
  std::memset(&row, 0, sizeof(row));
  CopyText(row.name, key);
  byName_.emplace(std::string_view(row.name), index);
  MarkChanged();
  if (lookup == CounterLookup::kCreateStamped) StampStartDate(&row);
  return index;
}

int CounterFile::SearchLocked(const char* name) const {
  auto found = byName_.find(std::string_view(name));
  return found != byName_.end() ? found->second : -1;
}

void CounterFile::MarkChanged() { ++changes_; }

int CounterFile::UpdateCounter(int index, CounterUpdate update, int32_t presetValue) {
  MutexLock lock(&mutex_);
  return UpdateLocked(index, update, presetValue);
}

int CounterFile::UpdateLocked(int index, CounterUpdate update, int32_t presetValue) {
  if (index < 0 || index >= counterCount_) return -1;
  CounterEntry& row = counters_[index];
  StampStartDate(&row);
  if (update == CounterUpdate::kIncrement) {
    if (row.count < INT32_MAX) ++row.count;
  } else if (update == CounterUpdate::kPreset) {
    row.count = presetValue;
    // A preset restarts the count: the next update or date query stamps that day.
    if (presetValue > 0) row.startDate[0] = '\0';
  }
  MarkChanged();
  return row.count;
}

// Gives an undated row today's local date as "%b %d %Y" (English month names).
void CounterFile::StampStartDate(CounterEntry* row) {
  if (row->startDate[0] != '\0') return;
  time_t now = now_();
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return;
  char date[kDateTextMax];
  snprintf(date, sizeof(date), "%s %02d %lld", kMonthAbbreviations[local.tm_mon],
           local.tm_mday, static_cast<long long>(local.tm_year) + 1900);
  CopyText(row->startDate, date);
  // A stamped date is part of the file, so it is saved like any other change.
  MarkChanged();
}

bool CounterFile::CounterStartDate(int index, char* out) {
  MutexLock lock(&mutex_);
  if (index < 0 || index >= counterCount_) return false;
  StampStartDate(&counters_[index]);
  CopyText(out, counters_[index].startDate, kStartDateMax);
  return true;
}

bool CounterFile::CounterAt(int index, CounterEntry* out) const {
  MutexLock lock(&mutex_);
  if (index < 0 || index >= counterCount_) return false;
  *out = counters_[index];
  return true;
}

int CounterFile::CounterCount() const {
  MutexLock lock(&mutex_);
  return counterCount_;
}

int CounterFile::MaxCounters() const {
  MutexLock lock(&mutex_);
  return maxCounters_;
}

int CounterFile::CountersDirty() const {
  MutexLock lock(&mutex_);
  return changes_ != savedChanges_ ? 1 : 0;
}

const char* CounterFile::Path() const {
  MutexLock save(&saveMutex_);
  return counterFile_.c_str();
}
