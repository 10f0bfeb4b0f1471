// ReservedPort: a TCP port for a server program that a test starts (redis-server), kept for
// that test until the object ends.
//
// The port lies outside the system's ephemeral range (/proc/sys/net/ipv4/ip_local_port_range),
// from which connect() and a bind to port 0 take their ports, so no client connection of any
// test holds it, and a server restarted on it finds it free. It is reserved by an abstract
// Unix socket named "tallix-test-port-<port>", the name the Python harness of the
// end-to-end tests (tests/e2e/tallix_e2e.py) takes too, so no two tests of this project
// choose the same port; the system frees the name when its holder ends. A program of
// another project may still take the port first: who starts a server on it moves to another
// one (Move) when the bind is refused.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace nettest {

class ReservedPort {
 public:
  ReservedPort() { Move(); }
  ~ReservedPort() { Release(); }
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  // The port; 0 when none could be reserved.
  int Number() const { return number_; }

  // Gives up the port and reserves another.
  void Move() {
    Release();
    int first = 0, last = 0;
    Range(&first, &last);
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(first, last);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const int number = pick(random);
      const int lock = Lock(number);
      if (lock < 0) continue;  // another test holds it
      if (Bindable(number)) {
        lock_ = lock;
        number_ = number;
        return;
      }
      close(lock);
    }
  }

 private:
  // The range test ports are chosen from: below the ephemeral range when there is room,
  // else above it.
  static void Range(int* first, int* last) {
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    if (low - 1 - 20000 >= 1000) {
      *first = 20000;
      *last = low - 1;
    } else if (65535 - (high + 1) >= 1000) {
      *first = high + 1;
      *last = 65535;
    } else {
      *first = 1024;
      *last = 65535;
    }
  }

  // The reservation of `number`: a bound abstract Unix socket, or -1 when it is taken.
  static int Lock(int number) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int length = snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                "tallix-test-port-%d", number);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // True when a listening socket could bind the port now, as the servers do (any address,
  // the address reusable, so connections in TIME_WAIT do not count).
  static bool Bindable(int number) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(number));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
  }

  void Release() {
    if (lock_ >= 0) close(lock_);
    lock_ = -1;
    number_ = 0;
  }

  int lock_ = -1;
  int number_ = 0;
};

}  // namespace nettest
