// Fuzz target for the parameter file: the input is written to a scratch file, read, and the
// settings are dumped to /dev/null.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "config/ParameterFile.h"
#include "config/SettingsDump.h"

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
  Configuration config;
  ReadParameterFile(scratchPath, &config);
  if (config.settings != nullptr && sink != nullptr) {
    DumpSettings(*config.settings, *config.styles, sink);
  }
  return 0;
}
