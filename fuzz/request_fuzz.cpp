// Feeds arbitrary request texts through the request reader (and so through the URL parser,
// the keyword tables and the colour parser), as a worker receives them: at most 500 bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/ServerInfo.h"
#include "request/ReadRequest.h"

namespace {

constexpr size_t kReceiveMax = 500;

ServerInfo* MakeServer() {
  char path[] = "/tmp/reqfuzzXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) abort();
  const char text[] = "DPATH=/nonexistent\n[BLUE]\nFWIDTH=4\n[RED]\nMODE=TIME\n";
  if (write(fd, text, sizeof text - 1) != static_cast<ssize_t>(sizeof text - 1)) abort();
  close(fd);
  ServerInfo* server = new ServerInfo();
  if (!server->LoadParameterFile(path)) abort();
  unlink(path);
  return server;
}

// Every text field must still be terminated within its size.
void CheckTerminated(const char* field, size_t size) {
  if (memchr(field, '\0', size) == nullptr) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ServerInfo* server = MakeServer();
  static char buffer[kReceiveMax + 1];
  static char message[kRequestMessageSize];
  static RequestInfo info;

  size_t n = size < kReceiveMax ? size : kReceiveMax;
  memcpy(buffer, data, n);
  buffer[n] = '\0';
  message[0] = '\0';
  ParseRecord record = {buffer, message, &info, nullptr, server};
  int result = ReadRequest(&record);
  if (result != 0 && result != 1) abort();
  if (result == 1 && message[0] == '\0') abort();
  CheckTerminated(message, sizeof message);
  for (const char* field : {info.digitName, info.styleName, info.format, info.hitFormat,
                            info.counterName, info.userName, info.password}) {
    CheckTerminated(field, kRequestTextMax + 1);
  }
  return 0;
}
