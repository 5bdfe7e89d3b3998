// bench-tt: probe rate of the transposition table with random keys on a table
// far larger than the caches, on one thread and on every core.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "search/tt.h"
#include "tool.h"

namespace ostrel::tool {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Rate {
  double probesPerSecond;
  double hitRate;
};

// Keys are drawn from twice the number of stored positions, so about half
// can hit. `dependent` derives each key from the previous probe's result,
// as in a search, where the next probe waits for the previous node; otherwise
// the processor may overlap the memory accesses of consecutive probes.
Rate probeRate(TranspositionTable& tt, int threads, double duration, bool dependent) {
  const std::uint64_t space = tt.entryCount() * 2;
  std::atomic<std::uint64_t> probes{0}, hits{0};
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration));
  auto work = [&](int id) {
    std::uint64_t state = mix(0xABCDEF + id), n = 0, h = 0;
    HashEntryCopy e;
    while (Clock::now() < end) {
      for (int i = 0; i < 4096; ++i) {
        state = mix(state);
        const int r = tt.probe(mix(state % space), 0, 1, e);
        if (r != NoHit) ++h;
        if (dependent) state += std::uint64_t(r) + e.contents;
      }
      n += 4096;
    }
    probes += n;
    hits += h;
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(work, i);
  for (std::thread& t : pool) t.join();
  const double elapsed = seconds(start);
  return {double(probes) / elapsed, probes ? double(hits) / double(probes) : 0.0};
}

int benchTtMain(const std::vector<std::string>& args) {
  const std::uint64_t mib = args.size() > 0 ? std::strtoull(args[0].c_str(), nullptr, 10) : 1024;
  const double duration = args.size() > 1 ? std::atof(args[1].c_str()) : 2.0;
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));

  TranspositionTable tt;
  auto start = Clock::now();
  tt.init(mib << 20);
  if (!tt.hasStorage()) {
    std::fprintf(stderr, "bench-tt: no table of %llu MiB\n", static_cast<unsigned long long>(mib));
    return 1;
  }
  std::printf("table: %llu MiB requested, %llu entries (%.0f MiB), init and clear %.3f s\n",
              static_cast<unsigned long long>(mib), static_cast<unsigned long long>(tt.entryCount()),
              double(tt.entryCount()) * sizeof(HashEntry) / double(1 << 20), seconds(start));

  // Fill with as many positions as there are entries, from every core.
  start = Clock::now();
  std::vector<std::thread> pool;
  const std::uint64_t count = tt.entryCount();
  for (int t = 0; t < cores; ++t)
    pool.emplace_back([&tt, t, cores, count] {
      for (std::uint64_t i = std::uint64_t(t); i < count; i += std::uint64_t(cores))
        tt.store(mix(i), int(i % 64), 1, LowerBound, Score(i % 1000), 0, NullMove);
    });
  for (std::thread& t : pool) t.join();
  const double fill = seconds(start);
  std::printf("fill: %.1f M stores/s on %d threads, hashfull %d\n", double(count) / fill / 1e6, cores, tt.hashFull());

  for (bool dependent : {false, true}) {
    for (int threads : {1, cores}) {
      const Rate r = probeRate(tt, threads, duration, dependent);
      std::printf("probe %-11s %2d thread%s: %7.1f M probes/s (%.1f M per thread), hits %.0f%%\n",
                  dependent ? "dependent" : "independent", threads, threads == 1 ? " " : "s", r.probesPerSecond / 1e6,
                  r.probesPerSecond / threads / 1e6, r.hitRate * 100);
    }
  }
  return 0;
}

ToolCommand benchTt("bench-tt", "[MiB [seconds]] transposition-table probe rate, one thread and all cores",
                    benchTtMain);

}  // namespace
}  // namespace ostrel::tool
