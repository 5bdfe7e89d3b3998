// The search driven through findBestMove with plain limits.
#include "search/search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "movegen/notation.h"
#include "movegen/root_moves.h"
#include "search/controller.h"

namespace ostrel {
namespace {

void initTables() {
  // Runs the two initialisations on the first call only; later calls find the static already set.
  static const bool ready = (initSliderTables(), initEvalTables(), true);
  (void)ready;
}

Board position(const std::string& fen) {
  initTables();
  Board b;
  EXPECT_TRUE(b.setFromFen(fen)) << fen;
  return b;
}

SearchOptions smallOptions(int threads = 1) {
  SearchOptions o;
  o.hashTableSize = 4u << 20;
  o.ncpus = threads;
  return o;
}

// As a UCI front end searches: a move also from a drawn root, on past a mate.
SearchLimits frontEndJudges(SearchLimits l) {
  l.judgeGameEnd = false;
  l.stopOnMate = false;
  return l;
}

// Most tests here use these limits, so that neither a drawn root nor an early mate cuts the search
// short of its depth.
SearchLimits depthLimits(int plies) { return frontEndJudges(SearchLimits::depthLimit(plies)); }

bool isLegalRootMove(const Board& b, Move m) {
  // The generator gets a copy because the board passed in is const.
  Board copy = b;
  RootMoveGenerator gen(copy);
  for (const RootMove& rm : gen.rootMoves)
    if (movesEqual(rm.move, m)) return true;
  return false;
}

TEST(Search, FindsMatesWithTheirDistance) {
  // The distance counts moves of the side to move, not plies.
  struct Case {
    const char* fen;
    int mateIn;
  } cases[] = {
      {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 1},
      {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", 1},
      {"k7/8/2K5/8/8/8/8/7R w - - 0 1", 2},
      {"1k6/8/8/2K5/8/8/8/7R w - - 0 1", 3},
  };
  for (const Case& c : cases) {
    SearchController controller(smallOptions());
    Board b = position(c.fen);
    Statistics stats;
    // A mate in N takes 2N - 1 plies, so this leaves five to spare: mate in 3 needs 5 plies and is
    // searched to depth 10.
    const Move m = controller.findBestMove(b, depthLimits(2 * c.mateIn + 4), stats);
    ASSERT_NE(m, NullMove) << c.fen;
    EXPECT_EQ(mateDistance(stats.displayValue), c.mateIn) << c.fen;
    // The move must keep the mate: after it the defender is mated in N - 1.
    Board after = b;
    after.doMove(m);
    // A fresh controller keeps the first search's hash entries from supplying the answer, so the
    // defender's score is found independently.
    SearchController reply(smallOptions());
    Statistics replyStats;
    const Move defence = reply.findBestMove(after, depthLimits(2 * c.mateIn + 4), replyStats);
    // After a mate in 1 the defender has no move left, so the root itself is reported as checkmate
    // instead of a distance.
    if (c.mateIn == 1) {
      EXPECT_EQ(defence, NullMove) << c.fen;
      EXPECT_EQ(replyStats.state, Checkmate) << c.fen;
    } else {
      // Scores are seen from the side to move, so the defender's are negative: after the first
      // move of a mate in 3 the distance is -2.
      EXPECT_EQ(mateDistance(replyStats.displayValue), -(c.mateIn - 1)) << c.fen;
    }
  }
}

TEST(Search, BeingMatedIsReportedAsNegativeMate) {
  SearchController controller(smallOptions());
  Statistics stats;
  const Board b = position("7k/8/5K2/8/8/8/8/R7 b - - 0 1");
  EXPECT_NE(controller.findBestMove(b, depthLimits(8), stats), NullMove);
  // The distance counts the mating side's moves even though Black is to move, and the sign shows
  // who gets mated.
  EXPECT_EQ(mateDistance(stats.displayValue), -2);
  EXPECT_EQ(scoreText(stats.displayValue), "-Mate2");
}

TEST(Search, MatedAndStalematedRootsReturnNoMove) {
  struct Case {
    const char* fen;
    int state;
    Score value;
  } cases[] = {
      {"7k/6Q1/5K2/8/8/8/8/8 b - - 0 1", Checkmate, -MATE},
      {"k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", Stalemate, 0},
  };
  for (const Case& c : cases) {
    SearchController controller(smallOptions());
    Statistics stats;
    EXPECT_EQ(controller.findBestMove(position(c.fen), depthLimits(5), stats), NullMove) << c.fen;
    EXPECT_EQ(stats.state, c.state) << c.fen;
    // A mated root scores the full -MATE, as no plies lie between it and the mate; stalemate
    // scores 0. Both set endOfGame.
    EXPECT_EQ(stats.value, c.value) << c.fen;
    EXPECT_EQ(stats.endOfGame, 1) << c.fen;
  }
}

TEST(Search, SingleLegalMoveEndsOnlyATimedSearchEarly) {
  // Black's only move is Kh7... the rest is deep enough to take far longer
  // than the early stop.
  const Board b = position("7k/8/8/8/8/8/1Q6/K5R1 b - - 0 1");
  {
    // The queen checks along the diagonal to h8 and the rook covers g7 and g8, which leaves h7
    // alone. The test means nothing with a second move, hence the assertion.
    Board copy = b;
    RootMoveGenerator gen(copy);
    ASSERT_EQ(gen.rootMoves.size(), 1u);
  }
  SearchController controller(smallOptions());
  Statistics stats;
  const SearchLimits clock = frontEndJudges(SearchLimits::clock(700000));  // about 20 s for the move
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(controller.findBestMove(b, clock, stats), NullMove);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // With a single move there is nothing to choose, so a search on the clock ends after depth 2.
  EXPECT_EQ(stats.completedDepth, 2);

  controller.findBestMove(b, depthLimits(6), stats);
  // A limit given as a depth is kept in full, although the move is just as forced.
  EXPECT_EQ(stats.completedDepth, 6);

  // An infinite search goes on until it is stopped.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    controller.requestStop();
  });
  const SearchLimits infinite = frontEndJudges(SearchLimits::infinite());
  // This has to happen before the stopper's 300 ms are over. Clearing later would wipe out its
  // request, and the infinite search would not end.
  controller.clearStopRequest();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_NE(controller.findBestMove(b, infinite, stats), NullMove);
  stopper.join();
  // The stopper may start sleeping before t0 is taken, so the bound lies somewhat under 300 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  controller.clearStopRequest();
}

TEST(Search, DrawsInsideTheTree) {
  {
    // Hopelessly lost, White can repeat the position a third time: the
    // search takes the draw (the root itself has occurred twice before, so
    // the tree, not the root shortcut, must find it).
    Board b = position("k7/r7/1q6/8/8/6N1/8/7K w - - 0 1");
    for (const char* text : {"g3e2", "a8b8", "e2g3", "b8a8", "g3e2", "a8b8", "e2g3", "b8a8"}) {
      const Move m = parseMove(b, b.sideToMove, UciFormat, text);
      // An illegal move would break the cycle and with it the repetition, so each one is checked
      // before it is played.
      ASSERT_TRUE(isLegalRootMove(b, m)) << text;
      b.doMove(m);
    }
    SearchController controller(smallOptions());
    Statistics stats;
    EXPECT_NE(controller.findBestMove(b, depthLimits(8), stats), NullMove);
    EXPECT_EQ(stats.displayValue, 0);
  }
  {
    // With the counter at 99 every quiet move ends the game in a draw, so a
    // won KQ v K is worth nothing unless mate comes at once.
    SearchController controller(smallOptions());
    Statistics stats;
    Board b = position("8/8/8/4k3/8/8/8/4K2Q w - - 0 1");
    // The counter runs in half moves, so one more quiet move makes the 100 that end the game. It
    // is set directly, because the FEN above gives 0.
    b.fiftyMoveCount = 99;
    controller.findBestMove(b, depthLimits(6), stats);
    EXPECT_EQ(stats.displayValue, 0);
  }
}

TEST(Search, MultiPVLinesAreOrderedAndLimitedByTheRootMoves) {
  {
    SearchOptions o = smallOptions();
    o.multiPV = 3;
    SearchController controller(o);
    Statistics stats;
    const Board b = position("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    const Move m = controller.findBestMove(b, depthLimits(7), stats);
    ASSERT_EQ(stats.lineCount, 3);
    ASSERT_EQ(stats.linesDone, 3);
    // The move returned has to be the first move of the best line.
    EXPECT_TRUE(movesEqual(m, stats.lines[0].bestMove()));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(stats.lines[i].depth, 7);
      EXPECT_TRUE(isLegalRootMove(b, stats.lines[i].bestMove()));
      if (i) {
        EXPECT_GE(stats.lines[i - 1].score, stats.lines[i].score);
      }
      // Each line is compared with all earlier ones, so no two lines may start with the same move.
      for (int j = 0; j < i; ++j) EXPECT_FALSE(movesEqual(stats.lines[i].bestMove(), stats.lines[j].bestMove()));
    }
    // Asking the report for three lines fills its list from the statistics.
    const IterationReport report = iterationReport(stats, 100, 0, 3);
    ASSERT_EQ(report.lines.size(), 3u);
    EXPECT_EQ(report.lines[2].depth, 7);
    EXPECT_TRUE(movesEqual(report.lines[2].pv.at(0), stats.lines[2].bestMove()));
  }
  {
    // Two legal moves: two lines, whatever MultiPV asks for.
    SearchOptions o = smallOptions();
    o.multiPV = 3;
    SearchController controller(o);
    Statistics stats;
    // The rook checks on the h-file, so the king can only go to g7 or g8.
    const Board b = position("7k/8/8/8/8/8/8/K6R b - - 0 1");
    controller.findBestMove(b, depthLimits(5), stats);
    EXPECT_EQ(stats.lineCount, 2);
    EXPECT_EQ(stats.linesDone, 2);
  }
}

TEST(Search, DepthLimitedSearchIsRepeatable) {
  const Board b = position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  std::uint64_t nodes[2];
  Move moves[2];
  SearchController controller(smallOptions());
  for (int i = 0; i < 2; ++i) {
    // The controller is used twice, so the hash tables must be emptied between the runs. Whatever
    // else it keeps from the first run must not change the second either.
    controller.clearHashTables();
    Statistics stats;
    moves[i] = controller.findBestMove(b, depthLimits(8), stats);
    nodes[i] = stats.nodes.load();
  }
  // Makes sure that a real tree is compared and not a search that ended at once.
  EXPECT_GT(nodes[0], 1000u);
  EXPECT_EQ(nodes[0], nodes[1]);
  EXPECT_EQ(moves[0], moves[1]);
}

// Out-of-range values act like the nearest sane one (none, or checks at
// every quiescence ply) instead of wrapping round in 1 - value.
TEST(Search, ChecksInQuiescenceBeyondTheirRangeActLikeTheBounds) {
  const Board b = position("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  // Each call builds its own controller, so the number of checks is the only thing that differs
  // between two node counts.
  auto nodesWith = [&b](int checks) {
    SearchOptions o = smallOptions();
    o.checksInQsearch = checks;
    SearchController controller(o);
    Statistics stats;
    controller.findBestMove(b, depthLimits(3), stats);
    return stats.nodes.load();
  };
  // In int, 1 - INT_MIN would be 2147483649, one more than fits twice over the positive range, so
  // the value has to be limited before it is used.
  EXPECT_EQ(nodesWith(INT_MIN), nodesWith(0));
  EXPECT_EQ(nodesWith(-5), nodesWith(0));
  EXPECT_EQ(nodesWith(INT_MAX), nodesWith(MaxPly + 1));
  // The setting must matter in this position, or the equalities above would hold whatever the code
  // did.
  EXPECT_NE(nodesWith(0), nodesWith(MaxPly + 1));
}

TEST(Search, NodeLimitEndsTheSearch) {
  const Board b = position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  SearchController controller(smallOptions());
  Statistics stats;
  SearchLimits limits = SearchLimits::infinite();
  // With otherwise infinite limits, the node count alone ends the search.
  limits.nodes = 50000;
  EXPECT_TRUE(isLegalRootMove(b, controller.findBestMove(b, limits, stats)));
  EXPECT_GE(stats.nodes.load(), 50000u);
  // The search may run somewhat past its limit before it notices, but must stay below twice the
  // number.
  EXPECT_LT(stats.nodes.load(), 100000u);
}

TEST(Search, ReductionTableMatchesItsSamples) {
  // Called directly, since this test reads the table without building a controller.
  initLmrTable();
  struct Case {
    // The first index is 1 for PV nodes, which are reduced less: depth 8 and move 8 give 8 there
    // and 12 elsewhere. Depth 2 and move 0 are samples without reduction.
    int pv, depth, move, reduction;
  } cases[] = {
      {0, 3, 1, 4}, {0, 4, 8, 8}, {0, 8, 8, 12}, {0, 16, 16, 20}, {0, 63, 63, 40}, {0, 2, 10, 0},
      {0, 9, 0, 0}, {1, 3, 1, 0}, {1, 6, 1, 4},  {1, 8, 8, 8},    {1, 16, 16, 14}, {1, 63, 63, 28},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LmrTable[c.pv][c.depth][c.move], c.reduction) << c.pv << " " << c.depth << " " << c.move;
}

TEST(SearchReporting, ScoreTexts) {
  // A score of 64 is half a pawn, so 128 make a whole one. Just below the mate value each ply
  // takes off 1: 31999 is mate in 1 and 31997, two plies longer, mate in 2. Tablebase results have
  // texts of their own and no mate distance.
  struct Case {
    Score score;
    const char* text;
    int mate;
  } cases[] = {
      {0, "+0.00", 0},
      {-64, "-0.50", 0},
      {31997, "+Mate2", 2},
      {31999, "+Mate1", 1},
      {-31998, "-Mate1", -1},
      {TABLEBASE_WIN, "+TbWin", 0},
      {TABLEBASE_LOSS, "-TbLoss", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scoreText(c.score), c.text) << c.score;
    EXPECT_EQ(mateDistance(c.score), c.mate) << c.score;
  }
}

}  // namespace
}  // namespace ostrel
