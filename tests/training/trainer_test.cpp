#include "training/trainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/process.h"
#include "core/attacks.h"
#include "movegen/generate.h"

namespace ostrel::training {
namespace {

// Positions from random games, scored by material for the side to move and
// decided by it: a target the network can learn from the features alone.
std::vector<PackedPosition> materialRecords(int count) {
  initSliderTables();
  std::vector<PackedPosition> out;
  std::uint64_t state = 99;
  auto next = [&](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % n;
  };
  while (int(out.size()) < count) {
    Board board;
    Move moves[MaxMoves];
    const int plies = 10 + int(next(60));
    bool first = true;
    for (int ply = 0; ply < plies; ++ply) {
      const int n = generateLegal(board, moves);
      if (n == 0) break;
      // Captures are favoured so that material comes out of balance.
      Move chosen = moves[next(std::uint64_t(n))];
      for (int i = 0; i < n; ++i)
        if (isCapture(moves[i]) && next(2)) chosen = moves[i];
      board.doMove(chosen);
      if (ply < 6 || board.inCheck()) continue;
      const int white = board.material[White].value - board.material[Black].value;
      const int score = board.sideToMove == White ? white : -white;
      const int result = white > 100 ? WhiteWins : white < -100 ? BlackWins : Drawn;
      out.push_back(packPosition(board, 1 + ply / 2, score, result, first));
      first = false;
    }
  }
  return out;
}

TrainSettings smallSettings() {
  TrainSettings s;
  s.hidden = 64;
  s.buckets = 2;
  s.epochs = 6;
  s.batchSize = 64;
  s.learningRate = 0.01f;
  s.finalLearningRate = 0.001f;
  s.threads = 2;
  s.validationGames = 5;
  s.sigmoidScale = 300;
  return s;
}

Dataset smallData() {
  std::uint64_t dropped = 0;
  Dataset data = splitDataset(materialRecords(3000), 5, dropped);
  EXPECT_EQ(dropped, 0u);
  return data;
}

TEST(Trainer, ValidationLossFallsOnLearnableData) {
  const Dataset data = smallData();
  ASSERT_GT(data.validation.size(), 100u);
  ASSERT_GT(data.train.size(), 4 * data.validation.size());
  Trainer trainer(smallSettings(), data);
  const double before = trainer.loss(data.validation);
  const EpochReport first = trainer.runEpoch();
  EpochReport last;
  for (int e = 1; e < 6; ++e) last = trainer.runEpoch();
  // The small set is learnt almost by heart, and the held-out games gain too.
  EXPECT_LT(last.trainLoss, 0.1 * first.trainLoss) << first.trainLoss;
  EXPECT_LT(last.validationLoss, 0.7 * before) << before;
  EXPECT_EQ(last.epoch, 6);
  // The weights stay where the quantised file can hold them.
  for (float w : trainer.network().featureWeights) ASSERT_LE(std::abs(w), WeightClip);
  for (float w : trainer.network().outputWeights) ASSERT_LE(std::abs(w), WeightClip);
}

// Same seed and thread count: the same network; a checkpoint taken midway
// and loaded into a fresh trainer goes on exactly as if never stopped.
TEST(Trainer, RunsAreReproducibleAndResumable) {
  const Dataset data = smallData();
  TrainSettings settings = smallSettings();
  settings.epochs = 2;
  Trainer a(settings, data), b(settings, data);
  a.runEpoch();
  b.runEpoch();
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(b.saveCheckpoint(dir.file("ckpt"), error)) << error;
  a.runEpoch();
  Trainer resumed(settings, data);
  ASSERT_TRUE(resumed.loadCheckpoint(dir.file("ckpt"), error)) << error;
  EXPECT_EQ(resumed.epochsDone(), 1);
  resumed.runEpoch();
  EXPECT_EQ(a.network().featureWeights, resumed.network().featureWeights);
  EXPECT_EQ(a.network().outputWeights, resumed.network().outputWeights);
  EXPECT_EQ(a.network().outputBias, resumed.network().outputBias);

  settings.seed = 2;
  Trainer other(settings, data);
  other.runEpoch();
  other.runEpoch();
  EXPECT_NE(a.network().featureWeights, other.network().featureWeights);

  TrainSettings wider = settings;
  wider.hidden = 128;
  Trainer mismatch(wider, data);
  EXPECT_FALSE(mismatch.loadCheckpoint(dir.file("ckpt"), error));
  dir.write("short", "OSTC");
  EXPECT_FALSE(resumed.loadCheckpoint(dir.file("short"), error));
}

// Results drawn with win chance sigmoid(score / 250): the fit finds 250.
TEST(Trainer, SigmoidScaleFitRecoversTheScale) {
  initSliderTables();
  Board board;
  std::vector<PackedPosition> records;
  for (int score = -1000; score <= 1000; score += 50) {
    const double chance = 1 / (1 + std::exp(-score / 250.0));
    const int wins = int(std::lround(chance * 400));
    for (int i = 0; i < 400; ++i)
      records.push_back(packPosition(board, 1, score, i < wins ? WhiteWins : BlackWins, i == 0));
  }
  EXPECT_NEAR(fitSigmoidScale(records), 250, 5);
}

}  // namespace
}  // namespace ostrel::training
