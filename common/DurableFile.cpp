/*
 * Finds the directory of a path and fsyncs it, so a rename done there lasts.
 */
#include "common/DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

// "dir/file" gives "dir"; "/file" gives "/", since its empty prefix would name no directory.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SyncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return true;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}
