// loadgen: an HTTP load generator for servers that answer one request per connection and
// end each response by closing it (Tallix, or nginx with keep-alive off).
//
// Each of T threads runs its share of N connection slots on one epoll set. A slot connects,
// sends one GET, reads until the server closes, checks the status line, closes its socket
// and starts over, until the duration has passed. Connections still in flight then are
// read to their end (for at most the drain time) and counted, so that every request the
// server answered is a request seen here. Latency is measured from connect to the close.
//
//     loadgen --port 8081 --path /BENCH [--host 127.0.0.1] [--connections 32] [--threads 4]
//             [--duration 10] [--drain 5] [--status 200] [--paths FILE] [--headers FILE]
//             [--requests N]
//
// Requests are numbered in the order they start, across all threads. With --paths, request
// i asks for line i mod P of FILE (one path a line) in place of --path; with --headers it
// carries line i mod H of FILE as one more header line (e.g. "X-Forwarded-For: 10.0.0.1"),
// so a run can name a different visitor or target in each request. --requests N starts N
// requests in all and ends the run when they are answered (or the duration is over).
//
// Output: a human summary on stderr and one line of key=value figures on stdout:
//   requests (completed with the expected status), rps (requests completed within the
//   duration / the duration, or / the time the run took when --requests ended it sooner),
//   p50_us, p99_us, p999_us, bad_status, errors (connect, reset, refused), drained
//   (completed after the duration), bytes (response bytes of one request).
// Only loopback addresses are accepted as the target.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string path = "/";
  int connections = 32;
  int threads = 4;
  double duration = 10;
  double drain = 5;
  int status = 200;
  std::vector<std::string> paths;    // --paths: request i asks for paths[i % size]
  std::vector<std::string> headers;  // --headers: request i carries headers[i % size]
  int64_t requests = 0;              // --requests: requests to start in all; 0 = no limit
};

int64_t NowNanos() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The figures of one thread, summed over its slots.
struct ThreadResult {
  std::vector<int64_t> latencies;  // nanoseconds, one per completed request
  int64_t inWindow = 0;            // completed before the duration ended
  int64_t drained = 0;             // completed after it
  int64_t badStatus = 0;
  int64_t errors = 0;
  int64_t lastBytes = 0;
};

// One connection slot: the socket of its current request and what has arrived so far.
struct Slot {
  int fd = -1;
  int64_t started = 0;
  size_t sent = 0;
  bool connected = false;
  char head[16];  // the first bytes of the response: "HTTP/1.x NNN"
  int headLength = 0;
  int64_t bytes = 0;
};

class Worker {
 public:
  // `next` numbers the requests of all workers: each start takes the next number.
  Worker(const Options& options, const sockaddr_in& address, int slots, int64_t endTime,
         int64_t drainEnd, std::atomic<int64_t>* next)
      : options_(options), address_(address), slots_(slots), requests_(slots),
        endTime_(endTime), drainEnd_(drainEnd), next_(next) {
    std::snprintf(expected_, sizeof expected_, " %d", options.status);
  }

  ThreadResult Run() {
    epoll_ = epoll_create1(0);
    if (epoll_ < 0) {
      std::perror("epoll_create1");
      std::exit(2);
    }
    result_.latencies.reserve(1 << 16);
    int open = 0;
    for (Slot& slot : slots_) open += Start(slot) ? 1 : 0;
    epoll_event events[64];
    while (open > 0) {
      int64_t now = NowNanos();
      if (now >= drainEnd_) break;
      int64_t limit = (now < endTime_ ? endTime_ : drainEnd_) - now;
      int timeout = static_cast<int>(std::min<int64_t>(limit / 1000000 + 1, 100));
      int n = epoll_wait(epoll_, events, 64, timeout);
      for (int i = 0; i < n; ++i) {
        Slot& slot = slots_[events[i].data.u32];
        if (!Advance(slot, events[i].events) && !(NowNanos() < endTime_ && Start(slot))) {
          --open;
        }
      }
    }
    for (Slot& slot : slots_) {
      if (slot.fd >= 0) {
        close(slot.fd);
        ++result_.errors;  // still unanswered at the end of the drain time
      }
    }
    close(epoll_);
    return std::move(result_);
  }

 private:
  // Opens a new connection for the slot, trying again after a failed connect (each counted
  // as an error) until the duration is over. Returns false when the slot stays closed.
  bool Start(Slot& slot) {
    const size_t index = static_cast<size_t>(&slot - slots_.data());
    if (!ComposeRequest(&requests_[index])) return false;
    for (;;) {
      slot = Slot{};
      slot.started = NowNanos();
      slot.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
      if (slot.fd < 0) {
        std::perror("socket");
        std::exit(2);
      }
      int one = 1;
      setsockopt(slot.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      int rc = connect(slot.fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
      if (rc == 0 || errno == EINPROGRESS) break;
      close(slot.fd);
      slot.fd = -1;
      ++result_.errors;
      if (NowNanos() >= endTime_) return false;
    }
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    event.data.u32 = static_cast<uint32_t>(index);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, slot.fd, &event);
    return true;
  }

  // Writes the text of the next request into *text (reusing its storage). False when
  // --requests have all been started.
  bool ComposeRequest(std::string* text) {
    const int64_t number = next_->fetch_add(1, std::memory_order_relaxed);
    if (options_.requests > 0 && number >= options_.requests) return false;
    const size_t n = static_cast<size_t>(number);
    const std::string& path =
        options_.paths.empty() ? options_.path : options_.paths[n % options_.paths.size()];
    text->assign("GET ").append(path).append(" HTTP/1.0\r\nHost: ").append(options_.host);
    text->append("\r\nUser-Agent: tallix-loadgen\r\n");
    if (!options_.headers.empty()) {
      text->append(options_.headers[n % options_.headers.size()]).append("\r\n");
    }
    text->append("\r\n");
    return true;
  }

  // Moves the slot on after an event. Returns false once its connection has ended.
  bool Advance(Slot& slot, uint32_t events) {
    if (!slot.connected && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) return Fail(slot);
      slot.connected = true;
    }
    const std::string& request = requests_[&slot - slots_.data()];
    if (slot.connected && slot.sent < request.size()) {
      ssize_t n =
          send(slot.fd, request.data() + slot.sent, request.size() - slot.sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) return Fail(slot);
      if (n > 0) slot.sent += static_cast<size_t>(n);
      if (slot.sent == request.size()) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.u32 = static_cast<uint32_t>(&slot - slots_.data());
        epoll_ctl(epoll_, EPOLL_CTL_MOD, slot.fd, &event);
      }
    }
    if (!(events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) return true;
    char buffer[16384];
    for (;;) {
      ssize_t n = recv(slot.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        int take = std::min<int>(static_cast<int>(n), sizeof slot.head - slot.headLength);
        std::memcpy(slot.head + slot.headLength, buffer, take);
        slot.headLength += take;
        slot.bytes += n;
        continue;
      }
      if (n == 0) return Finish(slot);
      if (errno == EAGAIN) return true;
      if (errno == EINTR) continue;
      return Fail(slot);
    }
  }

  // The server closed: the request is complete; its status line decides whether it counts.
  bool Finish(Slot& slot) {
    int64_t now = NowNanos();
    close(slot.fd);
    slot.fd = -1;
    bool good = slot.headLength >= 12 && std::memcmp(slot.head, "HTTP/1.", 7) == 0 &&
                std::memcmp(slot.head + 8, expected_, 4) == 0;
    if (!good) {
      ++result_.badStatus;
      return false;
    }
    result_.latencies.push_back(now - slot.started);
    result_.lastBytes = slot.bytes;
    if (now < endTime_) {
      ++result_.inWindow;
    } else {
      ++result_.drained;
    }
    return false;
  }

  bool Fail(Slot& slot) {
    close(slot.fd);
    slot.fd = -1;
    ++result_.errors;
    return false;
  }

  const Options& options_;
  sockaddr_in address_;
  std::vector<Slot> slots_;
  std::vector<std::string> requests_;  // the request text of each slot's connection
  int64_t endTime_;
  int64_t drainEnd_;
  std::atomic<int64_t>* next_;
  char expected_[8];
  int epoll_ = -1;
  ThreadResult result_;
};

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr,
               "loadgen: %s\nusage: loadgen --port P [--host 127.0.0.1] [--path /] "
               "[--connections 32] [--threads 4] [--duration 10] [--drain 5] [--status 200]\n"
               "       [--paths FILE] [--headers FILE] [--requests N]\n",
               problem);
  std::exit(1);
}

// The non-empty lines of a file (a trailing carriage return dropped); exits when the file
// cannot be read or holds none.
std::vector<std::string> ReadLines(const char* path) {
  std::ifstream in(path);
  if (!in) Usage((std::string("cannot read ") + path).c_str());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty()) Usage((std::string("no lines in ") + path).c_str());
  return lines;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (i + 1 >= argc) Usage(("no value for " + name).c_str());
    const char* value = argv[++i];
    if (name == "--host") {
      o.host = value;
    } else if (name == "--port") {
      o.port = std::atoi(value);
    } else if (name == "--path") {
      o.path = value;
    } else if (name == "--connections") {
      o.connections = std::atoi(value);
    } else if (name == "--threads") {
      o.threads = std::atoi(value);
    } else if (name == "--duration") {
      o.duration = std::atof(value);
    } else if (name == "--drain") {
      o.drain = std::atof(value);
    } else if (name == "--status") {
      o.status = std::atoi(value);
    } else if (name == "--paths") {
      o.paths = ReadLines(value);
    } else if (name == "--headers") {
      o.headers = ReadLines(value);
    } else if (name == "--requests") {
      o.requests = std::atoll(value);
    } else {
      Usage(("unknown option " + name).c_str());
    }
  }
  if (o.port <= 0 || o.port > 65535) Usage("--port is required (1..65535)");
  if (o.connections < 1 || o.threads < 1 || o.duration <= 0 || o.drain < 0 || o.requests < 0) {
    Usage("connections, threads and duration must be positive");
  }
  for (const std::string& path : o.paths) {
    if (path[0] != '/' || path.find_first_of(" \t") != std::string::npos) {
      Usage(("a path must start with / and hold no blank: " + path).c_str());
    }
  }
  o.threads = std::min(o.threads, o.connections);
  return o;
}

// The p-th percentile (0..1) of sorted latencies, in microseconds.
double Percentile(const std::vector<int64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t index = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return static_cast<double>(sorted[index]) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options.port));
  if (inet_pton(AF_INET, options.host.c_str(), &address.sin_addr) != 1 ||
      (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
    Usage("--host must be a loopback address (127.x.x.x)");
  }

  int64_t start = NowNanos();
  int64_t end = start + static_cast<int64_t>(options.duration * 1e9);
  int64_t drainEnd = end + static_cast<int64_t>(options.drain * 1e9);
  std::vector<ThreadResult> results(options.threads);
  std::atomic<int64_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < options.threads; ++t) {
    int slots = options.connections / options.threads +
                (t < options.connections % options.threads ? 1 : 0);
    threads.emplace_back([&, t, slots] {
      Worker worker(options, address, slots, end, drainEnd, &next);
      results[t] = worker.Run();
    });
  }
  for (std::thread& thread : threads) thread.join();
  // A run that --requests ended before the duration is timed by its own length.
  const double window = std::min(options.duration, static_cast<double>(NowNanos() - start) / 1e9);

  ThreadResult total;
  for (ThreadResult& r : results) {
    total.latencies.insert(total.latencies.end(), r.latencies.begin(), r.latencies.end());
    total.inWindow += r.inWindow;
    total.drained += r.drained;
    total.badStatus += r.badStatus;
    total.errors += r.errors;
    total.lastBytes = std::max(total.lastBytes, r.lastBytes);
  }
  std::sort(total.latencies.begin(), total.latencies.end());
  double rps = static_cast<double>(total.inWindow) / window;
  double p50 = Percentile(total.latencies, 0.50);
  double p99 = Percentile(total.latencies, 0.99);
  double p999 = Percentile(total.latencies, 0.999);
  int64_t requests = total.inWindow + total.drained;
  std::fprintf(stderr,
               "%lld requests (%lld after %.1f s), %.0f req/s, latency p50 %.1f us, "
               "p99 %.1f us, p99.9 %.1f us; bad status %lld, errors %lld\n",
               static_cast<long long>(requests), static_cast<long long>(total.drained),
               options.duration, rps, p50, p99, p999, static_cast<long long>(total.badStatus),
               static_cast<long long>(total.errors));
  std::printf("requests=%lld rps=%.1f p50_us=%.1f p99_us=%.1f p999_us=%.1f bad_status=%lld "
              "errors=%lld drained=%lld bytes=%lld\n",
              static_cast<long long>(requests), rps, p50, p99, p999,
              static_cast<long long>(total.badStatus), static_cast<long long>(total.errors),
              static_cast<long long>(total.drained), static_cast<long long>(total.lastBytes));
  return 0;
}
