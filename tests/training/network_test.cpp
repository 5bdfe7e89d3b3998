/*
 * Checks the network from its inputs to its stored form. FENs are packed into records and turned
 * into features, which a float network and its quantised copy then score. Symmetries serve as the
 * reference where no score is known beforehand: swapping colours must keep the score, and
 * mirroring files must give the features of the mirrored board. The networks come from a fixed
 * pseudo-random sequence, so each run tests the same weights. The last test takes a quantised
 * network through its byte image and a file, and damages the image in many places.
 */
#include "training/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "common/process.h"
#include "core/attacks.h"

namespace ostrel::training {
namespace {

const char* const Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R b KQkq - 0 5",
    "8/5pk1/6p1/8/3R4/6P1/r4P1K/8 w - - 0 40",
    "8/8/4k3/8/8/3KQ3/8/8 b - - 0 70",
};

// The same position with colours and sides swapped, ranks reversed.
std::string mirrorFen(const std::string& fen) {
  // Ranks are taken from the back of the placement, so the last becomes the first while the files
  // keep their order. Castling rights and the en passant square are dropped and the counters
  // reset, so the result serves only for comparing features and scores.
  const std::size_t space = fen.find(' ');
  std::string placement = fen.substr(0, space), out;
  for (std::size_t end = placement.size();;) {
    const std::size_t slash = placement.rfind('/', end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    for (std::size_t i = start; i < end; ++i) {
      const char c = placement[i];
      // Digits for empty squares pass through toupper unchanged.
      out += std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c));
    }
    if (slash == std::string::npos) break;
    out += '/';
    end = slash;
  }
  return out + (fen[space + 1] == 'w' ? " b - - 0 1" : " w - - 0 1");
}

Features featuresOf(const std::string& fen) {
  Board board;
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and only works in a
  // void function.
  EXPECT_TRUE(board.setFromFen(fen)) << fen;
  Features f;
  EXPECT_TRUE(extractFeatures(packPosition(board, 1, 0, Drawn, false), f));
  return f;
}

// Weights on the quantisation grid, so that only the integer divisions
// part the quantised evaluation from the float one.
FloatNetwork gridNetwork(int hidden, int buckets, Activation activation) {
  FloatNetwork net;
  net.activation = activation;
  // The loops below fill whatever length the vectors have, so the sizes must be set first.
  net.resize(hidden, buckets);
  std::uint64_t state = 12345;
  // Gives a whole number from -range to range: next(40) takes a remainder from 0 to 80 and
  // subtracts 40. The shift drops the low bits, which are the least random ones in a generator of
  // this kind.
  auto next = [&](int range) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return int((state >> 33) % std::uint64_t(2 * range + 1)) - range;
  };
  for (float& w : net.featureWeights) w = float(next(40)) / QA;
  // The added 40 moves the range to -80..160 grid steps, so more biases are positive than
  // negative.
  for (float& w : net.featureBias) w = float(next(120) + 40) / QA;
  for (float& w : net.outputWeights) w = float(next(127)) / QB;
  for (float& w : net.outputBias) w = float(next(100000)) / (QA * QB);
  return net;
}

// The expected numbers are 64 per piece type plus the square, plus 384 for the other side's men.
// Black sees the ranks reversed: square 12 becomes 52, so a white pawn there is 384 + 52 for Black
// and plain 12 for White.
TEST(Network, FeatureIndexAndBucketFollowTheFormat) {
  const struct {
    Color perspective;
    Piece piece;
    Square sq;
    int index;
  } features[] = {
      {White, makePiece(White, Pawn), 12, 12},
      {Black, makePiece(White, Pawn), 12, 384 + 52},
      {White, makePiece(Black, King), 60, 384 + 320 + 60},
      {Black, makePiece(Black, King), 60, 320 + 4},
      {White, makePiece(White, Knight), 0, 64},
      {Black, makePiece(Black, Queen), 3, 256 + 59},
  };
  for (const auto& c : features) EXPECT_EQ(featureIndex(c.perspective, c.piece, c.sq), c.index);
  // The values agree with (men - 2) * buckets / 32 in whole numbers: for 8 buckets, 5 men give 24
  // / 32 = 0 and 6 men give 32 / 32 = 1. Even 32 men stay below the bucket count.
  const struct {
    int men, buckets, bucket;
  } buckets[] = {{2, 1, 0},  {32, 1, 0}, {2, 8, 0},  {5, 8, 0},   {6, 8, 1},
                 {32, 8, 7}, {13, 3, 1}, {32, 3, 2}, {32, 16, 15}};
  for (const auto& c : buckets) EXPECT_EQ(outputBucket(c.men, c.buckets), c.bucket) << c.men << " " << c.buckets;
}

// Each rank's text reversed: the board seen in a mirror standing on the a-file.
std::string mirrorFilesFen(const std::string& fen) {
  const std::size_t space = fen.find(' ');
  std::string out;
  std::size_t start = 0;
  for (;;) {
    // After the last slash find gives npos, the largest value, so min picks the space and the
    // eighth rank ends there.
    const std::size_t slash = std::min(fen.find('/', start), space);
    // Reverse iterators copy the characters from slash - 1 down to start, so "r4P1K" becomes
    // "K1P4r".
    out.append(fen.rbegin() + std::ptrdiff_t(fen.size() - slash), fen.rbegin() + std::ptrdiff_t(fen.size() - start));
    if (slash == space) break;
    out += '/';
    start = slash + 1;
  }
  return out + fen.substr(space);
}

// The order of the features depends on how the men are walked through, which mirroring changes.
// Sorting makes the comparison one of sets.
std::vector<int> sortedFeatures(const Features& f, Color perspective) {
  std::vector<int> v(f.index[perspective], f.index[perspective] + f.count);
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Network, MirroredFeaturesAreThoseOfTheMirroredBoard) {
  initSliderTables();
  for (const char* fen : Fens) {
    Board board;
    ASSERT_TRUE(board.setFromFen(fen));
    Features mirrored;
    ASSERT_TRUE(extractFeatures(packPosition(board, 1, 0, Drawn, false), mirrored, true));
    const Features expected = featuresOf(mirrorFilesFen(fen));
    for (Color c : {White, Black}) EXPECT_EQ(sortedFeatures(mirrored, c), sortedFeatures(expected, c)) << fen;
    EXPECT_EQ(mirrored.sideToMove, expected.sideToMove);
  }
}

// Any network scores a position and its colour mirror alike: the
// perspectives and the side to move swap together.
TEST(Network, ColourMirrorScoresTheSame) {
  initSliderTables();
  const FloatNetwork net = gridNetwork(64, 4, SCReLU);
  const QuantisedNetwork q = quantise(net, "mirror");
  for (const char* fen : Fens) {
    const Features f = featuresOf(fen), m = featuresOf(mirrorFen(fen));
    // The mirrored position may add the same weights in another order, which can shift a float sum
    // slightly. Integer sums do not depend on order, so the quantised scores must be equal.
    EXPECT_NEAR(net.forward(f), net.forward(m), 1e-5) << fen;
    EXPECT_EQ(q.evaluate(f), q.evaluate(m)) << fen;
  }
  // A network that gave one constant score would pass the loop above; two different positions must
  // differ.
  EXPECT_NE(net.forward(featuresOf(Fens[1])), net.forward(featuresOf(Fens[2])));
}

TEST(Network, QuantisedEvaluationMatchesTheFloatModel) {
  initSliderTables();
  for (Activation activation : {SCReLU, CReLU}) {
    const FloatNetwork net = gridNetwork(128, 8, activation);
    const QuantisedNetwork q = quantise(net, "grid");
    for (const char* fen : Fens) {
      const Features f = featuresOf(fen);
      // Starts as true, so the check below also shows that evaluate clears it.
      bool overflow = true;
      EXPECT_NEAR(q.evaluate(f, &overflow), net.evaluate(f), 1.05) << fen;
      EXPECT_FALSE(overflow);
    }
  }
}

TEST(Network, ImageRoundTripsAndDamageIsRefused) {
  FloatNetwork net = gridNetwork(64, 2, SCReLU);
  net.scale = 377;
  const QuantisedNetwork q = quantise(net, "a description longer than twenty");
  const std::vector<unsigned char> image = networkImage(q);
  // 64 bytes of header, 98304 of feature weights, 128 of feature biases, 512 of output weights, 8
  // for the two output biases and 4 of checksum: 99020 in all.
  ASSERT_EQ(image.size(), 64u + 2 * 768 * 64 + 2 * 64 + 4 * 2 * 64 + 4 * 2 + 4);
  QuantisedNetwork back;
  std::string error;
  ASSERT_TRUE(parseNetwork(image.data(), image.size(), back, error)) << error;
  EXPECT_EQ(back.hidden, 64);
  EXPECT_EQ(back.buckets, 2);
  EXPECT_EQ(back.activation, SCReLU);
  EXPECT_EQ(back.scale, 377);
  // Only the first 19 characters of the description are kept.
  EXPECT_EQ(back.description, "a description longe");
  EXPECT_EQ(back.featureWeights, q.featureWeights);
  EXPECT_EQ(back.featureBias, q.featureBias);
  EXPECT_EQ(back.outputWeights, q.outputWeights);
  EXPECT_EQ(back.outputBias, q.outputBias);
  // A stored network trains on from the weights it stands for.
  const QuantisedNetwork again = quantise(dequantise(back), back.description);
  EXPECT_EQ(again.scale, 377);
  EXPECT_EQ(networkImage(again), image);

  auto patched = [&](std::size_t at, unsigned char value) {
    std::vector<unsigned char> v = image;
    v[at] = value;
    return v;
  };
  // The offsets below 64 hit header fields, and 1000 lies among the feature weights. The weight
  // and the checksum are changed by xor, so the byte differs whatever it held before.
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"empty", {}},
      {"header only", std::vector<unsigned char>(image.begin(), image.begin() + 64)},
      {"one byte short", std::vector<unsigned char>(image.begin(), image.end() - 1)},
      {"magic", patched(0, 'X')},
      {"version", patched(4, 2)},
      {"inputs", patched(8, 1)},
      {"hidden not a multiple of 64", patched(12, 96)},
      {"no buckets", patched(16, 0)},
      {"seventeen buckets", patched(16, 17)},
      {"activation", patched(20, 2)},
      {"QA", patched(24, 0)},
      {"QB", patched(28, 65)},
      {"flags", patched(36, 1)},
      {"a weight", patched(1000, image[1000] ^ 1)},
      {"checksum", patched(image.size() - 1, image.back() ^ 0x80)},
  };
  for (const auto& c : cases) EXPECT_FALSE(parseNetwork(c.bytes.data(), c.bytes.size(), back, error)) << c.name;
  // The length must match exactly: a surplus byte is refused just as a missing one is.
  std::vector<unsigned char> longer = image;
  longer.push_back(0);
  EXPECT_FALSE(parseNetwork(longer.data(), longer.size(), back, error));

  test::TempDir dir;
  ASSERT_TRUE(writeNetwork(dir.file("n.nnue"), q, error)) << error;
  ASSERT_TRUE(readNetwork(dir.file("n.nnue"), back, error)) << error;
  EXPECT_EQ(back.outputWeights, q.outputWeights);
  EXPECT_FALSE(readNetwork(dir.path(), back, error));
  EXPECT_FALSE(readNetwork(dir.file("missing"), back, error));
}

}  // namespace
}  // namespace ostrel::training
