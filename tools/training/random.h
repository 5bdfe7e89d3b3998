#pragma once
// splitmix64: small, fast and the same on every platform, so seeded runs
// repeat anywhere.
#include <cstdint>

namespace ostrel::training {

constexpr std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

struct Random {
  std::uint64_t state;
  std::uint64_t next() { return mix(state += 0x9E3779B97F4A7C15ULL); }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Uniform in [-1, 1).
  float symmetric() { return float(double(next() >> 11) * 0x1.0p-52 - 1.0); }
};

}  // namespace ostrel::training
