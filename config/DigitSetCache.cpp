// DigitSetCache: loading digit sets outside the lock, publishing them under it, and the
// memory of names that could not be loaded; the reading of one digit GIF file.
#include "config/DigitSetCache.h"

#include <dirent.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/CopyText.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Verbose.h"
#include "config/GIFStyle.h"
#include "config/StyleTable.h"

namespace {

constexpr const char* kGifSuffix = ".GIF";

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Names that could reach outside the digit directory are never opened, nor names with a
// ".": "LED.GIF" would load a second copy of the LED set under another name and fill the
// cache with aliases.
bool IsPlainFileName(const char* name) {
  return strpbrk(name, "/\\:.") == nullptr;
}

// The file name looked for: the name in upper case with ".GIF" appended.
std::string WantedFileName(const char* name) {
  std::string file(name);
  for (char& c : file) c = AsciiUpper(c);
  return file + kGifSuffix;
}

std::string JoinPath(const std::string& directory, const std::string& file) {
  return directory.empty() ? file : directory + "/" + file;
}

// The entry of directory whose name equals wanted without regard to case: an exact match
// if there is one, else the lowest in byte order, so the choice does not depend on the
// order in which the directory lists its entries. Empty when there is none.
std::string FindFileIgnoringCase(const std::string& directory, const std::string& wanted) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::string();
  std::string best;
  while (const dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, wanted.c_str()) != 0) continue;
    if (wanted == entry->d_name) {
      best = entry->d_name;
      break;
    }
    if (best.empty() || best > entry->d_name) best = entry->d_name;
  }
  closedir(dir);
  return best;
}

void ReportCannotOpen(const std::string& path) {
  if (verbose) fprintf(stderr, "Cannot open digit file %s\n", path.c_str());
}

void PrintCells(const DigitSet& set) {
  printf("%-11s pos ", set.name);
  for (int i = 0; i < set.cellCount; ++i) printf("%4d", set.cellLeft[i]);
  printf("\n");
  printf("%-11s wid ", set.name);
  for (int i = 0; i < set.cellCount; ++i) printf("%4d", set.cellWidth[i]);
  printf("\n");
}

// The key of a name as a set keeps it: cut to kDigitNameMax characters, so that a long name
// is not loaded again and again. A null or empty name stands for DEFAULT. (This verbose line
// and the one of a full cache in Load name the lookup as operators' log filters match it.)
std::string KeyOf(const char* name) {
  char key[kDigitNameMax + 1];
  if (name == nullptr || name[0] == '\0') {
    if (verbose) printf("ServerInfo::LoadDigit:Null digit name, returning default.gif\n");
    CopyText(key, kDefaultStyleName);
  } else {
    CopyText(key, name);
  }
  return key;
}

}  // namespace

DigitSetCache::DigitSetCache(std::string directory, int capacity, Clock clock)
    : directory_(std::move(directory)),
      capacity_(capacity > 0 ? static_cast<size_t>(capacity) : 0),
      clock_(clock != nullptr ? clock : SteadyMs) {}

bool DigitSetCache::ReadDigitSet(const char* name, const std::string& directory,
                                 DigitSet* out) {
  const std::string wanted = WantedFileName(name);
  const std::string shownPath = JoinPath(directory, wanted);
  if (!IsPlainFileName(name) || shownPath.size() > static_cast<size_t>(kDigitFilePathMax)) {
    ReportCannotOpen(shownPath);
    return false;
  }
  const std::string found = FindFileIgnoringCase(directory, wanted);
  if (found.empty()) {
    ReportCannotOpen(shownPath);
    return false;
  }
  const std::string path = JoinPath(directory, found);
  FILE* file = OpenRegularFile(path.c_str(), "rb");
  if (file == nullptr) {
    ReportCannotOpen(path);
    return false;
  }
  const Status decoded = out->image.ReadGIF(file);
  fclose(file);
  if (!decoded.ok()) {
    if (verbose) {
      fprintf(stderr, "Error loading GIF image [%s]\n", path.c_str());
      fprintf(stderr, "%s\n", decoded.message().c_str());
    }
    return false;
  }
  if (verbose) fprintf(stderr, "LoadImage - Read GIF file %s\n", path.c_str());

  CopyText(out->name, name);
  if (verbose && HasWidthExtension(out->image)) printf("%s Has AppExt\n", path.c_str());
  SetDigitCells(out);
  if (verbose) PrintCells(*out);
  return true;
}

const DigitSet* DigitSetCache::FindLocked(const std::string& key) const {
  auto it = byName_.find(key);
  return it != byName_.end() ? it->second : nullptr;
}

bool DigitSetCache::FullLocked() const { return sets_.size() >= capacity_; }

bool DigitSetCache::RememberedMissing(const std::string& key) {
  auto it = missingUntil_.find(key);
  if (it == missingUntil_.end()) return false;
  if (clock_() < it->second) return true;
  missingUntil_.erase(it);  // its entry in missingOrder_ is stale from now on
  return false;
}

void DigitSetCache::RememberMissing(const std::string& key) {
  const int64_t until = clock_() + kMissingMemoryMs;
  missingUntil_[key] = until;
  missingOrder_.emplace_back(key, until);
  while (missingOrder_.size() > kMissingNamesMax) {
    const auto& oldest = missingOrder_.front();
    auto it = missingUntil_.find(oldest.first);
    if (it != missingUntil_.end() && it->second == oldest.second) missingUntil_.erase(it);
    missingOrder_.pop_front();
  }
}

DigitSetCache::Cached DigitSetCache::LookUp(const std::string& key) {
  Cached cached;
  cached.set = FindLocked(key);
  cached.full = FullLocked();
  cached.missing = cached.set == nullptr && RememberedMissing(key);
  return cached;
}

DigitLookup DigitSetCache::ReadAndPublish(const std::string& key, const DigitSet** set) {
  *set = nullptr;
  auto loaded = std::make_unique<DigitSet>();
  const bool read = ReadDigitSet(key.c_str(), directory_, loaded.get());
  MutexLock lock(&mutex_);
  if (!read) {
    RememberMissing(key);
    return DigitLookup::kCannotLoad;
  }
  // Another thread may have published the same name, or filled the cache, meanwhile.
  if ((*set = FindLocked(key)) != nullptr) return DigitLookup::kFound;
  if (FullLocked()) return DigitLookup::kCacheFull;
  *set = loaded.get();
  byName_.emplace(key, loaded.get());
  sets_.push_back(std::move(loaded));
  return DigitLookup::kFound;
}

const DigitSet* DigitSetCache::Load(const char* name) {
  std::string key = KeyOf(name);
  Cached cached;
  {
    MutexLock lock(&mutex_);
    cached = LookUp(key);
    if (cached.full && key != kDefaultStyleName) {
      key = kDefaultStyleName;
      cached = LookUp(key);
    }
  }
  if (cached.full && verbose) {
    printf("ServerInfo::LoadDigit:Max digits loaded, returning default.gif\n");
  }
  if (cached.set != nullptr || cached.full || cached.missing) return cached.set;
  const DigitSet* set = nullptr;
  if (ReadAndPublish(key, &set) == DigitLookup::kCacheFull) return Find(kDefaultStyleName);
  return set;
}

const DigitSet* DigitSetCache::SetOfStyle(const GIFStyle& style) {
  const DigitSet* set = Load(style.digitName);
  return set != nullptr ? set : Load(kDefaultStyleName);
}

DigitLookup DigitSetCache::LoadRequested(const char* name, const DigitSet** set) {
  const std::string key = KeyOf(name);
  {
    MutexLock lock(&mutex_);
    *set = FindLocked(name);
    if (*set != nullptr) return DigitLookup::kFound;
    if (FullLocked()) return DigitLookup::kCacheFull;
    Cached cached = LookUp(key);
    if ((*set = cached.set) != nullptr) return DigitLookup::kFound;
    if (cached.missing) return DigitLookup::kCannotLoad;
  }
  return ReadAndPublish(key, set);
}

void DigitSetCache::LoadStyleSets(const StyleTable& styles) {
  for (int i = 0; i < styles.Count(); ++i) {
    const GIFStyle& style = styles.At(i);
    if (Full()) continue;
    if (Load(style.digitName) == nullptr) {
      printf("GIF file %10s.gif does not exist\n", style.digitName);
    }
  }
}

const DigitSet* DigitSetCache::Find(const char* name) const {
  if (name == nullptr) return nullptr;
  MutexLock lock(&mutex_);
  return FindLocked(name);
}

bool DigitSetCache::Full() const {
  MutexLock lock(&mutex_);
  return FullLocked();
}

int DigitSetCache::Count() const {
  MutexLock lock(&mutex_);
  return static_cast<int>(sets_.size());
}

const DigitSet* DigitSetCache::At(int i) const {
  MutexLock lock(&mutex_);
  return i >= 0 && static_cast<size_t>(i) < sets_.size() ? sets_[i].get() : nullptr;
}
