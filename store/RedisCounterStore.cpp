/*
 * Keeps counters in Redis through RedisLink, plus a local copy in rows_ indexed by each counter's
 * position in Redis and found by name through byName_. Each lookup or update runs one script, and
 * its reply refreshes the row; an update that fails is held in the row's HeldHits and shown on top
 * of the last known count. FlushHeld sends held hits after a later success, when the link comes
 * back, or on Save; WriteJournal writes them to a file and ApplyJournal reads them back. mutex_
 * guards the copy and is released around every Redis call, and flushMutex_ lets only one flush run
 * at a time.
 */
#include "store/RedisCounterStore.h"

#include <hiredis/hiredis.h>

#include <climits>
#include <cstdio>

#include "common/CopyText.h"
#include "store/CounterScripts.h"

namespace {

// Month abbreviations of stamped dates: English whatever the locale says (as the file).
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Size of the buffer for the formatted date, before it is cut to kStartDateMax characters.
constexpr int kDateTextMax = 64;
constexpr int32_t kMaxCount = INT32_MAX;

time_t SystemTime() { return time(nullptr); }

// The name a counter is kept under: DEFAULT for none, at most kCounterNameMax characters.
std::string KeyName(const char* name) {
  // A null or empty name maps to kDefaultCounterName, and the copy into key cuts longer names to
  // kCounterNameMax characters, so two long names with that prefix in common land on one counter.
  const char* wanted = (name == nullptr || name[0] == '\0') ? kDefaultCounterName : name;
  char key[kCounterNameMax + 1];
  CopyText(key, wanted);
  return key;
}

// Returns the text of a string, status or integer reply, and an empty string for any other type,
// such as nil or an error.
std::string ReplyText(const redisReply* reply) {
  if (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS) {
    return std::string(reply->str, reply->len);
  }
  if (reply->type == REDIS_REPLY_INTEGER) return std::to_string(reply->integer);
  return "";
}

// A reply that is a number (integer or decimal text); false for anything else.
bool ReplyNumber(const redisReply* reply, long long* value) {
  if (reply->type == REDIS_REPLY_INTEGER) {
    *value = reply->integer;
    return true;
  }
  if (reply->type != REDIS_REPLY_STRING) return false;
  char* end = nullptr;
  *value = strtoll(reply->str, &end, 10);
  // Accepts only text that is wholly a decimal number: "42" gives true, while "" or "42x" gives
  // false because end stops before the string's end.
  return end != reply->str && *end == '\0';
}

// Clamps into the int32 range, so a server count beyond INT32_MAX shows as INT32_MAX instead of
// wrapping.
int32_t ClampCount(long long value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// `newer` was held after `older`: a newer preset replaces everything before it.
HeldHits MergeHeld(const HeldHits& older, const HeldHits& newer) {
  // Example: older holds 3 hits and newer holds 2, giving 5 with older's start date if it had one;
  // if newer is a preset of 7, it is returned as it is and older is dropped entirely.
  if (newer.preset) return newer;
  HeldHits merged = older;
  merged.hits += newer.hits;
  if (merged.startDate.empty()) merged.startDate = newer.startDate;
  return merged;
}

}  // namespace

RedisCounterStore::RedisCounterStore(RedisStoreOptions options)
    : options_(std::move(options)),
      link_(options_.location, options_.link, options_.notice),
      namesKey_(NamesKey(options_.keyPrefix)),
      counterPrefix_(CounterKeyPrefix(options_.keyPrefix)) {
  // When the caller left the clock null, Today uses time() and never calls through a null pointer.
  if (options_.now == nullptr) options_.now = SystemTime;
}

RedisCounterStore::~RedisCounterStore() = default;

Status RedisCounterStore::Open() {
  const std::vector<const RedisScript*> scripts = {&kCreateCounterScript, &kAddHitsScript,
                                                   &kPresetScript, &kListCountersScript,
                                                   &kImportCountersScript};
  // link_.Open stores each script's SHA, which RunScript needs in order to send EVALSHA.
  Status opened = link_.Open(scripts);
  if (!opened.ok()) return opened;
  // Fills rows_ and byName_, so known names and indexes need no round trip later.
  if (!RefreshAll()) {
    return Status::Error("Cannot read the counters of the counter store " +
                         link_.Description());
  }
  return Status::OK();
}

std::string RedisCounterStore::Today() const {
  time_t now = options_.now();
  struct tm local;
  // A time that localtime_r cannot convert gives an empty date.
  if (localtime_r(&now, &local) == nullptr) return "";
  char date[kDateTextMax];
  // Formats the month abbreviation, a two-digit day and the full year; the result is then cut to
  // kStartDateMax characters to fit the callers' buffers.
  snprintf(date, sizeof(date), "%s %02d %lld", kMonthNames[local.tm_mon], local.tm_mday,
           static_cast<long long>(local.tm_year) + 1900);
  char cut[kStartDateMax + 1];
  CopyText(cut, date);
  return cut;
}

// Reads every counter into rows_ (held hits stay). False when Redis did not answer.
bool RedisCounterStore::RefreshAll() const {
  RedisReply reply = link_.RunScript(kListCountersScript, {namesKey_}, {counterPrefix_});
  // The reply is a flat list with three entries per counter: name, count and start date. A
  // trailing incomplete triple is dropped by the division.
  if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY) return false;
  MutexLock lock(&mutex_);
  const size_t rows = reply->elements / 3;
  // rows_ only grows, so rows that RememberRow added past the list, and their held hits, are kept;
  // the held fields are not touched here.
  if (rows_.size() < rows) rows_.resize(rows);
  for (size_t i = 0; i < rows; ++i) {
    Row& row = rows_[i];
    row.name = ReplyText(reply->element[3 * i]);
    long long count = 0;
    // A count that is not a number reads as 0.
    ReplyNumber(reply->element[3 * i + 1], &count);
    row.count = ClampCount(count);
    row.startDate = ReplyText(reply->element[3 * i + 2]);
    byName_[row.name] = static_cast<int>(i);
  }
  return true;
}

int RedisCounterStore::RememberRow(int index, const std::string& name) {
  MutexLock lock(&mutex_);
  // An index that Redis reported but the copy has not read yet makes rows_ grow; the gap rows keep
  // empty names until RefreshAll fills them.
  if (rows_.size() <= static_cast<size_t>(index)) rows_.resize(index + 1);
  // A name already known at this index is kept.
  if (rows_[index].name.empty()) rows_[index].name = name;
  byName_[name] = index;
  return index;
}

bool RedisCounterStore::NameAt(int index, std::string* name) const {
  MutexLock lock(&mutex_);
  if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return false;
  *name = rows_[index].name;
  // Also returns false for a row whose name is still empty.
  return !name->empty();
}

int32_t RedisCounterStore::ShownCount(const Row& row) const {
  // A held preset replaces the last Redis count as the base, and held hits add to it. Example: a
  // count of 10 with 2 held hits shows 12, and a held preset of 5 with 1 hit shows 6.
  const long long base = row.held.preset ? row.held.presetValue : row.count;
  return ClampCount(base + row.held.hits);
}

int RedisCounterStore::FindCounter(const char* name, CounterLookup lookup) {
  const std::string key = KeyName(name);
  {
    // Counters are never removed, so a name seen once keeps its index.
    MutexLock lock(&mutex_);
    auto found = byName_.find(key);
    // Fast path: a cached index answers without any Redis call.
    if (found != byName_.end()) return found->second;
  }
  long long index = -1;
  if (lookup == CounterLookup::kFind) {
    // kFind only reads the index field of the counter hash and creates nothing; for a missing
    // counter ReplyNumber rejects the reply, so the result is -1.
    RedisReply reply = link_.Run({"HGET", CounterKey(options_.keyPrefix, key), "index"});
    if (reply == nullptr || !ReplyNumber(reply.get(), &index)) return -1;
    return RememberRow(static_cast<int>(index), key);
  }
  // Only kCreateStamped passes today's date to the create script; other creations pass an empty
  // date.
  const std::string date = lookup == CounterLookup::kCreateStamped ? Today() : "";
  // A counter cannot be created while Redis is away: MAXCNTRS holds for all servers.
  RedisReply reply = link_.RunScript(kCreateCounterScript,
                                     {namesKey_, CounterKey(options_.keyPrefix, key)},
                                     {key, std::to_string(options_.maxCounters), date});
  // No reply, or a negative index from the script, means the counter was not created.
  if (reply == nullptr || !ReplyNumber(reply.get(), &index) || index < 0) return -1;
  return RememberRow(static_cast<int>(index), key);
}

int RedisCounterStore::UpdateCounter(int index, CounterUpdate update, int32_t presetValue) {
  std::string name;
  // An index missing from the copy triggers one RefreshAll and a second lookup; if it is still
  // unknown, the result is -1.
  if (!NameAt(index, &name) && !(RefreshAll() && NameAt(index, &name))) return -1;
  const std::string key = CounterKey(options_.keyPrefix, name);
  RedisReply reply;
  if (update == CounterUpdate::kPreset) {
    reply = link_.RunScript(kPresetScript, {key}, {std::to_string(presetValue), Today()});
  } else {
    const char* hits = update == CounterUpdate::kIncrement ? "1" : "0";
    reply = link_.RunScript(kAddHitsScript, {key}, {hits, Today()});
  }
  // When Redis is unreachable or answers with an error, the update is held locally and the caller
  // gets the count this server shows.
  if (reply == nullptr || reply->type == REDIS_REPLY_ERROR) {
    return HoldUpdate(index, update, presetValue);
  }
  int count = -1;
  // A reply that is not shaped as {count, date} means the counter does not exist in Redis.
  if (!ApplyReply(index, reply, &count)) return -1;
  // After a success, held hits are sent at once if the link just came back or any row holds
  // something.
  if (link_.TakeComeBack() || holding_.load()) FlushHeld();
  return count;
}

// Keeps an update that Redis did not take; returns the count the server shows now.
int RedisCounterStore::HoldUpdate(int index, CounterUpdate update, int32_t presetValue) {
  const std::string today = Today();
  MutexLock lock(&mutex_);
  Row& row = rows_[index];
  // A counter with no start date gets today's date both in the row and in the held part, so the
  // flush later sends that date.
  if (row.startDate.empty()) {
    row.startDate = today;
    row.held.startDate = today;
  }
  if (update == CounterUpdate::kIncrement) {
    // Held increments stop at kMaxCount, so the shown count stays within int32.
    if (ShownCount(row) < kMaxCount) ++row.held.hits;
  } else if (update == CounterUpdate::kPreset) {
    row.held.preset = true;
    row.held.presetValue = presetValue;
    // A preset drops earlier held hits, because they counted toward the old base.
    row.held.hits = 0;
    if (presetValue > 0) {
      // A preset above zero drops the start date, both shown and held; a preset of zero or less
      // keeps it.
      row.startDate.clear();
      row.held.startDate.clear();
    }
  }
  // Tells later successful updates and Save that a flush is needed.
  holding_.store(true);
  return ShownCount(row);
}

// Takes {count, start date} from a script's reply into the row; false for a counter that
// does not exist in Redis.
bool RedisCounterStore::ApplyReply(int index, const RedisReply& reply, int* count) {
  // Any other shape, such as a nil or error reply, leaves the row unchanged.
  if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 2) return false;
  long long value = 0;
  if (!ReplyNumber(reply->element[0], &value)) return false;
  MutexLock lock(&mutex_);
  Row& row = rows_[index];
  row.count = ClampCount(value);
  row.startDate = ReplyText(reply->element[1]);
  *count = ShownCount(row);
  return true;
}

bool RedisCounterStore::CounterStartDate(int index, char* out) {
  std::string name;
  if (!NameAt(index, &name) && !(RefreshAll() && NameAt(index, &name))) return false;
  RedisReply reply =
      link_.RunScript(kAddHitsScript, {CounterKey(options_.keyPrefix, name)}, {"0", Today()});
  int count = 0;
  if (reply == nullptr || reply->type == REDIS_REPLY_ERROR) {
    // When Redis is unreachable, kNone only sets today as the start date if the row had none, and
    // holds it for the flush.
    HoldUpdate(index, CounterUpdate::kNone, 0);
  } else if (!ApplyReply(index, reply, &count)) {
    return false;
  }
  MutexLock lock(&mutex_);
  // Writes at most kStartDateMax characters into out.
  CopyText(out, rows_[index].startDate.c_str(), kStartDateMax);
  return true;
}

bool RedisCounterStore::CounterAt(int index, CounterEntry* out) const {
  // A walk over the counters starts at 0: read them all once, so the walk sees one moment.
  if (index == 0) RefreshAll();
  std::string name;
  if (!NameAt(index, &name) && !(RefreshAll() && NameAt(index, &name))) return false;
  MutexLock lock(&mutex_);
  const Row& row = rows_[index];
  CopyText(out->name, row.name.c_str());
  out->count = ShownCount(row);
  CopyText(out->startDate, row.startDate.c_str());
  return true;
}

int RedisCounterStore::CounterCount() const {
  // Uses the length of the names list in Redis, or the size of the local copy when Redis cannot
  // answer.
  RedisReply reply = link_.Run({"LLEN", namesKey_});
  long long count = 0;
  if (reply != nullptr && ReplyNumber(reply.get(), &count)) return static_cast<int>(count);
  MutexLock lock(&mutex_);
  return static_cast<int>(rows_.size());
}

int RedisCounterStore::MaxCounters() const { return options_.maxCounters; }

Status RedisCounterStore::Save() {
  // Only flushes; nothing is written to a file here.
  if (holding_.load()) FlushHeld();
  return Status::OK();
}

int64_t RedisCounterStore::HeldHitCount() const {
  MutexLock lock(&mutex_);
  int64_t hits = 0;
  for (const Row& row : rows_) hits += row.held.hits;
  return hits;
}

// Sends every row's held hits to Redis, stopping at the first that Redis does not take.
// One flush at a time; a caller that finds one running goes on without waiting.
bool RedisCounterStore::FlushHeld() {
  // TryLock makes a concurrent caller return false at once instead of waiting behind a flush that
  // is talking to Redis.
  if (!flushMutex_.TryLock()) return false;
  const bool all = FlushHeldRows();
  flushMutex_.Unlock();
  return all;
}

bool RedisCounterStore::FlushHeldRows() {
  std::vector<int> indexes;
  {
    MutexLock lock(&mutex_);
    // Indexes are collected under mutex_ and the lock is dropped, because FlushRow talks to Redis.
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (!rows_[i].held.Empty()) indexes.push_back(static_cast<int>(i));
    }
  }
  bool all = true;
  for (int index : indexes) {
    // The first failure stops the walk; the remaining rows keep their held hits untouched.
    if (!FlushRow(index)) {
      all = false;
      break;
    }
  }
  MutexLock lock(&mutex_);
  bool holding = false;
  // holding_ is computed again over every row, because hits held during the flush, or given back
  // by it, must keep it set.
  for (const Row& row : rows_) holding = holding || !row.held.Empty();
  holding_.store(holding);
  return all;
}

// Applies one row's held preset and hits. What Redis does not take goes back to the row,
// ahead of anything held meanwhile.
bool RedisCounterStore::FlushRow(int index) {
  HeldHits taken;
  std::string name;
  {
    MutexLock lock(&mutex_);
    // The held part is taken out under the lock, so hits held during the Redis calls collect in a
    // fresh HeldHits.
    taken = rows_[index].held;
    rows_[index].held = HeldHits();
    name = rows_[index].name;
  }
  const std::string key = CounterKey(options_.keyPrefix, name);
  // Sends the start date that was set while Redis was away, if there is one; otherwise today's
  // date.
  const std::string date = taken.startDate.empty() ? Today() : taken.startDate;
  auto giveBack = [&](const HeldHits& rest) {
    MutexLock lock(&mutex_);
    // rest counts as older, so a preset held meanwhile still wins, and hits held meanwhile add to
    // the ones given back.
    rows_[index].held = MergeHeld(rest, rows_[index].held);
    return false;
  };
  int count = 0;
  if (taken.preset) {
    RedisReply reply =
        link_.RunScript(kPresetScript, {key}, {std::to_string(taken.presetValue), date});
    if (reply == nullptr || reply->type == REDIS_REPLY_ERROR) return giveBack(taken);
    ApplyReply(index, reply, &count);
    // Once the preset is in Redis, a later failure of the hits step gives back only the hits, not
    // the preset.
    taken.preset = false;
    if (taken.presetValue > 0) taken.startDate.clear();
  }
  // With no hits and no date left to set, nothing more needs to be sent.
  if (taken.hits == 0 && taken.startDate.empty()) return true;
  RedisReply reply = link_.RunScript(kAddHitsScript, {key}, {std::to_string(taken.hits), date});
  if (reply == nullptr || reply->type == REDIS_REPLY_ERROR) return giveBack(taken);
  ApplyReply(index, reply, &count);
  return true;
}

Status RedisCounterStore::ImportCounters(const CounterStore& from, int* copied) {
  *copied = 0;
  // The script arguments are the counter key prefix, then name, count and start date for each
  // counter of `from`, walked from index 0 until CounterAt fails.
  std::vector<std::string> args = {counterPrefix_};
  CounterEntry row;
  for (int i = 0; from.CounterAt(i, &row); ++i) {
    args.push_back(KeyName(row.name));
    args.push_back(std::to_string(row.count));
    args.push_back(row.startDate);
  }
  // Only the prefix is there, so `from` had no counters.
  if (args.size() == 1) return Status::OK();
  RedisReply reply = link_.RunScript(kImportCountersScript, {namesKey_}, args);
  long long number = 0;
  if (reply == nullptr || !ReplyNumber(reply.get(), &number)) {
    return Status::Error("Cannot copy the counters into the counter store " +
                         link_.Description());
  }
  // The copy is read again only when the script reports that counters were copied.
  if (number > 0) RefreshAll();
  *copied = static_cast<int>(number);
  return Status::OK();
}

Status RedisCounterStore::ApplyJournal(const std::string& path) {
  std::vector<HeldCounter> journal;
  Status read = ReadHitJournal(path, &journal);
  if (!read.ok()) return read;
  if (journal.empty()) return Status::OK();
  std::vector<HeldCounter> unplaced;
  for (const HeldCounter& entry : journal) {
    // Journal names are created if missing, within MAXCNTRS; entries whose counter cannot be
    // created go to unplaced.
    const int index = FindCounter(entry.name.c_str(), CounterLookup::kCreate);
    if (index < 0) {
      unplaced.push_back(entry);
      continue;
    }
    MutexLock lock(&mutex_);
    // The journal entry counts as newer than what the row holds, so a preset in it wins.
    rows_[index].held = MergeHeld(rows_[index].held, entry.held);
    holding_.store(true);
  }
  FlushHeld();
  // What was placed in rows is held in memory now and goes to the journal again at the stop
  // if Redis still has not taken it; the journal keeps only what found no counter.
  std::vector<HeldCounter> rest;
  {
    MutexLock lock(&mutex_);
    for (const Row& row : rows_) {
      if (!row.held.Empty()) rest.push_back({row.name, row.held});
    }
  }
  Status written = WriteHitJournal(path, unplaced);
  if (!written.ok()) return written;
  {
    MutexLock lock(&mutex_);
    // Kept so that WriteJournal writes these entries back together with the rows' held hits.
    unplaced_ = unplaced;
  }
  if (!unplaced.empty() || !rest.empty()) {
    return Status::Error("Held hits of " + std::to_string(unplaced.size() + rest.size()) +
                         " counters could not be applied to " + link_.Description());
  }
  return Status::OK();
}

Status RedisCounterStore::WriteJournal(const std::string& path) {
  // Tries one last flush first, so only hits that Redis still refuses reach the file.
  if (holding_.load()) FlushHeld();
  std::vector<HeldCounter> held;
  {
    MutexLock lock(&mutex_);
    for (const Row& row : rows_) {
      if (!row.held.Empty()) held.push_back({row.name, row.held});
    }
    held.insert(held.end(), unplaced_.begin(), unplaced_.end());
  }
  return WriteHitJournal(path, held);
}
