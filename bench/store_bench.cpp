// One hit's work in the counter store (find the counter, add one), in the counter file and in
// a Redis store on a redis-server of the benchmark's own (127.0.0.1, a free port, a scratch
// directory, the append-only file on). Besides the time, each run reports
// cpu_ms_per_10k: CPU milliseconds (user + system) of this process and of redis-server
// together, per 10,000 hits.
//
//   cmake --build build --target store_bench && build/bench/store_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/CounterFile.h"
#include "store/RedisCounterStore.h"
#include "tests/store/RedisServer.h"

namespace {

RedisServer* g_redis = nullptr;
const long kTicks = sysconf(_SC_CLK_TCK);

double ProcessCpuMs() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// User + system CPU of another process, from /proc/PID/stat (fields 14 and 15).
double OtherCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  long user = 0, system = 0;
  fields >> user >> system;
  return (user + system) * 1e3 / kTicks;
}

double TotalCpuMs() { return ProcessCpuMs() + (g_redis ? OtherCpuMs(g_redis->Pid()) : 0); }

// The store under test, shared by the benchmark's threads.
std::unique_ptr<CounterStore> g_store;
double g_cpuAtStart = 0;

void CountHits(benchmark::State& state) {
  if (state.thread_index() == 0) g_cpuAtStart = TotalCpuMs();
  for (auto _ : state) {
    int index = g_store->FindCounter("BENCH", CounterLookup::kFind);
    benchmark::DoNotOptimize(g_store->UpdateCounter(index, CounterUpdate::kIncrement, 0));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    const double hits = static_cast<double>(state.iterations()) * state.threads();
    state.counters["cpu_ms_per_10k"] = (TotalCpuMs() - g_cpuAtStart) / hits * 1e4;
  }
}

void FileSetup(const benchmark::State&) {
  std::filesystem::remove("/tmp/tallix-store-bench");
  auto file = std::make_unique<CounterFile>();
  file->LoadCounterValues("/tmp/tallix-store-bench", 10, 1);
  file->FindCounter("BENCH", CounterLookup::kCreate);
  g_store = std::move(file);
}

void RedisSetup(const benchmark::State& state) {
  RedisStoreOptions options;
  options.location = g_redis->Location();
  options.link.connections = static_cast<int>(state.threads());
  auto redis = std::make_unique<RedisCounterStore>(options);
  Status opened = redis->Open();
  if (!opened.ok()) {
    fprintf(stderr, "%s\n", opened.message().c_str());
    exit(1);
  }
  redis->FindCounter("BENCH", CounterLookup::kCreate);
  g_store = std::move(redis);
}

void Teardown(const benchmark::State&) {
  g_store.reset();
  std::filesystem::remove("/tmp/tallix-store-bench");
}

void BM_FileStoreHit(benchmark::State& state) { CountHits(state); }
void BM_RedisStoreHit(benchmark::State& state) { CountHits(state); }

BENCHMARK(BM_FileStoreHit)->Setup(FileSetup)->Teardown(Teardown)->Threads(1)->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_RedisStoreHit)->Setup(RedisSetup)->Teardown(Teardown)->Threads(1)->Threads(8)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RedisServer redis;
  if (!redis.Start()) {
    fprintf(stderr, "cannot start redis-server\n");
    return 1;
  }
  g_redis = &redis;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_redis = nullptr;
  return 0;
}
