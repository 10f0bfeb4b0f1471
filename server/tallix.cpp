// The Tallix server program: reads the command line, makes the server object, starts it and
// serves until it is stopped. The only place that ends the process.
//
//   tallix <parameter file> [<port>] [-|X]
//
// The last argument chooses the flags: '-' verbose, 'X' is accepted and reported.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/Verbose.h"
#include "platform/Console.h"
#include "server/Server.h"

namespace {

[[noreturn]] void Usage(const char* program) {
  fprintf(stderr, "Usage: %s <parameter file>\n", program);
  fprintf(stderr, "Usage: %s <parameter file> <port>\n", program);
  exit(kExitConfig);
}

// Flags come from the first character of the last argument. 'X' is accepted and reported;
// every shared table keeps its own lock, since it stays consistent only under it.
void ReadFlags(const char* last) {
  if (last[0] == '-') {
    verbose = 1;
  } else if (last[0] == 'X') {
    printf("Turning off critical section\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);  // operator lines appear at once, also in a pipe
  if (argc < 2) Usage(argv[0]);
  ReadFlags(argv[argc - 1]);

  ServerOptions options;
  options.parameterFile = argv[1];
  // A second argument that does not begin with '-' is the port.
  if (argc >= 3 && argv[2][0] != '-') options.port = atoi(argv[2]) & 0xFFFF;

  // Kept to the end of the process: a thread that outlives the stop may still use it.
  Server* server = new Server;
  int status = server->Start(options);
  if (status != kExitOK) {
    delete server;
    return status;
  }
  bool threadsEnded = false;
  status = server->Serve(&threadsEnded);
  if (threadsEnded) {
    delete server;
    return status;
  }
  // A thread is still busy and may touch the server: end without destroying it. Everything
  // it holds has been saved and closed.
  fflush(nullptr);
  RestoreConsole();
  _exit(status);
}
