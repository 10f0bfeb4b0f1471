/*
 * Writes and reads the held-hits journal. WriteHitJournal turns each HeldCounter into one line,
 * escaping through Escape, and replaces the file through a synced temporary and a rename.
 * ReadHitJournal splits each line with ParseLine, which reverses the escaping through Unescape. An
 * empty list removes the file, and a missing file reads as an empty list, so both mean nothing is
 * held. The first malformed line fails the whole read.
 */
#include "store/HitJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/DurableFile.h"

// One line a counter: "HITS PRESET DATE NAME", PRESET a number or "-", DATE "-" or the date;
// DATE and NAME with "%", blanks, tabs, CR and LF written as %XX so that any counter name
// reads back as it was.

namespace {

constexpr const char kNone[] = "-";

// For example, "a b%" becomes "a%20b%25", and a lone "-" becomes "%2D", while "-x" is kept as it
// is.
std::string Escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // A lone "-" stands for "none", so a text that is just "-" is escaped too.
    const bool loneDash = c == '-' && text.size() == 1;
    if (c == '%' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || loneDash) {
      char code[4];
      snprintf(code, sizeof code, "%%%02X", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Accepts lower-case hex as well. A '%' needs two characters after it: in "a%2" the '%' is at i =
// 1, and i + 2 equals the size, so the text is rejected.
bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = HexValue(text[i + 1]);
    int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// A line needs exactly four blank-separated fields, and a fifth rejects it; this is why Escape
// encodes blanks. A hits field of "-5", "12x" or one past the long long range fails.
bool ParseLine(const std::string& line, HeldCounter* out) {
  std::istringstream fields(line);
  std::string hits, preset, date, name, extra;
  if (!(fields >> hits >> preset >> date >> name) || (fields >> extra)) return false;
  char* end = nullptr;
  errno = 0;
  long long count = strtoll(hits.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || count < 0) return false;
  out->held.hits = count;
  // Only the exact text "-" means no preset, so "-1" is read as a negative preset value.
  out->held.preset = preset != kNone;
  if (out->held.preset) {
    long long value = strtoll(preset.c_str(), &end, 10);
    if (*end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
    out->held.presetValue = static_cast<int32_t>(value);
  }
  out->held.startDate.clear();
  if (date != kNone && !Unescape(date, &out->held.startDate)) return false;
  return Unescape(name, &out->name) && !out->name.empty();
}

}  // namespace

std::string HitJournalPath(const std::string& counterFile) {
  return counterFile + kHitJournalSuffix;
}

Status WriteHitJournal(const std::string& path, const std::vector<HeldCounter>& counters) {
  // With nothing held, the journal is removed, and a journal that is already absent (ENOENT)
  // counts as success.
  if (counters.empty()) {
    if (remove(path.c_str()) != 0 && errno != ENOENT) {
      return Status::Error("Cannot remove the held-hits journal " + path);
    }
    return Status::OK();
  }
  std::string text;
  for (const HeldCounter& counter : counters) {
    char head[64];
    snprintf(head, sizeof head, "%" PRId64 " ", counter.held.hits);
    text += head;
    text += counter.held.preset ? std::to_string(counter.held.presetValue) : kNone;
    text += ' ';
    text += counter.held.startDate.empty() ? kNone : Escape(counter.held.startDate);
    text += ' ';
    text += Escape(counter.name);
    text += '\n';
  }
  const std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  bool ok = fd >= 0;
  ok = ok && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ok && fsync(fd) == 0;
  // Close runs whenever the open succeeded, even after a failed write or fsync, so the descriptor
  // is always released. Its result counts only with the steps before it.
  if (fd >= 0) ok = close(fd) == 0 && ok;
  // The rename swaps the whole file in one step, so a reader finds either the old journal or the
  // new one, never a partial one.
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    remove(temp.c_str());
    return Status::Error("Cannot write the held-hits journal " + path + ": " + strerror(errno));
  }
  SyncDirectory(DirectoryOf(path));  // the journal itself is synced; the rename is best kept
  return Status::OK();
}

Status ReadHitJournal(const std::string& path, std::vector<HeldCounter>* out) {
  out->clear();
  std::ifstream in(path);
  if (!in) {
    // An open that fails on a path that does not exist means no journal at all. A path that exists
    // but cannot be opened is an error.
    if (access(path.c_str(), F_OK) != 0) return Status::OK();
    return Status::Error("Cannot read the held-hits journal " + path);
  }
  std::string line;
  // The number counts the skipped blank lines too, so the message gives the line's place in the
  // file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    HeldCounter counter;
    if (!ParseLine(line, &counter)) {
      return Status::Error("Bad line " + std::to_string(number) + " in the held-hits journal " +
                           path);
    }
    out->push_back(std::move(counter));
  }
  return Status::OK();
}
