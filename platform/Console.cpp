// Console keys on a POSIX terminal or any other standard input, and the beep.

#include "platform/Console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

enum class KeySource { kNone, kTerminal, kStream };

KeySource keySource = KeySource::kNone;
termios savedMode;
// 1 while the terminal is in our mode; RestoreConsole may run from a signal handler.
std::atomic<int> terminalChanged{0};
bool restoreRegistered = false;

bool InForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Non-echoing, non-canonical: each key press can be read at once, without Enter. Signal
// keys (Ctrl-C) keep working.
bool EnterKeyMode() {
  if (tcgetattr(STDIN_FILENO, &savedMode) != 0) return false;
  termios mode = savedMode;
  mode.c_lflag &= ~(ICANON | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return false;
  terminalChanged.store(1);
  if (!restoreRegistered) {
    std::atexit(RestoreConsole);
    restoreRegistered = true;
  }
  return true;
}

// True when a byte can be read from standard input without waiting (or the input has
// ended or failed, which the read then tells).
bool InputReady() {
  pollfd in;
  in.fd = STDIN_FILENO;
  in.events = POLLIN;
  in.revents = 0;
  if (poll(&in, 1, 0) <= 0) return false;
  if (in.revents & POLLNVAL) {  // no standard input at all
    keySource = KeySource::kNone;
    return false;
  }
  return true;
}

}  // namespace

void StartConsole() {
  if (isatty(STDIN_FILENO)) {
    keySource = InForeground() && EnterKeyMode() ? KeySource::kTerminal : KeySource::kNone;
  } else {
    keySource = KeySource::kStream;
  }
}

int PollKey() {
  if (keySource == KeySource::kNone || !InputReady()) return kNoKey;
  unsigned char key;
  ssize_t n = read(STDIN_FILENO, &key, 1);
  if (n == 1) return key;
  if (n < 0 && errno == EINTR) return kNoKey;
  // End of input or a failed read: stop polling; the server goes on serving.
  keySource = KeySource::kNone;
  return kNoKey;
}

void RestoreConsole() {
  if (terminalChanged.exchange(0) == 1) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

void Beep(int hertz, int milliseconds) {
  (void)hertz;  // the pitch and length are the terminal's
  (void)milliseconds;
  static const char kBell = '\a';
  ssize_t ignored = write(STDERR_FILENO, &kBell, 1);
  (void)ignored;
}
