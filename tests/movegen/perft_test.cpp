#include "movegen/perft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/test_support.h"
#include "core/board.h"

namespace ostrel {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

struct PerftCount {
  const char* fen;
  int depth;
  std::uint64_t nodes;
};

// Published counts: the start position, "Kiwipete" and the other classic
// positions, small endgames that each stress one rule (en passant that
// exposes the king, castling through or out of check, promotions out of and
// into check, double check, stalemate), and Chess960 castling in X-FEN and
// Shredder-FEN (a king that stays, a rook on the king's destination, a rook
// that shields the king's destination on the back rank).
const PerftCount Classic[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 4, 197281},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3, 97862},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 5, 674624},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 4, 422333},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 3, 62379},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 3, 89890},
    {"3k4/3p4/8/K1P4r/8/8/8/8 b - -", 6, 1134888},
    {"8/8/4k3/8/2p5/8/B2P2K1/8 w - -", 6, 1015133},
    {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3", 6, 1440467},
    {"5k2/8/8/8/8/8/8/4K2R w K -", 6, 661072},
    {"3k4/8/8/8/8/8/8/R3K3 w Q -", 6, 803711},
    {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq -", 4, 1274206},
    {"r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq -", 4, 1720476},
    {"2K2r2/4P3/8/8/8/8/8/3k4 w - -", 6, 3821001},
    {"8/8/1P2K3/8/2n5/1q6/8/5k2 b - -", 5, 1004658},
    {"4k3/1P6/8/8/8/8/K7/8 w - -", 6, 217342},
    {"8/P1k5/K7/8/8/8/8/8 w - -", 6, 92683},
    {"K1k5/8/P7/8/8/8/8/8 w - -", 6, 2217},
    {"8/8/2k5/5q2/5n2/8/5K2/8 b - -", 4, 23527},
    {"r1k1r2q/p1ppp1pp/8/8/8/8/P1PPP1PP/R1K1R2Q w KQkq -", 3, 12333},
    {"2r5/8/8/8/8/8/6PP/k2KR3 w K -", 4, 57700},
    {"4r3/3k4/8/8/8/8/6PP/qR1K1R2 w KQ -", 4, 405636},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf -", 4, 326672},
    {"nrknqrbb/1p2ppp1/2pp4/Q6p/P2P3P/8/1PP1PPP1/NRKN1RBB w FBfb -", 4, 303908},
};

TEST(Perft, ClassicPositions) {
  for (const PerftCount& c : Classic) {
    Board board;
    ASSERT_TRUE(board.setFromFen(c.fen)) << c.fen;
    const std::string before = board.fen();
    EXPECT_EQ(perft(board, c.depth), c.nodes) << c.fen;
    EXPECT_EQ(board.fen(), before) << "make/undo left the board changed";
  }
}

TEST(Perft, ShallowDepthsFromStart) {
  Board board;
  const std::uint64_t expected[] = {1, 20, 400, 8902};
  for (int depth = 0; depth < 4; ++depth) EXPECT_EQ(perft(board, depth), expected[depth]) << depth;
}

TEST(Perft, DivideSumsToTotal) {
  Board board;
  ASSERT_TRUE(board.setFromFen(Classic[1].fen));
  std::uint64_t sum = 0;
  const auto division = perftDivide(board, 3);
  EXPECT_EQ(division.size(), 48u);
  for (const PerftDivision& d : division) sum += d.count;
  EXPECT_EQ(sum, 97862u);
}

TEST(Perft, DepthsBeyondTheLimitCountNothing) {
  // Both would once run for ever (or overflow the stack) instead.
  Board board;
  for (int depth : {MaxPerftDepth + 1, 5000}) {
    EXPECT_EQ(perft(board, depth), 0u) << depth;
    EXPECT_TRUE(perftDivide(board, depth).empty()) << depth;
  }
  EXPECT_EQ(board.fen(), Board().fen());
}

TEST(Perft, ConcurrentStopEndsALongCount) {
  Board board;
  std::atomic<bool> stop{true};
  EXPECT_EQ(perft(board, 6, &stop), 0u);  // stopped before it began
  EXPECT_TRUE(perftDivide(board, 6, &stop).empty());
  stop = false;
  // Depth 12 from the start would take days; another thread stops it.
  std::uint64_t partial = 0;
  std::thread counter([&] { partial = perft(board, 12, &stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  counter.join();
  EXPECT_EQ(board.fen(), Board().fen()) << "every move made was taken back";
  EXPECT_LT(partial, 62854969236701747ull);
}

TEST(PerftSuite, ReadsBlocksAndComments) {
  std::istringstream in(
      "# header\n"
      "id first\n"
      "epd 8/8/8/8/8/8/8/K6k w - -   # trailing comment\n"
      "perft 1 3\n"
      "perft 2 9\n"
      "\n"
      "id second\r\n"
      "epd 4k3/8/8/8/8/8/8/4K3 b - -\r\n"
      "perft 1 5\r\n");
  const auto cases = readPerftSuite(in);
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(cases[0].id, "first");
  EXPECT_EQ(cases[0].fen, "8/8/8/8/8/8/8/K6k w - -");
  ASSERT_EQ(cases[0].counts.size(), 2u);
  EXPECT_EQ(cases[0].counts[1], (std::pair<int, std::uint64_t>(2, 9)));
  EXPECT_EQ(cases[1].fen, "4k3/8/8/8/8/8/8/4K3 b - -");
  EXPECT_EQ(cases[1].counts.size(), 1u);
}

// Runs every `step`-th case of a shared suite up to `maxDepth`.
void checkSuite(const std::string& path, int maxDepth, size_t step) {
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  const auto cases = readPerftSuite(in);
  ASSERT_FALSE(cases.empty());
  int checked = 0;
  for (size_t i = 0; i < cases.size(); i += step) {
    const PerftCase& c = cases[i];
    Board board;
    ASSERT_TRUE(board.setFromFen(c.fen)) << c.id;
    for (const auto& [depth, nodes] : c.counts) {
      if (depth > maxDepth) continue;
      EXPECT_EQ(perft(board, depth), nodes) << c.id << " depth " << depth << ": " << c.fen;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(PerftSuite, TrickyPositionsFullDepth) {
  OSTREL_REQUIRE_SHARED(path, "perft/tricky.perft");
  checkSuite(path, 100, 1);
}

TEST(PerftSuite, Chess960PositionsToDepthFour) {
  OSTREL_REQUIRE_SHARED(path, "perft/chess960.perft");
  checkSuite(path, 4, Sanitized ? 120 : 12);
}

TEST(PerftSuite, RandomPositionsToDepthFour) {
  OSTREL_REQUIRE_SHARED(path, "perft/random.perft");
  // About 300 positions spread over the file; fewer under the sanitizers.
  checkSuite(path, 4, Sanitized ? 150 : 23);
}

}  // namespace
}  // namespace ostrel
