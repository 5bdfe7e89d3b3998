// Several threads store and probe one small table at once. Every hit must be
// an entry written for the probed key: the verification word has to catch
// every entry torn by a concurrent write.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "search/tt.h"

namespace ostrel {
namespace {

std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Everything an entry holds, derived from its key, so a reader can tell
// whether a hit belongs to the key it asked for. Scores use all 32 bits so
// that every verified bit of the entry differs between keys.
struct Payload {
  Score score, eval;
  int draft, bound;
  Square from, to;
};
Payload payloadOf(std::uint64_t key) {
  const std::uint64_t h = mix(key ^ 0x5bd1e995);
  return {Score(std::int32_t(std::uint32_t(h))),
          Score(std::int16_t(h >> 32)),
          int(h >> 48 & 0x7F),
          int(h >> 56 & 3),
          Square(h >> 58),
          Square(h >> 40 & 63)};
}

TEST(TranspositionTableConcurrent, StoreProbeStress) {
  TranspositionTable tt;
  tt.init(1024 * sizeof(HashEntry));
  constexpr int KeyCount = 8192;  // eight positions per entry: constant eviction
  const int threads = int(std::clamp(std::thread::hardware_concurrency(), 2u, 6u));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  std::atomic<long> hits{0}, misses{0}, wrong{0};

  auto worker = [&](int id) {
    std::uint64_t state = mix(id + 1);
    long h = 0, m = 0, w = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      for (int n = 0; n < 1024; ++n) {
        state = mix(state);
        const std::uint64_t key = mix(state % KeyCount);
        const int age = 1 + int(state >> 60) % 3;  // stores and refreshes rewrite ages
        const Payload p = payloadOf(key);
        if (state >> 63) {
          tt.store(key, p.draft, age, p.bound, p.score, p.eval, Move(p.from) | Move(p.to) << 8);
          continue;
        }
        HashEntryCopy e;
        const int result = tt.probe(key, p.draft, age, e);
        if (result == NoHit) {
          ++m;
          continue;
        }
        ++h;
        const Move squares = e.storedSquares();
        if (result != p.bound || e.score() != p.score || e.staticEval() != p.eval || e.draft() != p.draft ||
            e.startSquare() != p.from || squares == NullMove)
          ++w;
      }
    }
    hits += h;
    misses += m;
    wrong += w;
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(worker, i);
  for (std::thread& t : pool) t.join();

  EXPECT_EQ(wrong.load(), 0) << "of " << hits.load() << " hits";
  EXPECT_GT(hits.load(), 1000);
  EXPECT_GT(misses.load(), 1000);
  EXPECT_GT(tt.hashFull(), 900);
}

}  // namespace
}  // namespace ostrel
