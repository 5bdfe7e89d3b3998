#pragma once
// The trainer: mean squared error between the network's sigmoid and a blend
// of the search score's sigmoid and the game result, minimised with Adam
// under a cosine learning-rate schedule. Each batch is split into fixed
// slices, one per thread, and the slices' gradients are summed in thread
// order, so a run is the same for a given seed and thread count.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "training/datafile.h"
#include "training/network.h"

namespace ostrel::training {

struct TrainSettings {
  int hidden = 256;
  int buckets = 1;
  Activation activation = SCReLU;
  // Output times scale is the score. Small enough that the output weights
  // use their 8 bits: 64 gave a lower validation loss and a third of the
  // quantisation error of 400.
  int scale = 64;
  int epochs = 20;
  int batchSize = 16384;
  float learningRate = 0.002f;
  float finalLearningRate = 0.00001f;  // the cosine schedule ends here
  // Share of the score in the target; the rest is the result. In games at
  // a fixed node count 0.9 and 1.0 played even and 0.7 about 50 Elo worse.
  float scoreWeight = 0.9f;
  double sigmoidScale = 0;  // engine units; 0: fitted on the data
  int threads = 1;
  std::uint64_t seed = 1;
  int validationGames = 50;  // one game in this many is held out
  // Half the training positions, chosen afresh each epoch, are seen with
  // the files mirrored: the evaluation hardly depends on the side of the
  // board, and the network does not see castling rights.
  bool mirror = false;
};

// Training and held-out positions; whole games go to one side.
struct Dataset {
  std::vector<PackedPosition> train, validation;
};
// Splits in place order; records that are no position are dropped and counted.
Dataset splitDataset(std::vector<PackedPosition>&& records, int validationGames, std::uint64_t& dropped);

// The K of sigmoid(score / K) that best predicts the results (least squares),
// from an even sample of at most `sample` records.
double fitSigmoidScale(const std::vector<PackedPosition>& records, std::size_t sample = 1000000);

struct EpochReport {
  int epoch = 0;
  double trainLoss = 0;
  double validationLoss = 0;
  double learningRate = 0;
  double seconds = 0;
};

class Trainer {
 public:
  Trainer(const TrainSettings& settings, const Dataset& data);
  ~Trainer();
  Trainer(const Trainer&) = delete;
  Trainer& operator=(const Trainer&) = delete;

  double sigmoidScale() const { return scaleK_; }
  const FloatNetwork& network() const { return net_; }
  FloatNetwork& network() { return net_; }
  int epochsDone() const { return epoch_; }

  // One pass over the training positions; `progress` gets the share done
  // and the running loss now and then.
  EpochReport runEpoch(const std::function<void(double share, double loss)>& progress = {});
  double loss(const std::vector<PackedPosition>& records);

  // Float weights with the optimiser state, to go on after an interruption.
  bool saveCheckpoint(const std::string& path, std::string& error) const;
  bool loadCheckpoint(const std::string& path, std::string& error);

 private:
  struct Pool;
  struct Gradients;
  void step(const std::uint32_t* batch, int count, double& lossSum);
  double learningRateAt(std::uint64_t step) const;

  TrainSettings settings_;
  const Dataset& data_;
  double scaleK_ = 0;
  FloatNetwork net_;
  std::vector<float> m_, v_;  // Adam moments, all parameters end to end
  std::vector<Gradients> grads_;
  std::unique_ptr<Pool> pool_;
  int epoch_ = 0;
  std::uint64_t steps_ = 0;
  std::uint64_t totalSteps_ = 1;
};

}  // namespace ostrel::training
