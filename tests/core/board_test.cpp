/*
 * Checks the state a Board keeps up to date as moves are made. Node counts from a brute-force move
 * walk are compared with known totals, and random games replay long lines in which the running
 * values must match a fresh recomputation after each move and a stored copy after each undo. The
 * two helper functions use ASSERT macros, which only leave the helper itself, so callers wrap them
 * in ASSERT_NO_FATAL_FAILURE to stop the test at the first bad move.
 */
#include "core/board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "brute_moves.h"
#include "common/boards.h"

namespace ostrel {
namespace {

using test::fromFen;

// Every field that setSecondaryVars derives, compared with a fresh recomputation.
void expectConsistent(const Board& b) {
  Board fresh(b);
  fresh.setSecondaryVars();
  ASSERT_EQ(b.hashCode, fresh.hashCode) << b.fen();
  ASSERT_EQ(b.pawnHash[0], fresh.pawnHash[0]);
  ASSERT_EQ(b.pawnHash[1], fresh.pawnHash[1]);
  ASSERT_EQ(b.material[0], fresh.material[0]) << b.fen();
  ASSERT_EQ(b.material[1], fresh.material[1]) << b.fen();
  ASSERT_EQ(0, std::memcmp(b.pieceBits, fresh.pieceBits, sizeof b.pieceBits)) << b.fen();
  ASSERT_EQ(b.occupied[0], fresh.occupied[0]);
  ASSERT_EQ(b.occupied[1], fresh.occupied[1]);
  ASSERT_EQ(b.allOccupied, fresh.allOccupied);
  ASSERT_EQ(b.kingSquare[0], fresh.kingSquare[0]);
  ASSERT_EQ(b.kingSquare[1], fresh.kingSquare[1]);
  // The newest repetition entry sits just below repListHead and must be the current position, so
  // the head has to be at least 1 here.
  ASSERT_EQ(b.repList[b.repListHead - 1], b.hashCode);
}

// Also covers what the placement alone cannot give back, such as the fifty-move count and the en
// passant square.
void expectSameBoard(const Board& a, const Board& b) {
  ASSERT_EQ(0, std::memcmp(a.squares, b.squares, sizeof a.squares));
  ASSERT_EQ(a.hashCode, b.hashCode);
  ASSERT_EQ(a.sideToMove, b.sideToMove);
  ASSERT_EQ(a.enPassantSq, b.enPassantSq);
  ASSERT_EQ(a.fiftyMoveCount, b.fiftyMoveCount);
  ASSERT_EQ(a.checkStatus, b.checkStatus);
  ASSERT_EQ(a.castleStatus[0], b.castleStatus[0]);
  ASSERT_EQ(a.castleStatus[1], b.castleStatus[1]);
  ASSERT_EQ(a.pawnHash[0], b.pawnHash[0]);
  ASSERT_EQ(a.pawnHash[1], b.pawnHash[1]);
  ASSERT_EQ(a.material[0], b.material[0]);
  ASSERT_EQ(a.material[1], b.material[1]);
  ASSERT_EQ(0, std::memcmp(a.pieceBits, b.pieceBits, sizeof a.pieceBits));
  ASSERT_EQ(a.allOccupied, b.allOccupied);
  ASSERT_EQ(a.kingSquare[0], b.kingSquare[0]);
  ASSERT_EQ(a.kingSquare[1], b.kingSquare[1]);
  ASSERT_EQ(a.repListHead, b.repListHead);
  // Entries from repListHead upward are not part of the history, so a difference there is no
  // failure.
  ASSERT_EQ(0, std::memcmp(a.repList, b.repList, sizeof(a.repList[0]) * a.repListHead));
}

TEST(BoardPerft, BruteForceCountsMatchPublishedValues) {
  struct Case {
    const char* fen;
    int depth;
    std::uint64_t nodes;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 3, 8902},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 2, 2039},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 3, 2812},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 3, 9467},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 2, 1486},
  };
  for (const Case& c : cases) {
    Board b = fromFen(c.fen);
    EXPECT_EQ(brutePerft(b, c.depth), c.nodes) << c.fen;
  }
}

TEST(BoardIncremental, RandomGamesMatchRecomputationAndUndoRestoresEverything) {
  const char* starts[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
  };
  // A fixed seed, with the remainder taken directly instead of through a distribution, gives the
  // same games with any standard library.
  std::mt19937_64 rng(12345);
  for (const char* fen : starts) {
    for (int game = 0; game < 25; ++game) {
      Board b = fromFen(fen);
      std::vector<std::pair<Move, Board>> line;
      for (int ply = 0; ply < 120; ++ply) {
        std::vector<Move> moves = bruteLegalMoves(b);
        if (moves.empty()) break;
        const Move m = moves[rng() % moves.size()];
        // The copy has to be taken before doMove, as it is what undoing m must bring back.
        line.emplace_back(m, b);
        b.doMove(m);
        ASSERT_EQ(b.checkStatus, 2);
        ASSERT_NO_FATAL_FAILURE(expectConsistent(b));
      }
      // Newest move first: an undo only fits the position that its own move led to.
      while (!line.empty()) {
        auto& [m, before] = line.back();
        BoardState saved;
        before.saveState(saved);
        b.undoMove(m, saved);
        ASSERT_NO_FATAL_FAILURE(expectSameBoard(b, before));
        line.pop_back();
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
