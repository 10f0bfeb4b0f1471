// LogFile, RequestLog and ErrorLog.

#include "log/LogFile.h"

#include <charconv>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "log/LogEscape.h"

namespace {

// A line-based entry built piece by piece, as Printf would format it: cut to
// kLogEntrySize - 1 characters, a cut entry still ends with its line feed. (A request-log
// line is written for every request; building it by hand costs a fraction of a printf.)
struct EntryText {
  void Put(const char* piece) {
    const size_t length = std::strlen(piece);
    const size_t room = length < Room() ? length : Room();
    std::memcpy(text + used, piece, room);
    used += room;
    full += length;
  }
  void PutNumber(int value) {
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    *end.ptr = '\0';
    Put(digits);
  }
  // Terminates the text and returns its length.
  int EndLine() {
    if (full >= static_cast<size_t>(kLogEntrySize)) text[used - 1] = '\n';
    text[used] = '\0';
    return static_cast<int>(used);
  }

  size_t Room() const { return kLogEntrySize - 1 - used; }

  char text[kLogEntrySize];
  size_t used = 0;
  size_t full = 0;  // the length the whole entry would have
};

}  // namespace

char* MakeLogPath(char* out, size_t size, const char* dir, const char* name) {
  snprintf(out, size, "%s%c%s", dir, kLogPathSeparator, name);
  return out;
}

LogFile::LogFile() { ReadLogTimeZone(); }

LogFile::~LogFile() { Close(); }

void LogFile::Printf(const char* format, ...) {
  char entry[kLogEntrySize];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(entry, sizeof entry, format, args);
  va_end(args);
  if (n < 0) return;
  if (n >= kLogEntrySize) {
    n = kLogEntrySize - 1;
    // A cut line-based entry still ends its line, so the next entry starts a line of its own.
    size_t formatLength = std::strlen(format);
    if (formatLength > 0 && format[formatLength - 1] == '\n') entry[n - 1] = '\n';
  }
  Append(entry, n);
}

void LogFile::Append(const char* entry, int n) {
  for (;;) {
    {
      MutexLock lock(&bufferMutex);
      if (!isOpen.load()) return;
      // The entry and its terminator must fit: an entry as long as the free space goes after
      // a flush.
      if (n < kLogBufferSize - (writePos - filling)) {
        std::memcpy(writePos, entry, static_cast<size_t>(n));
        writePos += n;
        *writePos = '\0';
        return;
      }
    }
    Flush();
  }
}

int LogFile::Open(const char* path) {
  Close();
  MutexLock file(&fileMutex);
  MutexLock lock(&bufferMutex);
  writePos = filling;
  stream = fopen(path, "a");
  if (stream == nullptr) return 0;
  isOpen.store(1);
  return 1;
}

int LogFile::WriteOut() {
  size_t pending;
  {
    MutexLock lock(&bufferMutex);
    pending = static_cast<size_t>(writePos - filling);
    if (pending == 0) return 1;
    std::swap(filling, writing);
    writePos = filling;
  }
  size_t written = fwrite(writing, 1, pending, stream);
  int flushed = fflush(stream);
  return written == pending && flushed == 0 ? 1 : 0;
}

int LogFile::Flush() {
  MutexLock file(&fileMutex);
  if (!isOpen.load()) return 1;
  return WriteOut();
}

void LogFile::Close() {
  MutexLock file(&fileMutex);
  if (!isOpen.load()) return;
  {
    MutexLock lock(&bufferMutex);
    isOpen.store(0);  // no entry comes in after the last write
  }
  WriteOut();
  fclose(stream);
  stream = nullptr;
}

void RequestLog::Log(const char* address, const char* url, int status, int bytes) {
  if (!IsOpen()) return;
  char time[kLogTimeSize];
  FormatLogTime(time);
  const char* shownAddress = address != nullptr && address[0] != '\0' ? address : "-";
  char shownUrl[kLogEntrySize];
  EscapeLogText(url, shownUrl, sizeof shownUrl);
  EntryText line;
  line.Put(shownAddress);
  line.Put(" - - ");
  line.Put(time);
  line.Put(" \"");
  line.Put(shownUrl);
  line.Put("\" ");
  line.PutNumber(status);
  line.Put(" ");
  line.PutNumber(bytes);
  line.Put("\n");
  Append(line.text, line.EndLine());
}

void ErrorLog::Report(int thread, int line, const char* file, const char* message) {
  if (!IsOpen()) return;
  char time[kLogTimeSize];
  FormatLogTime(time);
  // Messages name counters, styles and digit sets that come from visitors' addresses.
  char shownMessage[kLogEntrySize];
  EscapeLogText(message, shownMessage, sizeof shownMessage);
  Printf("%s\nThread %d, %s\nDetected at line %d within file '%s'.\n%s\n", kErrorLogSeparator,
         thread, time, line, file != nullptr ? file : "", shownMessage);
}
