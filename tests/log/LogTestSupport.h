// Helpers of the log tests: a fixed clock, a chosen time zone and a scratch directory.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "log/LogTime.h"

namespace logtest {

inline std::atomic<time_t> fixedNow{0};
inline time_t FixedClock() { return fixedNow.load(); }

// The seconds since the epoch of a UTC date and time (computed by timegm, not by the log).
inline time_t UtcTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// Makes the log clock return `when`.
inline void FixClock(time_t when) {
  fixedNow.store(when);
  SetLogClock(FixedClock);
}

// Sets TZ for this process (logs read it when they are constructed) and restores the
// previous setting on destruction.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    const char* old = getenv("TZ");
    hadZone_ = old != nullptr;
    if (hadZone_) previous_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedZone() {
    if (hadZone_) {
      setenv("TZ", previous_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    ReadLogTimeZone();
  }

 private:
  bool hadZone_;
  std::string previous_;
};

// A fresh directory under /tmp, removed with its files on destruction.
class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/tallix-log-XXXXXX";
    if (mkdtemp(name) != nullptr) dir_ = name;
  }
  ~ScratchDir() {
    if (dir_.empty()) return;
    if (DIR* d = opendir(dir_.c_str())) {
      while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
          unlink(Path(e->d_name).c_str());
        }
      }
      closedir(d);
    }
    rmdir(dir_.c_str());
  }
  bool Ok() const { return !dir_.empty(); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// The whole content of a file ("" when it does not exist).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace logtest
