// The integer forward pass against a reference computed straight from the
// file's arrays, and the SIMD output layer against the portable one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "nnue/accumulator.h"
#include "nnue/kernels.h"
#include "support/nnue_nets.h"
#include "support/sample_positions.h"

namespace ostrel {
namespace {

// A rejected image is only recorded as a failure here and comes back as null, so callers assert on
// the result before they dereference it.
std::shared_ptr<const nnue::Network> load(const NetworkImage& image) {
  std::string error;
  auto net = nnue::Network::fromBytes(image.bytes(), error);
  EXPECT_TRUE(net) << error;
  return net;
}

Board boardOf(const std::string& fen) {
  // Set up here so that no test relies on another one having filled the slider tables first.
  initSliderTables();
  Board b;
  EXPECT_TRUE(b.setFromFen(fen)) << fen;
  return b;
}

// The format's arithmetic in 64 bits, one square at a time.
std::int64_t referenceScore(const NetworkImage& net, const Board& board) {
  const int H = net.hidden;
  std::vector<std::int64_t> acc[2];
  int men = 0;
  for (int p = 0; p < 2; ++p) {
    acc[p].assign(net.featureBias.begin(), net.featureBias.end());
    for (int sq = 0; sq < 64; ++sq) {
      const Piece piece = board.squares[sq];
      if (piece == Empty) continue;
      // Counted for one perspective only, or every man would count twice and shift the bucket.
      if (p == 0) ++men;
      const int colour = pieceColor(piece), type = pieceType(piece) - 1;
      // Own men take the first 384 indexes (6 types * 64 squares) and enemy men the next 384.
      // Perspective 1 sees the ranks flipped: its own man on 57 lands on 57 ^ 56 = 1, the index
      // perspective 0 uses for its own man of that type on square 1.
      const int index = (colour == p ? 0 : 384) + 64 * type + (p == 0 ? sq : sq ^ 56);
      for (int i = 0; i < H; ++i) acc[p][i] += net.featureWeights[std::size_t(index) * H + i];
    }
  }
  // The divisor is rounded up so that 2 to 32 men stay within the buckets. With 3 buckets it is 34
  // / 3 = 11, so 2 men give bucket 0 and 32 men give 30 / 11 = 2.
  const int divisor = (32 + net.buckets - 1) / net.buckets;
  const int bucket = std::min(net.buckets - 1, (men - 2) / divisor);
  const std::int16_t* w = &net.outputWeights[std::size_t(bucket) * 2 * H];
  const int us = board.sideToMove;
  std::int64_t sum = 0;
  for (int half = 0; half < 2; ++half)
    for (int i = 0; i < H; ++i) {
      // The first half of the output weights belongs to the side to move, whichever colour that
      // is.
      const std::int64_t c = std::clamp<std::int64_t>(acc[half == 0 ? us : 1 - us][i], 0, nnue::QA);
      sum += (net.activation == nnue::Activation::SCReLU ? c * c : c) * w[half * H + i];
    }
  const std::int64_t qa = nnue::QA, qb = nnue::QB;
  // Squaring leaves one factor of QA too many, which is divided out before the bias joins the sum.
  // The order matters because each division truncates.
  if (net.activation == nnue::Activation::SCReLU) return (sum / qa + net.outputBias[bucket]) * net.scale / (qa * qb);
  return (sum + net.outputBias[bucket]) * net.scale / (qa * qb);
}

TEST(ForwardPass, EqualsTheReferenceOnRandomNetworks) {
  struct Case {
    int hidden, buckets;
    nnue::Activation activation;
  } cases[] = {{64, 1, nnue::Activation::SCReLU},
               {128, 3, nnue::Activation::SCReLU},
               {64, 8, nnue::Activation::CReLU},
               {192, 16, nnue::Activation::CReLU}};
  const std::vector<std::string> fens = randomGamePositions(5, 6, 160);
  for (const Case& c : cases) {
    const NetworkImage image = randomNetwork(c.hidden, c.buckets, c.activation, 100 + c.hidden + c.buckets);
    const auto net = load(image);
    ASSERT_TRUE(net);
    nnue::AccumulatorStack stack;
    for (const std::string& fen : fens) {
      const Board board = boardOf(fen);
      // Resetting for each position keeps one unrelated position's accumulators out of the next
      // evaluation.
      stack.reset(*net);
      EXPECT_EQ(stack.evaluate(board), referenceScore(image, board)) << c.hidden << "/" << c.buckets << " " << fen;
    }
  }
}

TEST(ForwardPass, MaterialNetworkCountsMaterialForTheSideToMove) {
  const auto net = load(materialNetwork());
  ASSERT_TRUE(net);
  // Scores are seen from the side to move, so the same missing black queen is 1250 for White and
  // -1250 for Black. The pawn case sets three pawns at 130 against a knight at 420.
  struct Case {
    const char* fen;
    int score;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
      {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1250},
      {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", -1250},
      {"4k3/8/8/8/8/8/8/R3K2R b KQ - 0 1", -1280},
      {"4k3/1n6/8/8/8/8/PPP5/4K3 w - - 0 1", 390 - 420},
      {"4k3/QQQQQQQQ/8/8/8/8/8/4K3 w - - 0 1", 8 * 1250},
  };
  nnue::AccumulatorStack stack;
  for (const Case& c : cases) {
    stack.reset(*net);
    EXPECT_EQ(stack.evaluate(boardOf(c.fen)), c.score) << c.fen;
  }
}

// Accumulators beyond both clamp edges and, for the last widths, sums that
// wrap around 32 bits.
TEST(ForwardPass, SimdOutputLayerEqualsPortable) {
  std::mt19937 rng(42);
  auto fill = [&rng](std::vector<std::int16_t>& v, int lo, int hi) {
    for (auto& x : v) x = std::int16_t(std::uniform_int_distribution<int>(lo, hi)(rng));
  };
  struct Case {
    int width;
    nnue::Activation activation;
    int weightRange;
    int accLow, accHigh;
  } cases[] = {
      {64, nnue::Activation::SCReLU, 128, -400, 400},        {256, nnue::Activation::SCReLU, 127, -50, 300},
      {2048, nnue::Activation::SCReLU, 128, 200, 2000},      {64, nnue::Activation::CReLU, 32767, -400, 400},
      {1024, nnue::Activation::CReLU, 32767, -30000, 30000}, {2048, nnue::Activation::CReLU, 32767, 255, 255},
  };
  for (const Case& c : cases)
    for (int round = 0; round < 20; ++round) {
      std::vector<std::int16_t> us(c.width), them(c.width), weights(2 * c.width);
      fill(us, c.accLow, c.accHigh);
      fill(them, c.accLow, c.accHigh);
      fill(weights, -c.weightRange, c.weightRange);
      // Equal weights cannot cancel out, so this round gives the largest sums. In the last case
      // that is 4096 * 255 * 32767, about 3.4e10 and far beyond 32 bits, and both versions must
      // wrap to the same result.
      if (round == 0) std::fill(weights.begin(), weights.end(), std::int16_t(c.weightRange));
      EXPECT_EQ(nnue::kernels::outputSum(us.data(), them.data(), weights.data(), c.width, c.activation, true),
                nnue::kernels::outputSumPortable(us.data(), them.data(), weights.data(), c.width, c.activation))
          << c.width << " round " << round << " using " << nnue::kernels::simdName();
    }
}

// Divisions truncate toward zero; sums, biases and scales at the ends of
// their ranges saturate instead of overflowing.
TEST(ForwardPass, OutputScalingTruncatesAndSaturates) {
  // Min is written this way because 2147483648 does not fit a 32-bit int. Scores are held within
  // Limit on both sides.
  constexpr std::int32_t Max = 2147483647, Min = -Max - 1, Limit = 1 << 30;
  // Scale 16320 cancels the final division, leaving -300000 / 255 = -1176, not -1177 as rounding
  // down would give. In the first saturating case the sum is 2147483647 / 255 + 2147483647 =
  // 2155905151; times the scale it is about 9.26e18, already past the signed 64-bit maximum of
  // about 9.22e18.
  struct Case {
    std::int32_t sum, bias;
    std::uint32_t scale;
    nnue::Activation activation;
    std::int32_t score;
  } cases[] = {
      {-1000, 5, 400, nnue::Activation::CReLU, -24},  // -995 * 400 / 16320 = -24.4
      {1000, -5, 400, nnue::Activation::CReLU, 24},
      {-1000, 5, 400, nnue::Activation::SCReLU, 0},  // -1000 / 255 = -3, + 5 = 2, * 400 / 16320 = 0.05
      {-300000, 0, 16320, nnue::Activation::SCReLU, -1176},
      {Max, Max, 0xFFFFFFFFu, nnue::Activation::SCReLU, Limit},
      {Min, Min, 0xFFFFFFFFu, nnue::Activation::CReLU, -Limit},
      {Max, Max, 1, nnue::Activation::CReLU, 263172},  // (2^32 - 2) / 16320, past the 64-bit fast path
      {0, 0, 0, nnue::Activation::SCReLU, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nnue::kernels::scaleOutput(c.sum, c.bias, c.scale, c.activation), c.score)
        << c.sum << " " << c.bias << " " << c.scale;
}

TEST(ForwardPass, UnclippedWeightsGiveTheExactSquaredSum) {
  NetworkImage image = randomNetwork(64, 1, nnue::Activation::SCReLU, 9, 60, 127);
  // Steps of 3 alternate even and odd indexes, so the large weights alternate in sign. 255 * 900 =
  // 229500 does not fit 16 bits. The edit must come before load, which reads the image's bytes.
  for (std::size_t i = 0; i < image.outputWeights.size(); i += 3)
    image.outputWeights[i] = std::int16_t(i % 2 ? 900 : -900);
  const auto net = load(image);
  ASSERT_TRUE(net);
  // Guards the premise: if the network reported clipped weights, the comparison below would not
  // test the case this test is named for.
  ASSERT_FALSE(net->outputWeightsClipped());
  nnue::AccumulatorStack stack;
  for (const std::string& fen : randomGamePositions(8, 2, 80)) {
    const Board board = boardOf(fen);
    stack.reset(*net);
    EXPECT_EQ(stack.evaluate(board), referenceScore(image, board)) << fen;
  }
}

}  // namespace
}  // namespace ostrel
