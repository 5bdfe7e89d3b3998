#pragma once
// The network as the trainer sees it: float parameters, the features of a
// training record, the float forward pass, and the quantised file the
// engine reads (version 1: 768 inputs -> H per perspective -> B buckets).
#include <cstdint>
#include <string>
#include <vector>

#include "training/datafile.h"

namespace ostrel::training {

constexpr int Inputs = 768;
constexpr int QA = 255;
constexpr int QB = 64;
// Every feature and output weight stays inside this, so |round(w * QB)| <= 127
// and a clamped activation times a weight fits in 16 bits.
constexpr float WeightClip = 1.98f;

enum Activation : std::uint32_t { CReLU = 0, SCReLU = 1 };

// The active features of one record: one list per perspective (White 0,
// Black 1), the side to move and the number of men.
struct Features {
  int count = 0;
  std::uint16_t index[2][32];
  Color sideToMove = White;
  int men = 0;
};
// False for a record no position could give. `mirrorFiles` reflects the
// board from the a-file to the h-file (a training augmentation).
bool extractFeatures(const PackedPosition& p, Features& out, bool mirrorFiles = false);
// index(P, C, T, sq) of the file format, T = type - 1.
int featureIndex(Color perspective, Piece piece, Square sq);
// Output bucket for a number of men.
int outputBucket(int men, int buckets);

struct FloatNetwork {
  int hidden = 256;
  int buckets = 1;
  Activation activation = SCReLU;
  int scale = 64;                     // output times scale: engine units
  std::vector<float> featureWeights;  // [Inputs][hidden]
  std::vector<float> featureBias;     // [hidden]
  std::vector<float> outputWeights;   // [buckets][2 * hidden]
  std::vector<float> outputBias;      // [buckets]

  void resize(int hidden, int buckets);
  std::size_t parameterCount() const;
  // Raw output (before scale); `accumulators` gets 2 * hidden values when given.
  float forward(const Features& f, float* accumulators = nullptr) const;
  float evaluate(const Features& f) const { return forward(f) * float(scale); }
};

// The quantised network exactly as stored.
struct QuantisedNetwork {
  int hidden = 0;
  int buckets = 0;
  Activation activation = SCReLU;
  int scale = 0;
  std::string description;
  std::vector<std::int16_t> featureWeights, featureBias, outputWeights;
  std::vector<std::int32_t> outputBias;

  // Score for the side to move in engine units, with the file format's
  // integer arithmetic. `overflow` is set when an int32 sum would not hold.
  int evaluate(const Features& f, bool* overflow = nullptr) const;
};

QuantisedNetwork quantise(const FloatNetwork& net, const std::string& description);
// The float network a stored one stands for, to train on from there:
// quantise(dequantise(q)) gives q back.
FloatNetwork dequantise(const QuantisedNetwork& q);
std::vector<unsigned char> networkImage(const QuantisedNetwork& net);
bool writeNetwork(const std::string& path, const QuantisedNetwork& net, std::string& error);
// The reader the format describes: refuses every malformed image.
bool parseNetwork(const unsigned char* data, std::size_t size, QuantisedNetwork& out, std::string& error);
bool readNetwork(const std::string& path, QuantisedNetwork& out, std::string& error);

}  // namespace ostrel::training
