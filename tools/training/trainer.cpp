/*
 * Trains the float network on packed positions. splitDataset separates training from held-out
 * games, and the constructor settles the sigmoid scale, the starting weights and one gradient
 * buffer per thread. runEpoch shuffles the training positions and passes them batch by batch to
 * step, which runs two jobs on the thread pool: the first fills the buffers, the second merges
 * them and updates the weights. The step and epoch counters drive the learning rate, the shuffle
 * and the mirroring, so checkpoints store them beside the weights and Adam moments.
 */
#include "training/trainer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "training/random.h"

namespace ostrel::training {

namespace {

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// The game result for the side to move: 0, 0.5 or 1.
double resultForMover(const PackedPosition& p) {
  // The stored result counts White's half points: 2 is a White win, which becomes 1.0 with White
  // to move and 0.0 with Black to move.
  const double white = p.result * 0.5;
  return (p.flags & BlackToMove) ? 1.0 - white : white;
}

constexpr float Beta1 = 0.9f, Beta2 = 0.999f, Epsilon = 1e-8f;

}  // namespace

Dataset splitDataset(std::vector<PackedPosition>&& records, int validationGames, std::uint64_t& dropped) {
  Dataset data;
  dropped = 0;
  std::uint64_t game = 0;
  UnpackedPosition u;
  std::string error;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Counted before the record is checked, so a dropped first record still starts a new game. The
    // very first record belongs to game 0 with or without the flag.
    if (i > 0 && (records[i].flags & GameStart)) ++game;
    if (!unpackPosition(records[i], u, error)) {
      ++dropped;
      continue;
    }
    // The last game of each group is held out: with 50, games 49, 99 and so on. Zero or less holds
    // out nothing.
    const bool held =
        validationGames > 0 && game % std::uint64_t(validationGames) == std::uint64_t(validationGames - 1);
    (held ? data.validation : data.train).push_back(records[i]);
  }
  records.clear();
  // Gives the memory back now, since the kept records have been copied into the two sets.
  records.shrink_to_fit();
  return data;
}

double fitSigmoidScale(const std::vector<PackedPosition>& records, std::size_t sample) {
  if (records.empty()) return 400;
  // At least 1, so sets smaller than the sample are read in full.
  const std::size_t stride = std::max<std::size_t>(1, records.size() / sample);
  auto error = [&](double k) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < records.size(); i += stride, ++n) {
      const double d = sigmoid(records[i].score / k) - resultForMover(records[i]);
      sum += d * d;
    }
    return sum / double(n);
  };
  // Golden-section search on log K; the error is unimodal in K.
  double lo = std::log(16.0), hi = std::log(8192.0);
  // About 0.618. Its square equals 1 minus itself, so after the bracket shrinks one old inner
  // point falls exactly where a new one is needed, and each round costs a single pass over the
  // sample.
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
  double fa = error(std::exp(a)), fb = error(std::exp(b));
  for (int i = 0; i < 60; ++i) {
    // The minimum lies below b, so b becomes the upper end and a takes its place as the upper
    // inner point. The other branch mirrors this.
    if (fa < fb) {
      hi = b;
      b = a;
      fb = fa;
      a = hi - ratio * (hi - lo);
      fa = error(std::exp(a));
    } else {
      lo = a;
      a = b;
      fa = fb;
      b = lo + ratio * (hi - lo);
      fb = error(std::exp(b));
    }
  }
  // Sixty rounds shrink the bracket by a factor of about 3e-13, so the midpoint is as good as
  // either end. The exponential turns log K back into K.
  return std::exp((lo + hi) / 2);
}

// A fixed set of threads; run() hands each its index and returns when all are done.
struct Trainer::Pool {
  // Starts n - 1 threads with indices from 1; the thread that calls run() acts as index 0. The
  // other members are initialised before this body runs, so a new thread finds them ready.
  explicit Pool(int n) : count(n) {
    for (int t = 1; t < n; ++t) threads.emplace_back([this, t] { loop(t); });
  }
  ~Pool() {
    {
      // Changing quit under the lock keeps a worker from missing the wake-up between testing its
      // condition and going to sleep.
      std::lock_guard<std::mutex> guard(lock);
      quit = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
  }
  // Only the address of work is shared, which is sound because run() does not return until each
  // worker has finished with it. Calls must not overlap or nest, as there is one job slot and one
  // pending count. With a count of 1 nothing is pending and the work simply runs in the caller.
  void run(const std::function<void(int)>& work) {
    {
      std::lock_guard<std::mutex> guard(lock);
      job = &work;
      pending = count - 1;
      ++generation;
    }
    wake.notify_all();
    work(0);
    std::unique_lock<std::mutex> guard(lock);
    finished.wait(guard, [&] { return pending == 0; });
    job = nullptr;
  }
  void loop(int t) {
    // Remembers the last job taken, so a spurious wake-up or a fast worker does not run the same
    // job twice. A thread that starts late still sees a generation other than 0 and joins in.
    std::uint64_t seen = 0;
    for (;;) {
      const std::function<void(int)>* work;
      {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait(guard, [&] { return quit || generation != seen; });
        if (quit) return;
        seen = generation;
        // Copied under the lock but called outside it, otherwise the workers would run one after
        // another.
        work = job;
      }
      (*work)(t);
      std::lock_guard<std::mutex> guard(lock);
      if (--pending == 0) finished.notify_one();
    }
  }

  int count;
  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable wake, finished;
  const std::function<void(int)>* job = nullptr;
  int pending = 0;
  std::uint64_t generation = 0;
  bool quit = false;
};

// One per thread, so the first pass of step() needs no locking. In acc and dacc the side to move
// takes the first half and the opponent the second.
struct Trainer::Gradients {
  std::vector<float> featureWeights, featureBias, outputWeights, outputBias;
  std::vector<float> acc, dacc;  // scratch: both perspectives
  double loss = 0;
};

// The dataset is held by reference and must outlive the trainer.
Trainer::Trainer(const TrainSettings& settings, const Dataset& data)
    : settings_(settings), data_(data), pool_(std::make_unique<Pool>(std::max(1, settings.threads))) {
  settings_.threads = std::max(1, settings.threads);
  scaleK_ = settings_.sigmoidScale > 0 ? settings_.sigmoidScale : fitSigmoidScale(data_.train);
  net_.activation = settings_.activation;
  net_.scale = settings_.scale;
  net_.resize(settings_.hidden, settings_.buckets);
  Random rng{mix(settings_.seed)};
  // Activations start spread over (0, 1): about 30 men feed each accumulator.
  for (float& w : net_.featureWeights) w = 0.16f * rng.symmetric();
  // Shrinks with the number of inputs to the output, to keep their sum moderate: with 256 hidden
  // units the range is 1 / sqrt(512), about 0.044.
  const float outRange = 1.0f / std::sqrt(float(2 * settings_.hidden));
  for (float& w : net_.outputWeights) w = outRange * rng.symmetric();
  // One moment per parameter, in the order feature weights, feature biases, output weights, output
  // biases; the segment offsets in step() rely on it.
  m_.assign(net_.parameterCount(), 0.0f);
  v_.assign(net_.parameterCount(), 0.0f);
  grads_.resize(std::size_t(settings_.threads));
  for (Gradients& g : grads_) {
    g.featureWeights.resize(net_.featureWeights.size());
    g.featureBias.resize(net_.featureBias.size());
    g.outputWeights.resize(net_.outputWeights.size());
    g.outputBias.resize(net_.outputBias.size());
    g.acc.resize(std::size_t(2) * settings_.hidden);
    g.dacc.resize(std::size_t(2) * settings_.hidden);
  }
  // Rounds up, because a short last batch is also a step: 100000 positions in batches of 16384
  // make 7 steps per epoch.
  const std::uint64_t batches =
      (data_.train.size() + std::uint64_t(settings_.batchSize) - 1) / std::uint64_t(settings_.batchSize);
  // At least 1, since learningRateAt() divides by it.
  totalSteps_ = std::max<std::uint64_t>(1, batches * std::uint64_t(settings_.epochs));
}

// Defined here because destroying the members needs the full definitions of Pool and Gradients.
Trainer::~Trainer() = default;

// Falls along half a cosine wave from learningRate at step 0, through the mean of the two rates
// halfway, to finalLearningRate. Without the cap at 1 the cosine would climb again when training
// runs past the planned steps.
double Trainer::learningRateAt(std::uint64_t step) const {
  const double t = std::min(1.0, double(step) / double(totalSteps_));
  const double pi = std::acos(-1.0);
  return settings_.finalLearningRate +
         0.5 * (settings_.learningRate - settings_.finalLearningRate) * (1 + std::cos(pi * t));
}

// Makes one Adam update from count record indices and adds their summed, not averaged, loss to
// lossSum. The first job only reads the weights and the second writes them, so the two must stay
// separate runs of the pool.
void Trainer::step(const std::uint32_t* batch, int count, double& lossSum) {
  const int threads = settings_.threads, hidden = net_.hidden;
  const bool squared = net_.activation == SCReLU;
  // Output times scale is a score, and score over K is the sigmoid's argument; outToLogit does
  // both at once.
  const double k = scaleK_, outToLogit = double(net_.scale) / k, w = settings_.scoreWeight;
  // The epoch is part of the salt, so a position's mirroring is drawn anew each epoch yet does not
  // depend on its batch or thread.
  const std::uint64_t mirrorSalt = mix(settings_.seed + 0x3C6EF372FE94F82BULL * std::uint64_t(epoch_ + 1));
  pool_->run([&](int t) {
    Gradients& g = grads_[std::size_t(t)];
    std::fill(g.featureWeights.begin(), g.featureWeights.end(), 0.0f);
    std::fill(g.featureBias.begin(), g.featureBias.end(), 0.0f);
    std::fill(g.outputWeights.begin(), g.outputWeights.end(), 0.0f);
    std::fill(g.outputBias.begin(), g.outputBias.end(), 0.0f);
    g.loss = 0;
    Features f;
    // Neighbouring slices share their bounds, so nothing is skipped or done twice: 10 positions on
    // 4 threads split at 0, 2, 5, 7, 10.
    for (int i = count * t / threads; i < count * (t + 1) / threads; ++i) {
      const PackedPosition& p = data_.train[batch[i]];
      const bool mirrored = settings_.mirror && (mix(mirrorSalt ^ batch[i]) & 1);
      if (!extractFeatures(p, f, mirrored)) continue;
      // The side to move comes first, which ties the first half of each bucket's output weights to
      // the mover whatever its colour.
      const Color order[2] = {f.sideToMove, opponent(f.sideToMove)};
      const int b = outputBucket(f.men, net_.buckets);
      // Each bucket owns 2 * hidden consecutive weights, so with 256 hidden units bucket 1 starts
      // at 512.
      const float* ow = &net_.outputWeights[std::size_t(b) * 2 * hidden];
      float out = net_.outputBias[b];
      for (int side = 0; side < 2; ++side) {
        float* acc = &g.acc[std::size_t(side) * hidden];
        // The accumulator is the bias plus the rows of the active features; the other inputs are
        // zero and need no work.
        std::memcpy(acc, net_.featureBias.data(), sizeof(float) * hidden);
        for (int j = 0; j < f.count; ++j) {
          const float* row = &net_.featureWeights[std::size_t(f.index[order[side]][j]) * hidden];
          for (int h = 0; h < hidden; ++h) acc[h] += row[h];
        }
        const float* wSide = ow + side * hidden;
        for (int h = 0; h < hidden; ++h) {
          const float a = std::clamp(acc[h], 0.0f, 1.0f);
          out += (squared ? a * a : a) * wSide[h];
        }
      }
      const double predicted = sigmoid(out * outToLogit);
      // For a score equal to K the sigmoid is about 0.731; with a weight of 0.9 and a won game the
      // target is 0.9 * 0.731 + 0.1, about 0.758.
      const double target = w * sigmoid(p.score / k) + (1 - w) * resultForMover(p);
      const double diff = predicted - target;
      g.loss += diff * diff;
      // Chain rule: 2 * diff from the square, predicted * (1 - predicted) from the sigmoid, and
      // outToLogit from its argument.
      const float gradOut = float(2 * diff * predicted * (1 - predicted) * outToLogit);
      g.outputBias[b] += gradOut;
      float* gow = &g.outputWeights[std::size_t(b) * 2 * hidden];
      for (int side = 0; side < 2; ++side) {
        const float* acc = &g.acc[std::size_t(side) * hidden];
        float* dacc = &g.dacc[std::size_t(side) * hidden];
        const float* wSide = ow + side * hidden;
        float* gwSide = gow + side * hidden;
        for (int h = 0; h < hidden; ++h) {
          const float x = acc[h];
          // The clamp is flat outside (0, 1), so a unit there passes no gradient back to its
          // features or bias.
          const bool inside = x > 0.0f && x < 1.0f;
          const float a = std::clamp(x, 0.0f, 1.0f);
          gwSide[h] += gradOut * (squared ? a * a : a);
          // The derivative of the squared activation is 2x, that of the plain one is 1. ow still
          // holds the weights used in the forward pass.
          dacc[h] = inside ? gradOut * wSide[h] * (squared ? 2 * x : 1.0f) : 0.0f;
          g.featureBias[h] += dacc[h];
        }
        // Active inputs are 1, so each of their rows receives the accumulator gradient unchanged.
        for (int j = 0; j < f.count; ++j) {
          float* row = &g.featureWeights[std::size_t(f.index[order[side]][j]) * hidden];
          for (int h = 0; h < hidden; ++h) row[h] += dacc[h];
        }
      }
    }
  });
  for (const Gradients& g : grads_) lossSum += g.loss;

  ++steps_;
  // The rate counts steps from 0, while the corrections below count from 1, as at 0 they would be
  // zero and divide by zero. At step 1 the first correction is 0.1, which scales the new moment
  // back up to the full gradient.
  const float lr = float(learningRateAt(steps_ - 1));
  const float correction1 = 1.0f - std::pow(Beta1, float(steps_));
  const float correction2 = 1.0f - std::pow(Beta2, float(steps_));
  const float inverseCount = 1.0f / float(std::max(1, count));
  // Describes one parameter array: its values, the matching member in each Gradients, and where
  // its moments begin in m_ and v_.
  struct Segment {
    float* values;
    std::vector<float> Gradients::*grad;
    std::size_t size, offset;
    bool clip;
  };
  const std::size_t fw = net_.featureWeights.size(), fb = net_.featureBias.size(), ow = net_.outputWeights.size();
  // The offsets run end to end in the same order as the moments. Checkpoints store those as they
  // are, so a new order would misread saved files. Output biases are the one array left unclipped.
  const Segment segments[] = {
      {net_.featureWeights.data(), &Gradients::featureWeights, fw, 0, true},
      {net_.featureBias.data(), &Gradients::featureBias, fb, fw, true},
      {net_.outputWeights.data(), &Gradients::outputWeights, ow, fw + fb, true},
      {net_.outputBias.data(), &Gradients::outputBias, net_.outputBias.size(), fw + fb + ow, false},
  };
  pool_->run([&](int t) {
    for (const Segment& s : segments) {
      // Threads now divide the parameters instead of the positions, so no two write the same
      // value.
      const std::size_t lo = s.size * std::size_t(t) / std::size_t(threads);
      const std::size_t hi = s.size * std::size_t(t + 1) / std::size_t(threads);
      float* m = &m_[s.offset];
      float* v = &v_[s.offset];
      for (std::size_t i = lo; i < hi; ++i) {
        float grad = 0;
        // Adding in buffer order keeps the float rounding, and so the run, repeatable for a given
        // thread count.
        for (const Gradients& g : grads_) grad += (g.*s.grad)[i];
        grad *= inverseCount;
        m[i] = Beta1 * m[i] + (1 - Beta1) * grad;
        v[i] = Beta2 * v[i] + (1 - Beta2) * grad * grad;
        float value = s.values[i] - lr * (m[i] / correction1) / (std::sqrt(v[i] / correction2) + Epsilon);
        if (s.clip) value = std::clamp(value, -WeightClip, WeightClip);
        s.values[i] = value;
      }
    }
  });
}

EpochReport Trainer::runEpoch(const std::function<void(double, double)>& progress) {
  const auto started = std::chrono::steady_clock::now();
  const std::size_t n = data_.train.size();
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = std::uint32_t(i);
  // Seeded from the epoch number instead of a running stream, so training resumed from a
  // checkpoint shuffles as it would have without the break.
  Random rng{mix(settings_.seed ^ (0xA5A5ULL + std::uint64_t(epoch_) * 0x100000001B3ULL))};
  // Fisher-Yates shuffle from the back; it moves indices only, as the dataset is shared and
  // constant.
  for (std::size_t i = n; i > 1; --i) std::swap(order[i - 1], order[rng.next() % i]);
  EpochReport report;
  report.learningRate = learningRateAt(steps_);
  double lossSum = 0;
  const std::size_t batch = std::size_t(settings_.batchSize);
  const std::size_t reports = 20, batches = (n + batch - 1) / batch;
  for (std::size_t k = 0; k < batches; ++k) {
    const std::size_t start = k * batch;
    step(order.data() + start, int(std::min(batch, n - start)), lossSum);
    // Fires when the share done crosses a twentieth, except after the last batch: with 100 batches
    // that is after 5, 10 and so on up to 95.
    if (progress && k + 1 < batches && (k + 1) * reports / batches != k * reports / batches)
      progress(double(k + 1) / double(batches), lossSum / double(std::min(n, (k + 1) * batch)));
  }
  // Raised only after the batches, because step() uses the old number for its mirroring.
  ++epoch_;
  report.epoch = epoch_;
  // Averaged while the weights were still changing, so it differs from what loss() would give for
  // the same positions afterwards.
  report.trainLoss = n ? lossSum / double(n) : 0;
  report.validationLoss = loss(data_.validation);
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return report;
}

// Same error as in step(), but with fixed weights and no random mirroring. Each thread adds to its
// own sum, and these are joined in index order.
double Trainer::loss(const std::vector<PackedPosition>& records) {
  if (records.empty()) return 0;
  const int threads = settings_.threads;
  std::vector<double> sums(std::size_t(threads), 0.0);
  const double k = scaleK_, w = settings_.scoreWeight;
  pool_->run([&](int t) {
    Features f;
    std::vector<float> acc(std::size_t(2) * net_.hidden);
    const std::size_t n = records.size();
    for (std::size_t i = n * std::size_t(t) / std::size_t(threads); i < n * std::size_t(t + 1) / std::size_t(threads);
         ++i) {
      if (!extractFeatures(records[i], f)) continue;
      const double predicted = sigmoid(net_.forward(f, acc.data()) * double(net_.scale) / k);
      const double target = w * sigmoid(records[i].score / k) + (1 - w) * resultForMover(records[i]);
      sums[std::size_t(t)] += (predicted - target) * (predicted - target);
    }
  });
  double sum = 0;
  for (double s : sums) sum += s;
  return sum / double(records.size());
}

namespace {
constexpr char CheckpointMagic[4] = {'O', 'S', 'T', 'C'};
}

bool Trainer::saveCheckpoint(const std::string& path, std::string& error) const {
  // Written beside the target and renamed at the end, so a failed write does not damage an earlier
  // checkpoint.
  const std::string temporary = path + ".tmp";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) {
    error = "cannot write " + path;
    return false;
  }
  // loadCheckpoint() checks these six values by position, so both must change together.
  const std::int64_t head[] = {net_.hidden, net_.buckets, std::int64_t(net_.activation),
                               net_.scale,  epoch_,       std::int64_t(steps_)};
  bool ok = std::fwrite(CheckpointMagic, 1, 4, f) == 4 && std::fwrite(head, sizeof head, 1, f) == 1;
  for (const std::vector<float>* v :
       {&net_.featureWeights, &net_.featureBias, &net_.outputWeights, &net_.outputBias, &m_, &v_})
    ok = ok && std::fwrite(v->data(), sizeof(float), v->size(), f) == v->size();
  // fclose comes first so that the file is closed even after a failed write. It also flushes the
  // buffer, so a full disk can show up here, before the rename.
  ok = std::fclose(f) == 0 && ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::remove(temporary.c_str());
    error = "cannot write " + path;
  }
  return ok;
}

bool Trainer::loadCheckpoint(const std::string& path, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  char magic[4];
  std::int64_t head[6];
  // The header must match the network already built from the settings, since the array sizes below
  // come from that network and not from the file.
  bool ok = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, CheckpointMagic, 4) == 0 &&
            std::fread(head, sizeof head, 1, f) == 1 && head[0] == net_.hidden && head[1] == net_.buckets &&
            head[2] == std::int64_t(net_.activation) && head[3] == net_.scale && head[4] >= 0 && head[5] >= 0;
  for (std::vector<float>* v :
       {&net_.featureWeights, &net_.featureBias, &net_.outputWeights, &net_.outputBias, &m_, &v_})
    ok = ok && std::fread(v->data(), sizeof(float), v->size(), f) == v->size();
  // Leftover bytes mean the file does not fit this shape, so it is refused.
  ok = ok && std::fgetc(f) == EOF;
  std::fclose(f);
  if (!ok) {
    error = path + ": not a checkpoint of this network shape";
    return false;
  }
  // Restoring both counters lets the learning rate, bias corrections, shuffle and mirroring carry
  // on where they stopped.
  epoch_ = int(head[4]);
  steps_ = std::uint64_t(head[5]);
  return true;
}

}  // namespace ostrel::training
