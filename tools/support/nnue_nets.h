#pragma once
// Networks made without training, for tests and tools: random weights, or a
// hand-set network that counts material. Built as file images so that they
// go through the same loader as a trained network.
#include <cstdint>
#include <string>
#include <vector>

#include "nnue/network.h"

namespace ostrel {

// The contents of a network file, array by array as the file lays them out.
struct NetworkImage {
  int hidden = 64;
  int buckets = 1;
  nnue::Activation activation = nnue::Activation::SCReLU;
  std::uint32_t scale = 400;
  std::string description;
  std::vector<std::int16_t> featureWeights;  // [768][hidden]
  std::vector<std::int16_t> featureBias;     // [hidden]
  std::vector<std::int16_t> outputWeights;   // [buckets][2 * hidden]
  std::vector<std::int32_t> outputBias;      // [buckets]

  // The file image, checksum included.
  std::vector<std::uint8_t> bytes() const;
  // Rewrites the checksum after the image was edited.
  static void sealChecksum(std::vector<std::uint8_t>& image);
};

// Uniform weights: features in [-featureRange, featureRange], biases in
// [0, 2 * featureRange] (so accumulators cover both clamp edges), output
// weights in [-outputRange, outputRange]. The same seed gives the same network.
NetworkImage randomNetwork(int hidden, int buckets, nnue::Activation activation, std::uint64_t seed,
                           int featureRange = 60, int outputRange = 127);

// A clipped-ReLU network whose score is the material balance for the side to
// move (pawn 130, knight and bishop 420, rook 640, queen 1250), for as long as
// no side has more than fifteen of a kind.
NetworkImage materialNetwork();

// False when the file cannot be written.
bool writeNetworkFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace ostrel
