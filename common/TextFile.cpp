// OpenRegularFile and SkipByteOrderMark.

#include "common/TextFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// The UTF-8 byte-order mark that SkipByteOrderMark compares against the first bytes read.
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

}  // namespace

FILE* OpenRegularFile(const char* path, const char* mode) {
  FILE* file = fopen(path, mode);
  if (file == nullptr) return nullptr;
  struct stat status;
  // fstat on the opened stream checks what was actually opened, after links.
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
    fclose(file);
    // Set after fclose, so fclose cannot change the reason reported.
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

void SkipByteOrderMark(FILE* file) {
  unsigned char start[sizeof kByteOrderMark];
  size_t n = fread(start, 1, sizeof start, file);
  if (n == sizeof start && std::memcmp(start, kByteOrderMark, sizeof start) == 0) return;
  // A file shorter than three bytes or starting otherwise goes back to its start, losing nothing.
  rewind(file);
}
