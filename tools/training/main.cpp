// ostrel-train: trains a network on datagen files and writes it in the
// engine's network format after every epoch.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "training/datafile.h"
#include "training/network.h"
#include "training/trainer.h"

using namespace ostrel;
using namespace ostrel::training;

namespace {

constexpr const char* Usage =
    "usage: ostrel-train --out NET [--hidden N] [--buckets N] [--crelu] [--mirror] [--epochs N] [--batch N]\n"
    "         [--lr X] [--final-lr X] [--score-weight X] [--scale S] [--sigmoid K] [--threads N] [--seed N]\n"
    "         [--validation-games N] [--description TEXT] [--init NET] [--checkpoint FILE] [--resume FILE] DATA...\n"
    "  --init NET starts from the weights of a network file of the same shape (fine-tuning).\n";

// True only if the entire text is a number in [lo, hi]. The first test refuses an empty string,
// the second trailing characters as in 12x, and a NaN fails both comparisons. out is overwritten
// even when the result is false.
bool number(const char* text, double lo, double hi, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return *text && *end == 0 && out >= lo && out <= hi;
}

// Float against quantised evaluation on held-out positions.
void checkQuantisation(const FloatNetwork& net, const QuantisedNetwork& q,
                       const std::vector<PackedPosition>& sample) {
  double sumDiff = 0, maxDiff = 0;
  std::size_t n = 0, overflows = 0;
  Features f;
  // One buffer for both perspectives, reused over the loop; without it forward would allocate a
  // vector for each position.
  std::vector<float> acc(std::size_t(2) * net.hidden);
  // Takes an even spread of a large sample: 50,000 records give a stride of 2, so 25,000 are
  // visited, while fewer than 40,000 give 1 and are all visited.
  const std::size_t stride = std::max<std::size_t>(1, sample.size() / 20000);
  for (std::size_t i = 0; i < sample.size(); i += stride) {
    if (!extractFeatures(sample[i], f)) continue;
    bool overflow = false;
    // forward returns the raw output, so it is multiplied by scale to reach the engine units in
    // which evaluate already answers.
    const double diff = std::abs(double(net.forward(f, acc.data())) * net.scale - q.evaluate(f, &overflow));
    sumDiff += diff;
    maxDiff = std::max(maxDiff, diff);
    overflows += overflow;
    ++n;
  }
  // n counts the positions evaluated, without those extractFeatures refused; it can be zero, hence
  // the guard on the mean.
  std::printf(
      "quantised vs float on %zu positions: mean |diff| %.2f, max %.1f (1/128 pawn); int32/int16 overflows %zu\n", n,
      n ? sumDiff / double(n) : 0.0, maxDiff, overflows);
}

}  // namespace

// Returns 2 for a bad command line, 1 when a file cannot be used or no training positions remain,
// and 0 otherwise.
int main(int argc, char** argv) {
  TrainSettings settings;
  std::string out, description, checkpoint, resume, init;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    double v = 0;
    bool ok = true;
    // Takes the next argument as a number into v and steps i past it even when it is out of range.
    // A refused value makes its branch below false with ok false, so the chain runs on to the dash
    // branch and the usage text is printed. Integer options truncate: --epochs 2.7 gives 2. For
    // --hidden, 128 passes and 100 is refused, as 100 % 64 is 36.
    auto value = [&](double lo, double hi) { return hasValue && number(argv[++i], lo, hi, v); };
    if (a == "--out" && hasValue)
      out = argv[++i];
    else if (a == "--description" && hasValue)
      description = argv[++i];
    else if (a == "--checkpoint" && hasValue)
      checkpoint = argv[++i];
    else if (a == "--resume" && hasValue)
      resume = argv[++i];
    else if (a == "--init" && hasValue)
      init = argv[++i];
    else if (a == "--mirror")
      settings.mirror = true;
    else if (a == "--crelu")
      settings.activation = CReLU;
    else if (a == "--hidden" && (ok = value(64, 2048) && int(v) % 64 == 0))
      settings.hidden = int(v);
    else if (a == "--buckets" && (ok = value(1, 16)))
      settings.buckets = int(v);
    else if (a == "--epochs" && (ok = value(1, 10000)))
      settings.epochs = int(v);
    else if (a == "--batch" && (ok = value(1, 1 << 22)))
      settings.batchSize = int(v);
    else if (a == "--lr" && (ok = value(1e-7, 1)))
      settings.learningRate = float(v);
    else if (a == "--final-lr" && (ok = value(0, 1)))
      settings.finalLearningRate = float(v);
    else if (a == "--score-weight" && (ok = value(0, 1)))
      settings.scoreWeight = float(v);
    else if (a == "--scale" && (ok = value(16, 4096)))
      settings.scale = int(v);
    else if (a == "--sigmoid" && (ok = value(1, 100000)))
      settings.sigmoidScale = v;
    else if (a == "--threads" && (ok = value(1, 256)))
      settings.threads = int(v);
    else if (a == "--seed" && (ok = value(0, 1e18)))
      settings.seed = std::uint64_t(v);
    else if (a == "--validation-games" && (ok = value(2, 1e9)))
      settings.validationGames = int(v);
    else if (a.size() > 1 && a[0] == '-')
      ok = false;
    else
      inputs.push_back(a);
    if (!ok) {
      std::fputs(Usage, stderr);
      return 2;
    }
  }
  if (out.empty() || inputs.empty()) {
    std::fputs(Usage, stderr);
    return 2;
  }
  // quantise keeps at most 19 characters of the description. The default fits: the longest,
  // "ostrel h2048 b16", has 16.
  if (description.empty())
    description = "ostrel h" + std::to_string(settings.hidden) + " b" + std::to_string(settings.buckets);

  std::vector<PackedPosition> records;
  for (const std::string& path : inputs) {
    DataHeader header;
    std::string error;
    // readDataFile appends, so the size before the call is needed to report this file's own share.
    const std::size_t before = records.size();
    if (!readDataFile(path, header, records, error)) {
      std::fprintf(stderr, "ostrel-train: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s: %zu positions (%u nodes per move, seed %llu)\n", path.c_str(), records.size() - before,
                header.nodes, (unsigned long long)header.seed);
  }
  std::uint64_t dropped = 0;
  // The records are moved into the split; from here on positions are read through data, not
  // through records.
  const Dataset data = splitDataset(std::move(records), settings.validationGames, dropped);
  std::printf("training %zu, validation %zu positions; %llu bad records dropped\n", data.train.size(),
              data.validation.size(), (unsigned long long)dropped);
  if (data.train.empty()) {
    std::fprintf(stderr, "ostrel-train: no training positions\n");
    return 1;
  }
  Trainer trainer(settings, data);
  std::printf("sigmoid scale K %.1f (1/128 pawn)%s\n", trainer.sigmoidScale(),
              settings.sigmoidScale > 0 ? " (given)" : " (fitted)");
  std::printf("network 768 -> %d -> %d buckets, %s, scale %d, %zu parameters; %d threads, batch %d, seed %llu%s\n",
              settings.hidden, settings.buckets, settings.activation == SCReLU ? "SCReLU" : "CReLU", settings.scale,
              trainer.network().parameterCount(), settings.threads, settings.batchSize,
              (unsigned long long)settings.seed, settings.mirror ? ", files mirrored at random" : "");
  if (!init.empty()) {
    QuantisedNetwork q;
    std::string error;
    if (!readNetwork(init, q, error)) {
      std::fprintf(stderr, "ostrel-train: %s\n", error.c_str());
      return 1;
    }
    // The assignment below replaces the whole network, sizes included, so a file of another shape
    // would no longer agree with the settings the trainer was built from. Activation and scale
    // count too, because the same weights give other scores under different ones.
    if (q.hidden != settings.hidden || q.buckets != settings.buckets || q.activation != settings.activation ||
        q.scale != settings.scale) {
      std::fprintf(stderr, "ostrel-train: %s is 768 -> %d -> %d buckets, %s, scale %d: not the network to train\n",
                   init.c_str(), q.hidden, q.buckets, q.activation == SCReLU ? "SCReLU" : "CReLU", q.scale);
      return 1;
    }
    trainer.network() = dequantise(q);
    std::printf("starting from %s (\"%s\")\n", init.c_str(), q.description.c_str());
  }
  if (!resume.empty()) {
    std::string error;
    if (!trainer.loadCheckpoint(resume, error)) {
      std::fprintf(stderr, "ostrel-train: %s\n", error.c_str());
      return 1;
    }
    std::printf("resumed after epoch %d\n", trainer.epochsDone());
  }
  std::printf("validation loss before training %.6f\n", trainer.loss(data.validation));
  std::fflush(stdout);
  const auto started = std::chrono::steady_clock::now();
  // The number of epochs is a total, not an addition: a run resumed after epoch 10 with --epochs
  // 30 does 20 more. Apart from an error, the loop ends only when epochsDone reaches that total,
  // so runEpoch has to advance it.
  while (trainer.epochsDone() < settings.epochs) {
    const auto epochStart = std::chrono::steady_clock::now();
    const EpochReport r = trainer.runEpoch([&](double share, double loss) {
      // Speed is the finished share of the training set over the time since the epoch began: half
      // of 2,000,000 positions in 10 seconds prints 100k pos/s. A call before the clock has moved
      // prints 0 instead of dividing by zero.
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - epochStart).count();
      std::printf("  epoch %d %3.0f%% loss %.6f %.0fk pos/s\n", trainer.epochsDone() + 1, share * 100, loss,
                  s > 0 ? share * double(data.train.size()) / s / 1000 : 0.0);
      std::fflush(stdout);
    });
    std::printf("epoch %d/%d train %.6f validation %.6f lr %.2e %.0fs\n", r.epoch, settings.epochs, r.trainLoss,
                r.validationLoss, r.learningRate, r.seconds);
    std::string error;
    // The network is written first, and || stops at the first failure, so no checkpoint is saved
    // for an epoch whose network could not be written. Either failure ends the training.
    if (!writeNetwork(out, quantise(trainer.network(), description), error) ||
        (!checkpoint.empty() && !trainer.saveCheckpoint(checkpoint, error))) {
      std::fprintf(stderr, "ostrel-train: %s\n", error.c_str());
      return 1;
    }
    std::fflush(stdout);
  }
  // Quantised once more because the loop keeps no copy. Without held-out positions the comparison
  // uses the training set, which was found not to be empty above.
  const QuantisedNetwork q = quantise(trainer.network(), description);
  checkQuantisation(trainer.network(), q, data.validation.empty() ? data.train : data.validation);
  std::printf("wrote %s after %.0fs\n", out.c_str(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return 0;
}
