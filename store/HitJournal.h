// HitJournal: the small file beside the counter file that keeps the hits a server could not
// apply to its Redis when it stopped, so that the next start applies them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Status.h"

// What a server holds for one counter while Redis cannot be reached: a preset (when one was
// asked for; it replaces the count and the hits before it), then hits to add, and the date
// to stamp when the counter has none.
struct HeldHits {
  int64_t hits = 0;
  bool preset = false;
  int32_t presetValue = 0;
  std::string startDate;  // "" when there is nothing to stamp

  bool Empty() const { return hits == 0 && !preset && startDate.empty(); }
};

struct HeldCounter {
  std::string name;
  HeldHits held;
};

// Suffix of the journal's name: the counter file's path with it appended.
constexpr const char kHitJournalSuffix[] = ".held";

// The journal's path for a counter file.
std::string HitJournalPath(const std::string& counterFile);

// Writes `counters` to `path` atomically (a temporary file in the same directory, synced and
// renamed over it). Without counters the journal is removed. Fails with the operator's
// one-line message.
Status WriteHitJournal(const std::string& path, const std::vector<HeldCounter>& counters);
// Reads the journal at `path` into *out (empty when there is no journal). Lines that cannot
// be read are an error: the file is kept and the message names it.
Status ReadHitJournal(const std::string& path, std::vector<HeldCounter>* out);
