#include "eval/pieces.h"

#include <gtest/gtest.h>

#include <string>

#include "core/board.h"
#include "eval/pawns.h"
#include "eval/position_helpers.h"

namespace ostrel {
namespace {

using test::boardFrom;
using test::sq;
using test::squareSet;

class PieceTerms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::initPawnAndPieceTables(); }
};

struct TermsCase {
  const char* what;
  const char* fen;  // terms of White
  int enemyCover;
  bool endgame, lateEndgame;
  SideScore own, enemy;
};

// Expected values worked out by hand from the tables and rules; every case is
// also run with colours exchanged, where Black must score the same.
TEST_F(PieceTerms, SmallPositions) {
  const TermsCase cases[] = {
      // Ne4: square 13/13, 8 safe squares 15, hits f6 of the zone: weight 33,
      // index (33 + 9) / 4 = 10 -> 1. King a1: 31.
      {"knight, one zone square", "7k/8/8/8/4N3/8/8/K7 w - -", 0, false, false, {44, 13, 15}, {-1, 0, 0}},
      // Ne5: square 2/-10, outpost 54/24, hits f7 and g6: weight 71, index 20 -> 8.
      {"knight outpost, two zone squares", "7k/8/8/4N3/8/8/8/K7 w - -", 0, false, false, {87, 14, 15}, {-8, 0, 0}},
      // Defended outpost 64/44; the knight stands on a square its pawn guards: 3/12.
      {"defended knight outpost", "7k/8/8/4N3/3P4/8/8/K7 w - -", 0, false, false, {100, 46, 15}, {-8, 0, 0}},
      // Cover -40 adds 40 * 159 / 128 = 49 (truncated): index (33 + 9 + 49) / 4 = 22 -> 10.
      {"enemy king cover", "7k/8/8/8/4N3/8/8/K7 w - -", -40, false, false, {44, 13, 15}, {-10, 0, 0}},
      // No attack on the king; the enemy king has three free squares: 16.
      {"late endgame", "7k/8/8/8/4N3/8/8/K7 w - -", 0, true, true, {44, 13, 15}, {0, 16, 0}},
      // The pawn b6 takes c5 away from the knight: 7 safe squares, 21.
      {"mobility counts safe squares", "7k/8/1p6/8/4N3/8/8/K7 w - -", 0, false, false, {44, 13, 21}, {-1, 0, 0}},
      // Bb2 pins Nd4 against Kg7: penalty -1 + 79, end +82; the undefended
      // knight is a minor-piece threat worth 30. Square 32/-2, 3 safe squares 0.
      {"bishop pins a knight", "8/6k1/8/8/3n4/8/1B6/K7 w - -", 0, false, false, {93, 80, 0}, {-78, 0, 0}},
      // Both rooks: seventh rank with the king on the eighth (25), open file
      // 27/16, x-ray mobility 12 and 13 squares, zone and two inner squares
      // (47 + 21 each: index 36 -> 32); the left rook gets 16/69 for the pair.
      {"rooks on the seventh", "7k/R1R5/8/8/8/8/8/K7 w - -", 0, false, false, {101, 247, 0}, {-32, 0, 0}},
      // Queen d4 41/46 with 27 safe squares clipped to 23 (43/27); king h1 31.
      // Hits a7 and b6 of the zone, one of them next to the king: weight 50, index 14 -> 3.
      {"queen", "k7/8/8/8/3Q4/8/8/7K w - -", 0, false, false, {115, 73, 0}, {-3, 0, 0}},
      // Late endgame: no king attack; b7 and b8 stay free for the king: 5.
      {"queen, late endgame", "k7/8/8/8/3Q4/8/8/7K w - -", 0, true, true, {115, 73, 0}, {0, 5, 0}},
      // Bf1 21/-4 hemmed in by its own pawns (0 squares, -42); four pawns on
      // its colour against one: 6 * (1 - 4). King a1 31.
      {"bishop on its pawns' colour", "7k/8/8/8/8/8/P1PPP1P1/K4B2 w - -", 0, false, false, {34, -22, -42}, {1, 0, 0}},
      // Bc1 and Bf1 21/-4 each, 7 squares each (24); c1 reaches h6 of the zone:
      // weight 33, index 10 -> 1. The pair 34/57.
      {"two bishops", "7k/8/8/8/8/8/8/K1B2B2 w - -", 0, false, false, {107, 49, 48}, {-1, 0, 0}},
      // Nd4 13/13, 4 safe squares (12), forks queen, rook, the undefended
      // bishop f3 and the isolated b5: mid 67 + 91 + 30 + 9, end 96 + 74 + 30 + 24.
      {"threats by a knight", "7k/8/2r1q3/1p6/3N4/5b2/8/K7 w - -", 0, true, false, {241, 237, 12}, {1, 16, 0}},
      // Re3 -61/-7, open file 27/16, 6 safe squares -2/21; hits the queen, the
      // knight and the isolated b3: mid 94 + 21 + 15, end 96 + 31 + 28.
      {"threats by a rook", "k7/8/8/4n3/8/1p2R1q1/8/K7 w - -", 0, true, false, {125, 185, 0}, {1, 16, 0}},
      // Qa8 15/16 boxed in (-43/-43) with Nb1 and Bc1 at home: 2 * 33. Nb8 is a
      // defended outpost 34/35; it and the queen stand on squares their pawns guard: 6/24.
      {"queen out before the minors",
       "QN6/PP6/8/8/8/8/1P1P4/1NB1K2k w - -",
       0,
       false,
       false,
       {-173, -76, -46},
       {1, 0, 0}},
      {"queen out, late endgame", "QN6/PP6/8/8/8/8/1P1P4/1NB1K2k w - -", 0, true, true, {-107, -76, -46}, {0, 16, 0}},
  };
  for (const auto& c : cases) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (flip ? " (Black)" : ""));
      const auto [board, side] = test::oriented(c.fen, flip);
      PawnRecord own, enemy;
      computePawnRecord(board, side, own);
      computePawnRecord(board, opponent(side), enemy);
      SideScore ownScore, enemyScore;
      pieceTerms(board, side, own, enemy, c.enemyCover, ownScore, enemyScore, c.endgame, c.lateEndgame);
      EXPECT_EQ(ownScore.mid, c.own.mid);
      EXPECT_EQ(ownScore.end, c.own.end);
      EXPECT_EQ(ownScore.any, c.own.any);
      EXPECT_EQ(enemyScore.mid, c.enemy.mid);
      EXPECT_EQ(enemyScore.end, c.enemy.end);
      EXPECT_EQ(enemyScore.any, c.enemy.any);
    }
  }
}

TEST_F(PieceTerms, Pins) {
  struct Case {
    const char* what;
    const char* fen;
    bool pinned;
  };
  // Bishop b2 against the king on g7; targets are Black's rooks and knights.
  const Case cases[] = {
      {"knight alone in between", "8/6k1/8/8/3n4/8/1B6/K7 w - -", true},
      {"rook alone in between", "8/6k1/8/4r3/8/8/1B6/K7 w - -", true},
      {"two men in between", "8/6k1/8/4p3/3n4/8/1B6/K7 w - -", false},
      {"a pawn is not a target", "8/6k1/8/8/3p4/8/1B6/K7 w - -", false},
      {"a queen is not a target", "8/6k1/8/8/3q4/8/1B6/K7 w - -", false},
      {"own knight", "8/6k1/8/8/3N4/8/1B6/K7 w - -", false},
      {"nothing in between", "8/6k1/8/8/8/8/1B6/K7 w - -", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Board board = boardFrom(c.fen);
    EXPECT_EQ(isPin(board, sq("b2"), sq("g7"), board.rooks(Black) | board.knights(Black)), c.pinned);
  }
}

TEST_F(PieceTerms, Outposts) {
  struct Case {
    const char* fen;
    const char* square;
    Color side;
    bool outpost;
  };
  const Case cases[] = {
      {"7k/8/8/8/8/8/8/K7 w - -", "e5", White, true},
      {"7k/8/8/8/8/8/8/K7 w - -", "e4", White, false},    // below rank 5
      {"7k/3p4/8/8/8/8/8/K7 w - -", "e5", White, false},  // d7-d6 would attack it
      {"7k/8/8/8/3p4/8/8/K7 w - -", "e5", White, true},   // the pawn is past it
      {"7k/8/4p3/8/8/8/8/K7 w - -", "e5", White, true},   // same file cannot attack
      {"7k/8/8/8/8/8/8/K7 w - -", "e4", Black, true},
      {"7k/8/8/8/8/8/8/K7 w - -", "e5", Black, false},
      {"7k/8/8/8/8/8/5P2/K7 w - -", "e4", Black, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fen << " " << c.square << " side " << c.side);
    EXPECT_EQ(isOutpost(boardFrom(c.fen), sq(c.square), c.side), c.outpost);
  }
}

TEST_F(PieceTerms, KingZones) {
  // A king on the edge file takes the block of the next file; below its rank 7
  // the zone reaches two ranks further toward the enemy.
  EXPECT_EQ(kingZone(Black, sq("h8")), squareSet({"f8", "g8", "h8", "f7", "g7", "h7", "f6", "g6", "h6"}));
  EXPECT_EQ(kingZone(White, sq("h8")), squareSet({"f8", "g8", "h8", "f7", "g7", "h7"}));
  EXPECT_EQ(kingZone(White, sq("e1")), squareSet({"d1", "e1", "f1", "d2", "e2", "f2", "d3", "e3", "f3"}));
  EXPECT_EQ(kingZone(White, sq("a6")),
            squareSet({"a5", "b5", "c5", "a6", "b6", "c6", "a7", "b7", "c7", "a8", "b8", "c8"}));
  EXPECT_EQ(kingZone(Black, sq("a1")), squareSet({"a1", "b1", "c1", "a2", "b2", "c2"}));
  EXPECT_EQ(kingInner(White, sq("a1")), squareSet({"a1", "b1", "a2", "b2"}));
  EXPECT_EQ(kingPawnZone(White, sq("g1")),
            kingZone(White, sq("g1")) | squareSet({"e2", "e3", "e4", "f4", "g4", "h4"}));
}

// Set-up text may leave out a king; the terms must not read past their tables.
TEST_F(PieceTerms, PositionsWithoutAKing) {
  const char* fens[] = {
      "8/8/8/3K4/8/8/8/8 w - -",
      "k7/8/8/8/8/8/8/8 b - -",
      "QQQQQQQQ/8/8/8/8/2p5/1P6/8 w - -",
  };
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    const Board board = boardFrom(fen);
    PawnRecord records[2];
    for (Color c : {White, Black}) {
      computePawnRecord(board, c, records[c]);
      EXPECT_LE(records[c].pawnCount, 8);
    }
    setOutsidePassers(records[White], records[Black]);
    for (Color c : {White, Black}) {
      SideScore own, enemy;
      pieceDependentPawnTerms(board, c, records[c], own);
      pieceTerms(board, c, records[c], records[opponent(c)], -100, own, enemy, true, false);
      pieceTerms(board, c, records[c], records[opponent(c)], 0, own, enemy, false, false);
    }
  }
}

}  // namespace
}  // namespace ostrel
