// Fuzz target for the parameter file: the input is written to a scratch file, read with
// the non-exiting reader, and the settings are dumped to /dev/null.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "config/ServerInfo.h"

namespace {

char scratchPath[] = "/tmp/params_fuzzXXXXXX";

void RemoveScratch() { unlink(scratchPath); }

// Creates the scratch file once per process.
bool ScratchReady() {
  static bool ready = [] {
    int fd = mkstemp(scratchPath);
    if (fd < 0) return false;
    close(fd);
    atexit(RemoveScratch);
    return true;
  }();
  return ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ScratchReady()) return 0;
  FILE* file = fopen(scratchPath, "wb");
  if (file == nullptr) return 0;
  fwrite(data, 1, size, file);
  fclose(file);

  static FILE* sink = fopen("/dev/null", "w");
  ServerInfo info;
  if (info.LoadParameterFile(scratchPath) && sink != nullptr) info.DumpSettings(sink);
  return 0;
}
