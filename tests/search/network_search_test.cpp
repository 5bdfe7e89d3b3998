// The search evaluating with a network: the choice of evaluation, and the
// accumulators kept through the search's own make and undo (debug builds
// compare them with a refresh as they go).
#include <gtest/gtest.h>

#include <string>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "movegen/generate.h"
#include "nnue/network.h"
#include "search/controller.h"
#include "support/nnue_nets.h"

namespace ostrel {
namespace {

// Castling (also Chess960's), en passant, promotions, checks and a quiet
// middlegame.
const char* const Fens[] = {
    "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAgb - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/1P4P1/8/2pP4/8/8/1p4p1/R3K2R w KQkq c6 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1",
};

Board position(const std::string& fen) {
  // The comma expression fills the tables on the first call only, before the first board is set
  // up.
  static const bool ready = (initSliderTables(), initEvalTables(), true);
  (void)ready;
  Board b;
  EXPECT_TRUE(b.setFromFen(fen)) << fen;
  return b;
}

// A network that fails to load is recorded with its error text, but the null pointer is still
// returned to the caller.
std::shared_ptr<const nnue::Network> network(const NetworkImage& image) {
  std::string error;
  auto net = nnue::Network::fromBytes(image.bytes(), error);
  EXPECT_TRUE(net) << error;
  return net;
}

SearchOptions options(bool useNnue, int threads = 1) {
  SearchOptions o;
  o.hashTableSize = 4u << 20;
  o.ncpus = threads;
  o.useNnue = useNnue;
  return o;
}

// NullMove is ruled out first, so neither of the other checks is ever called with it.
bool legalAt(const Board& b, Move m) { return m != NullMove && b.validMove(m) && isLegalMove(b, m); }

struct Result {
  Move move;
  std::uint64_t nodes;
  Score score;
};

Result search(SearchController& controller, const Board& board, int depth) {
  // Entries left by an earlier search would change the tree, so the tables are emptied to make
  // node counts comparable between calls.
  controller.clearHashTables();
  Statistics stats;
  const Move m = controller.findBestMove(board, SearchLimits::depthLimit(depth), stats);
  return {m, stats.nodes.load(), stats.displayValue};
}

TEST(NetworkSearch, HandWrittenChoiceIgnoresTheNetworkEntirely) {
  SearchController plain(options(false)), withNet(options(false));
  withNet.setNetwork(network(randomNetwork(64, 2, nnue::Activation::SCReLU, 3)));
  // The controller holds a network here, yet the option is off, so none may be active.
  EXPECT_EQ(withNet.activeNetwork(), nullptr);
  for (const char* fen : Fens) {
    const Board b = position(fen);
    const Result a = search(plain, b, 8), c = search(withNet, b, 8);
    // Equal node counts are a stricter test than equal moves, since a different evaluation would
    // normally change the cutoffs and with them the tree.
    EXPECT_EQ(a.nodes, c.nodes) << fen;
    EXPECT_EQ(a.move, c.move) << fen;
    EXPECT_EQ(a.score, c.score) << fen;
  }
}

TEST(NetworkSearch, SearchesWithTheNetworkRepeatably) {
  const auto net = network(randomNetwork(128, 4, nnue::Activation::SCReLU, 21));
  SearchController controller(options(true)), plain(options(false));
  controller.setNetwork(net);
  EXPECT_EQ(controller.activeNetwork(), net);
  bool differs = false;
  for (const char* fen : Fens) {
    const Board b = position(fen);
    const Result first = search(controller, b, 9), again = search(controller, b, 9);
    EXPECT_TRUE(legalAt(b, first.move)) << fen;
    EXPECT_EQ(first.nodes, again.nodes) << fen;
    EXPECT_EQ(first.move, again.move) << fen;
    // Once one position has differed, the short circuit skips the plain search for the rest. One
    // is enough, as two evaluations may happen to visit equally many nodes.
    differs = differs || first.nodes != search(plain, b, 9).nodes;
  }
  EXPECT_TRUE(differs) << "the network never changed the search";
}

TEST(NetworkSearch, MaterialNetworkTakesTheHangingQueen) {
  SearchController controller(options(true));
  controller.setNetwork(network(materialNetwork()));
  // The same capture is tried for both colours. The score must exceed 500 for Black as well, so it
  // is seen from the side to move.
  struct Case {
    const char* fen;
    const char* capture;  // from and to squares
  } cases[] = {{"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", "d2d5"}, {"4k3/3r4/8/8/3Q4/8/8/4K3 b - - 0 1", "d7d4"}};
  for (const Case& c : cases) {
    const Board b = position(c.fen);
    const Result r = search(controller, b, 6);
    // Only the two squares are compared, so the test does not depend on what else a move encodes.
    EXPECT_EQ(squareName(moveFrom(r.move)) + squareName(moveTo(r.move)), c.capture) << c.fen;
    EXPECT_GT(r.score, 500) << c.fen;
  }
}

TEST(NetworkSearchConcurrent, ThreadsShareOneNetwork) {
  SearchController controller(options(true, 3));
  controller.setNetwork(network(randomNetwork(64, 1, nnue::Activation::CReLU, 5)));
  for (const char* fen : Fens) {
    const Board b = position(fen);
    // Several threads do not visit the same nodes from run to run, so only the legality of the
    // move is tested.
    EXPECT_TRUE(legalAt(b, search(controller, b, 8).move)) << fen;
  }
}

}  // namespace
}  // namespace ostrel
