// DigitSetCache: the digit sets loaded from the digit directory (DPATH), at most MAXDIG of
// them, each loaded on first use and kept for the life of the cache, and a short memory of
// the names that could not be loaded.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/DigitSet.h"
#include "platform/Mutex.h"
#include "request/SettingSchema.h"

struct GIFStyle;
class StyleTable;

// Longest digit-file path (directory, separator and file name) that is opened.
constexpr int kDigitFilePathMax = kPathMax;
// Most names the cache remembers as not loadable (the oldest is forgotten first), and how
// long it remembers each: long enough that a request naming a missing set costs a hash
// lookup instead of a directory scan, short enough that a file added later is found.
constexpr size_t kMissingNamesMax = 1024;
constexpr int64_t kMissingMemoryMs = 10000;

// What a request's DIGIT name finds (DigitSetCache::LoadRequested).
enum class DigitLookup {
  kFound,       // the set is loaded
  kCacheFull,   // not loaded, and the cache holds MAXDIG sets
  kCannotLoad,  // no such digit file, or one that cannot be read
};

// The digit sets of the server. Safe to use from any thread: the lookups take the cache's
// own mutex for a hash lookup; a set that is not loaded yet is read from the directory and
// decoded with no lock held, then published under the mutex (when two threads load the same
// name at once, the first to publish wins and the other's copy is dropped). Sets are never
// unloaded or changed once published, so a returned pointer stays valid, and its set may be
// read without a lock, for the life of the cache.
class DigitSetCache {
 public:
  // Milliseconds of a clock that never goes back.
  using Clock = int64_t (*)();

  // A cache of at most `capacity` sets read from `directory` ("" is the working directory).
  // `clock` times the memory of names that could not be loaded (null: the steady clock).
  DigitSetCache(std::string directory, int capacity, Clock clock = nullptr);
  DigitSetCache(const DigitSetCache&) = delete;
  DigitSetCache& operator=(const DigitSetCache&) = delete;

  // Start-up: loads the set of every style in order while the cache has room; a style whose
  // set cannot be loaded gets a "GIF file ... does not exist" line on standard output.
  void LoadStyleSets(const StyleTable& styles) EXCLUDES(mutex_);

  // The set of `name`, cut to kDigitNameMax characters, loading it on first use. A null or
  // empty name, or any name while the cache is full, stands for "DEFAULT". Null when the set
  // cannot be had; a name that could not be loaded is not tried again for
  // kMissingMemoryMs.
  const DigitSet* Load(const char* name) EXCLUDES(mutex_);
  // The set a style is drawn with: Load of its digitName, else Load of "DEFAULT"; null when
  // neither can be had.
  const DigitSet* SetOfStyle(const GIFStyle& style) EXCLUDES(mutex_);
  // The set of a request's DIGIT name (not empty): the loaded set of exactly that name, else
  // one loaded now while the cache has room. *set is null unless the answer is kFound.
  DigitLookup LoadRequested(const char* name, const DigitSet** set) EXCLUDES(mutex_);

  // The loaded set of exactly `name`, or null; never loads.
  const DigitSet* Find(const char* name) const EXCLUDES(mutex_);
  // True when the cache holds `capacity` sets.
  bool Full() const EXCLUDES(mutex_);
  // Sets loaded (numbered 0 to Count() - 1 in the order they were published).
  int Count() const EXCLUDES(mutex_);
  // Loaded set i, or null when i is not below Count().
  const DigitSet* At(int i) const EXCLUDES(mutex_);

  // Reads the digit file of `name` from `directory` into *out; false (with the reason on
  // standard error in verbose mode) when it cannot. The file is NAME.GIF, matched in the
  // directory without regard to case; names with "/", "\", ":" or "." and paths longer than
  // kDigitFilePathMax are never opened, nor a path that is not a regular file. Takes no lock.
  static bool ReadDigitSet(const char* name, const std::string& directory, DigitSet* out);

 private:
  // What a lookup under the mutex found before any reading.
  struct Cached {
    const DigitSet* set = nullptr;
    bool full = false;
    bool missing = false;  // remembered as not loadable
  };

  Cached LookUp(const std::string& key) REQUIRES(mutex_);
  const DigitSet* FindLocked(const std::string& key) const REQUIRES(mutex_);
  bool FullLocked() const REQUIRES(mutex_);
  bool RememberedMissing(const std::string& key) REQUIRES(mutex_);
  void RememberMissing(const std::string& key) REQUIRES(mutex_);
  // Reads the set of key and publishes it; the outcome with *set as LoadRequested gives it.
  DigitLookup ReadAndPublish(const std::string& key, const DigitSet** set) EXCLUDES(mutex_);

  const std::string directory_;
  const size_t capacity_;
  const Clock clock_;

  mutable Mutex mutex_;
  std::vector<std::unique_ptr<const DigitSet>> sets_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, const DigitSet*> byName_ GUARDED_BY(mutex_);
  // Names that could not be loaded, with the time their memory ends, and the order they
  // were remembered in (an entry whose time differs from the map's is stale).
  std::unordered_map<std::string, int64_t> missingUntil_ GUARDED_BY(mutex_);
  std::deque<std::pair<std::string, int64_t>> missingOrder_ GUARDED_BY(mutex_);
};
