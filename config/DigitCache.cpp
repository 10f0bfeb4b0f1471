// ServerInfo: the digit-set cache (loading every style's set at start-up, loading on first
// use at run time, style lookup) and the loading of one digit GIF file.
#include <dirent.h>
#include <strings.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/CopyText.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Verbose.h"
#include "config/ServerInfo.h"
#include "platform/GlobalLock.h"

namespace {

constexpr const char* kGifSuffix = ".GIF";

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

// Puts an entry back to its empty state after a failed load.
void ClearEntry(DigitSet* entry) {
  std::destroy_at(entry);
  std::construct_at(entry);
}

void PrintCells(const DigitSet& set) {
  printf("%-11s pos ", set.name);
  for (int i = 0; i < set.cellCount; ++i) printf("%4d", set.cellLeft[i]);
  printf("\n");
  printf("%-11s wid ", set.name);
  for (int i = 0; i < set.cellCount; ++i) printf("%4d", set.cellWidth[i]);
  printf("\n");
}

}  // namespace

int ServerInfo::LoadImage(DigitSet* entry, const char* name, const char* directory) {
  GlobalLockGuard lock;
  std::string dir(directory != nullptr ? directory : "");
  std::string wanted = WantedFileName(name);
  std::string shownPath = JoinPath(dir, wanted);
  if (!IsPlainFileName(name) || shownPath.size() > static_cast<size_t>(kDigitFilePathMax)) {
    ReportCannotOpen(shownPath);
    return 0;
  }
  std::string found = FindFileIgnoringCase(dir, wanted);
  if (found.empty()) {
    ReportCannotOpen(shownPath);
    return 0;
  }
  std::string path = JoinPath(dir, found);
  FILE* file = OpenRegularFile(path.c_str(), "rb");
  if (file == nullptr) {
    ReportCannotOpen(path);
    return 0;
  }

  if (Status read = entry->image.ReadGIF(file); !read.ok()) {
    fclose(file);
    if (verbose) {
      fprintf(stderr, "Error loading GIF image [%s]\n", path.c_str());
      fprintf(stderr, "%s\n", read.message().c_str());
    }
    ClearEntry(entry);
    return 0;
  }
  if (verbose) fprintf(stderr, "LoadImage - Read GIF file %s\n", path.c_str());
  fclose(file);

  CopyText(entry->name, name);
  if (verbose && HasWidthExtension(entry->image)) printf("%s Has AppExt\n", path.c_str());
  SetDigitCells(entry);
  if (verbose) PrintCells(*entry);
  return 1;
}

void ServerInfo::EnsureDigitCache() {
  if (digitSets != nullptr) return;
  digitSets.reset(new (std::nothrow) DigitSet[maxDigitSets]);
  if (digitSets == nullptr) throw "LoadDigitSets- Cannot allocate digit sets";
  digitSetCount = 0;
}

DigitSet* ServerInfo::FindLoaded(const char* name) {
  for (int i = 0; i < digitSetCount; ++i) {
    if (strcmp(digitSets[i].name, name) == 0) return &digitSets[i];
  }
  return nullptr;
}

void ServerInfo::LoadDigitSets() {
  GlobalLockGuard lock;
  EnsureDigitCache();
  for (int i = 0; i < styleCount; ++i) {
    GIFStyle& style = styles[i];
    style.digitSet = &digitSets[0];
    if (DigitSetsFull()) continue;
    DigitSet* set = LoadDigit(style.digitName);
    if (set != nullptr) {
      style.digitSet = set;
    } else {
      printf("GIF file %10s.gif does not exist\n", style.digitName);
    }
  }
}

DigitSet* ServerInfo::LoadDigit(const char* name) {
  GlobalLockGuard lock;
  EnsureDigitCache();
  // Keyed by the name as the entry keeps it, so a long name is not loaded again and again.
  char key[kDigitNameMax + 1];
  if (name == nullptr || name[0] == '\0') {
    if (verbose) printf("ServerInfo::LoadDigit:Null digit name, returning default.gif\n");
    CopyText(key, kDefaultStyleName);
  } else {
    CopyText(key, name);
  }
  if (DigitSetsFull()) {
    if (verbose) printf("ServerInfo::LoadDigit:Max digits loaded, returning default.gif\n");
    CopyText(key, kDefaultStyleName);
  }
  DigitSet* set = FindLoaded(key);
  if (set != nullptr || DigitSetsFull()) return set;
  DigitSet* entry = &digitSets[digitSetCount];
  if (LoadImage(entry, key, digitPath) == 0) return nullptr;
  ++digitSetCount;
  return entry;
}

DigitSet* ServerInfo::FindDigitSet(const char* name) {
  if (name == nullptr) return nullptr;
  GlobalLockGuard lock;
  if (digitSets == nullptr) return nullptr;
  return FindLoaded(name);
}

bool ServerInfo::DigitSetsFull() const {
  GlobalLockGuard lock;
  return digitSetCount >= maxDigitSets;
}

int32_t ServerInfo::DigitSetCount() const {
  GlobalLockGuard lock;
  return digitSetCount;
}

const DigitSet* ServerInfo::DigitSetAt(int i) const {
  GlobalLockGuard lock;
  return (i >= 0 && i < digitSetCount) ? &digitSets[i] : nullptr;
}

GIFStyle* ServerInfo::FindStyle(const char* name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  for (int i = 0; i < styleCount; ++i) {
    GIFStyle& style = styles[i];
    if (strcmp(style.styleName, name) != 0) continue;
    GlobalLockGuard lock;
    DigitSet* set = LoadDigit(style.digitName);
    if (set == nullptr) set = LoadDigit(kDefaultStyleName);
    style.digitSet = set;
    return &style;
  }
  return nullptr;
}
