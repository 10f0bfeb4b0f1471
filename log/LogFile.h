// The request log and the error log: LogFile buffers formatted entries in memory and
// appends them to its file in batches; RequestLog and ErrorLog add their entry formats.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "log/LogTime.h"
#include "platform/Mutex.h"

// File names of the two logs inside the log directory.
inline constexpr char kRequestLogName[] = "Tallix.log";
inline constexpr char kErrorLogName[] = "TqError.log";
// Separator between a directory and a file name.
inline constexpr char kLogPathSeparator = '/';
// A buffer of this size holds any log path built from the configured log directory.
inline constexpr size_t kLogPathSize = PATH_MAX + 64;

// Bytes of entries a log holds before it must write them out: under load a few hundred
// request lines, so a busy server writes its request log in few, large writes.
inline constexpr int kLogBufferSize = 64 * 1024;
// Bytes of the formatting buffer of one entry; longer entries are cut to
// kLogEntrySize - 1 characters.
inline constexpr int kLogEntrySize = 1000;

// The line that opens every error-log block: 48 dashes.
inline constexpr char kErrorLogSeparator[] = "------------------------------------------------";

// Writes "dir/name" into out (size bytes, cut to fit) and returns out.
char* MakeLogPath(char* out, size_t size, const char* dir, const char* name);

// A buffered append-only text log. Any thread may add entries and flush. The log has two
// locks of its own and takes no global one: one guards the buffer, held only to copy an
// entry in or to swap the buffers, the other the file, held while a full buffer is written.
// A writer so never waits for the disk, only for another entry's copy; entries stay whole and
// in order. Entries are accepted only while open.
class LogFile {
 public:
  // A closed log; reads the time-zone setting for the timestamps.
  LogFile();
  // Writes out pending entries and closes the file.
  virtual ~LogFile();

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends one entry formatted as by printf. An entry that does not fit the free space
  // makes the pending entries go to the file first. Dropped when the log is not open.
  virtual void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Opens `path` for appending (created when missing). Returns 1 on success, 0 when the
  // file cannot be opened; the log then stays closed. An open log is closed first.
  int Open(const char* path) EXCLUDES(fileMutex, bufferMutex);
  // Writes the pending entries to the file. Returns 0 when they could not all be written
  // (they are dropped), else 1 (also when nothing was pending or the log is closed).
  int Flush() EXCLUDES(fileMutex, bufferMutex);
  // Flushes and closes an open log; does nothing on a closed one.
  void Close() EXCLUDES(fileMutex, bufferMutex);

  bool IsOpen() const { return isOpen.load() != 0; }

 protected:
  // Appends the n characters of a formatted entry (at most kLogEntrySize - 1), as Printf
  // does once it has formatted one.
  void Append(const char* entry, int n) EXCLUDES(fileMutex, bufferMutex);

 private:
  // Writes the filled buffer to the file and makes it the empty one. The caller holds
  // fileMutex; this takes bufferMutex to swap.
  int WriteOut() REQUIRES(fileMutex) EXCLUDES(bufferMutex);

  // The file and the buffer being written to it. Taken before bufferMutex, never after it.
  Mutex fileMutex;
  // The buffer being filled. The two buffers change roles with both mutexes held, so each
  // mutex alone keeps its buffer from changing hands.
  Mutex bufferMutex ACQUIRED_AFTER(fileMutex);
  char buffers[2][kLogBufferSize];
  char* filling GUARDED_BY(bufferMutex) = buffers[0];  // entries are copied here
  char* writePos GUARDED_BY(bufferMutex) = filling;     // the end of the entries in filling
  char* writing GUARDED_BY(fileMutex) = buffers[1];    // the file is written from here
  FILE* stream GUARDED_BY(fileMutex) = nullptr;
  std::atomic<int> isOpen{0};  // read without a lock by Log and Report; set under both
};

// The request log: one line per answered request in the common log format.
class RequestLog : public LogFile {
 public:
  // Appends "address - - [time] "url" status bytes" when the log is open; an empty
  // address is written as "-", the url escaped by EscapeLogText.
  virtual void Log(const char* address, const char* url, int status, int bytes);
};

// The file name of a source path such as __FILE__, without its directories: the "file"
// that an error-log entry names together with a line of that file.
inline const char* SourceFileName(const char* path) {
  const char* slash = path != nullptr ? std::strrchr(path, kLogPathSeparator) : nullptr;
  return slash != nullptr ? slash + 1 : (path != nullptr ? path : "");
}

// The error log: one block per reported error naming the thread, the time, the source place
// that detected it and the message.
class ErrorLog : public LogFile {
 public:
  // Appends the error block when the log is open; the message is escaped by EscapeLogText.
  virtual void Report(int thread, int line, const char* file, const char* message);
};
