#pragma once
// The evaluation network: its file format (version 1, see data/nnue/README.md),
// loading with full validation, and the network built into the binary.
// A Network is immutable once loaded, so search threads share one freely.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ostrel::nnue {

constexpr int Inputs = 768;  // (own/other colour) x 6 types x 64 squares, per perspective
constexpr int MinHidden = 64;
constexpr int MaxHidden = 2048;
constexpr int HiddenStep = 64;
constexpr int MaxBuckets = 16;
constexpr int QA = 255;
constexpr int QB = 64;
constexpr std::size_t HeaderSize = 64;
constexpr std::uint32_t FormatVersion = 1;

enum class Activation : std::uint32_t { CReLU = 0, SCReLU = 1 };

// The file size a header with these dimensions promises.
constexpr std::size_t networkFileSize(int hidden, int buckets) {
  return HeaderSize + 2 * std::size_t(Inputs) * hidden + 2 * std::size_t(hidden) + 4 * std::size_t(buckets) * hidden +
         4 * std::size_t(buckets) + 4;
}

// FNV-1a, 32 bits: the file's checksum over every byte before it.
std::uint32_t fnv1a(std::span<const std::uint8_t> bytes);

// 16-bit arrays on cache-line boundaries, rounded up to whole lines.
struct AlignedFree {
  void operator()(std::int16_t* p) const;
};
using AlignedArray = std::unique_ptr<std::int16_t[], AlignedFree>;
AlignedArray allocateAligned(std::size_t count);

class Network {
 public:
  // Parses a file image. On any fault returns null with a one-line reason in `error`.
  static std::shared_ptr<const Network> fromBytes(std::span<const std::uint8_t> bytes, std::string& error);
  // Reads a file; a missing file, a directory or a read error is reported like a bad image.
  static std::shared_ptr<const Network> fromFile(const std::string& path, std::string& error);

  int hidden() const { return hidden_; }
  int buckets() const { return buckets_; }
  Activation activation() const { return activation_; }
  std::uint32_t scale() const { return scale_; }
  const std::string& description() const { return description_; }

  const std::int16_t* featureRow(int feature) const { return featureWeights_.get() + std::size_t(feature) * hidden_; }
  const std::int16_t* featureBias() const { return featureBias_.get(); }
  // 2H weights: first the side to move's half, then the other side's.
  const std::int16_t* outputWeights(int bucket) const {
    return outputWeights_.get() + std::size_t(bucket) * 2 * hidden_;
  }
  std::int32_t outputBias(int bucket) const { return outputBias_[bucket]; }
  // Every output weight times QA fits in 16 bits, which the fast squared
  // path relies on; a network without it takes the exact portable path.
  bool outputWeightsClipped() const { return outputWeightsClipped_; }
  // The output bucket for a position with `men` pieces, kings included.
  int bucketFor(int men) const {
    const int b = (men < 2 ? 0 : men - 2) / bucketDivisor_;
    return b < buckets_ - 1 ? b : buckets_ - 1;
  }

 private:
  Network() = default;

  int hidden_ = 0;
  int buckets_ = 0;
  int bucketDivisor_ = 32;
  Activation activation_ = Activation::SCReLU;
  std::uint32_t scale_ = 0;
  bool outputWeightsClipped_ = false;
  std::string description_;
  AlignedArray featureWeights_;
  AlignedArray featureBias_;
  AlignedArray outputWeights_;
  std::int32_t outputBias_[MaxBuckets] = {};
};

// The network built into the binary at build time; null when the build had none.
std::shared_ptr<const Network> builtinNetwork();
// The raw bytes built in (empty when none), for tools and tests.
std::span<const std::uint8_t> builtinNetworkBytes();

}  // namespace ostrel::nnue
