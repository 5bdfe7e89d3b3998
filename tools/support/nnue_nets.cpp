/*
 * Builds network files in memory. A NetworkImage holds the weights as plain arrays, and bytes()
 * lays them out behind a header and closes with a checksum over all that precedes it. The two
 * makers fill the arrays either from a seeded generator or by hand so that the output counts
 * material. Someone who edits the finished bytes must seal them again before the checksum fits.
 */
#include "support/nnue_nets.h"

#include <fstream>
#include <random>

namespace ostrel {

namespace {

// Writes the lowest byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

void putI16s(std::vector<std::uint8_t>& out, const std::vector<std::int16_t>& values) {
  for (std::int16_t v : values) {
    // The cast to unsigned keeps the bit pattern of negative values: -2 is 0xFFFE and goes out as
    // FE FF.
    out.push_back(std::uint8_t(std::uint16_t(v)));
    out.push_back(std::uint8_t(std::uint16_t(v) >> 8));
  }
}

}  // namespace

// The order of these calls is the file layout, so a field moved here no longer matches what a
// reader expects. The arrays are written at the size they have, and must already fit hidden and
// buckets.
std::vector<std::uint8_t> NetworkImage::bytes() const {
  std::vector<std::uint8_t> out{'O', 'S', 'N', 'N'};
  putU32(out, nnue::FormatVersion);
  putU32(out, nnue::Inputs);
  putU32(out, std::uint32_t(hidden));
  putU32(out, std::uint32_t(buckets));
  putU32(out, std::uint32_t(activation));
  putU32(out, nnue::QA);
  putU32(out, nnue::QB);
  putU32(out, scale);
  putU32(out, 0);
  char text[20] = {};
  // A longer description is cut at 20 bytes and a shorter one is padded with zeros. One of exactly
  // 20 bytes has no terminating zero.
  description.copy(text, sizeof text);
  out.insert(out.end(), text, text + sizeof text);
  putU32(out, 0);
  putI16s(out, featureWeights);
  putI16s(out, featureBias);
  putI16s(out, outputWeights);
  for (std::int32_t b : outputBias) putU32(out, std::uint32_t(b));
  // Makes room for the checksum, which sealChecksum writes over the last four bytes.
  putU32(out, 0);
  sealChecksum(out);
  return out;
}

void NetworkImage::sealChecksum(std::vector<std::uint8_t>& image) {
  if (image.size() < 4) return;
  // The sum leaves out its own four bytes, so sealing an image twice gives the same result.
  const std::size_t body = image.size() - 4;
  const std::uint32_t sum = nnue::fnv1a(std::span<const std::uint8_t>(image.data(), body));
  for (int i = 0; i < 4; ++i) image[body + i] = std::uint8_t(sum >> (8 * i));
}

// All values come from one generator in a fixed order, so reordering the loops would change the
// network that a seed gives.
NetworkImage randomNetwork(int hidden, int buckets, nnue::Activation activation, std::uint64_t seed, int featureRange,
                           int outputRange) {
  std::mt19937_64 rng(seed);
  auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  NetworkImage net;
  net.hidden = hidden;
  net.buckets = buckets;
  net.activation = activation;
  net.description = "random " + std::to_string(seed);
  net.featureWeights.resize(std::size_t(nnue::Inputs) * hidden);
  for (auto& w : net.featureWeights) w = std::int16_t(uniform(-featureRange, featureRange));
  net.featureBias.resize(hidden);
  for (auto& b : net.featureBias) b = std::int16_t(uniform(0, 2 * featureRange));
  net.outputWeights.resize(std::size_t(buckets) * 2 * hidden);
  for (auto& w : net.outputWeights) w = std::int16_t(uniform(-outputRange, outputRange));
  net.outputBias.resize(buckets);
  for (auto& b : net.outputBias) b = uniform(-100000, 100000);
  return net;
}

// Traced for one own rook, type 3: unit 3 becomes 16, its weight is 64, and 16 * 64 * 10 / 16
// gives 640. All biases are 0, so an empty balance scores 0.
NetworkImage materialNetwork() {
  NetworkImage net;
  net.hidden = 64;
  net.buckets = 1;
  net.activation = nnue::Activation::CReLU;
  // Each own man of type t adds 16 to hidden unit t; out = sum * scale / (QA * QB)
  // with scale = 10 * QA * QB / 16 turns unit t's weight into 10 * value / 16ths.
  net.scale = 10 * nnue::QA * nnue::QB / 16;
  net.description = "material";
  net.featureWeights.assign(std::size_t(nnue::Inputs) * net.hidden, 0);
  net.featureBias.assign(net.hidden, 0);
  net.outputWeights.assign(std::size_t(2) * net.hidden, 0);
  net.outputBias.assign(1, 0);
  constexpr int Weight[5] = {13, 42, 42, 64, 125};  // a tenth of each value
  for (int t = 0; t < 5; ++t) {
    // The weights of one input lie together, hidden values in a row, so this sets column t in the
    // row of type t on square sq. Kings are left at 0.
    for (int sq = 0; sq < 64; ++sq) net.featureWeights[std::size_t(64 * t + sq) * net.hidden + t] = 16;
    net.outputWeights[t] = std::int16_t(Weight[t]);
    // The second half of the output weights belongs to the other side's units. The opposite sign
    // makes the score a difference.
    net.outputWeights[net.hidden + t] = std::int16_t(-Weight[t]);
  }
  return net;
}

bool writeNetworkFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace ostrel
