#include "eval/pawns.h"

#include <gtest/gtest.h>

#include <string>

#include "core/board.h"
#include "eval/position_helpers.h"

namespace ostrel {
namespace {

using test::boardFrom;
using test::sq;
using test::squareSet;

class PawnStructure : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::initPawnAndPieceTables(); }
};

struct RecordCase {
  const char* what;
  const char* fen;  // White's pawns are analysed
  int mid, end;
  Bitboard passed, weak;
  int weakOnOpenFile;
  Bitboard candidates;  // pawns whose candidate bonus counts at the end
};

// Expected values worked out by hand from the scoring rules. Each case is also
// checked with colours exchanged: the Black record must mirror the White one.
TEST_F(PawnStructure, RecordsOfSmallStructures) {
  const RecordCase cases[] = {
      // b2 tripled (0/-64), b3 doubled (0/-20), both isolated (0/-8 each) and
      // weak on an open file; b4 is an isolated passer: weak, no isolated values, 0/23.
      {"tripled file", "7k/8/8/8/1P6/1P6/1P6/7K w - -", -29, -77, squareSet({"b4"}), squareSet({"b2", "b3", "b4"}), 2,
       0},
      // Two passers side by side on rank 5 (31/79 each); the bonus 94/93 goes to d5 only.
      {"side by side", "7k/8/8/3PP3/8/8/8/7K w - -", 156, 251, squareSet({"d5", "e5"}), 0, 0, 0},
      // e5 defended by the passer d4: d4 0/21, e5 31/79 plus 24/28.
      {"defended passer", "7k/8/8/4P3/3P4/8/8/7K w - -", 55, 128, squareSet({"d4", "e5"}), 0, 0, 0},
      // d2 is backward (-3, weak on an open file) because e5 guards d4; c5 is a
      // supported passer, 33/85.
      {"backward pawn", "7k/8/8/2P1p3/8/8/3P4/7K w - -", 30, 85, squareSet({"c5"}), squareSet({"d2"}), 1, 0},
      // Isolated candidates e5 (first) and c6 support each other over the
      // sentry d7: c6 keeps 96/96 and takes back e5's 10/16. Isolated -17/-17
      // and -14/-10, advanced 12 and 18.
      {"candidate pair", "7k/3p4/2P5/4P3/8/8/8/7K w - -", 95, 99, 0, squareSet({"c6", "e5"}), 2, squareSet({"c6"})},
      // The same on one rank: c5 is visited first and keeps 10/16, e5 gets nothing.
      {"candidate pair on a rank", "7k/3p4/8/2P1P3/8/8/8/7K w - -", 3, 13, 0, squareSet({"c5", "e5"}), 2,
       squareSet({"c5"})},
      // As above with c6 added: e5 pairs with c5 and gets nothing, then c6
      // pairs with e5 and keeps 96/96 without taking anything back from e5.
      // c5 doubled -20/-27, three isolated pawns.
      // e5 is held back by f7: advanced 12, not doubled by the pawn on its left.
      // d5 is a passer (31/79) and earns no advanced bonus.
      {"advanced pawn beside a passer", "7k/5p2/8/3PP3/8/8/8/7K w - -", 43, 91, squareSet({"d5"}), 0, 0, 0},
      {"candidate paired twice", "7k/3p4/2P5/2P1P3/8/8/8/7K w - -", 83, 90, 0, squareSet({"c5", "e5", "c6"}), 3,
       squareSet({"c5", "c6"})},
  };
  for (const auto& c : cases) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (flip ? " (Black)" : ""));
      const auto t = test::oriented(c.fen, flip);
      PawnRecord r;
      computePawnRecord(t.board, t.side, r);
      EXPECT_EQ(r.mid, c.mid);
      EXPECT_EQ(r.end, c.end);
      EXPECT_EQ(r.passed, t.orient(c.passed));
      EXPECT_EQ(r.weak, t.orient(c.weak));
      EXPECT_EQ(r.weakOnOpenFile, c.weakOnOpenFile);
      Bitboard flagged = 0;
      for (int i = 0; i < r.pawnCount; ++i)
        if (r.pawns[i].candidate) flagged |= squareBit(r.pawns[i].square);
      EXPECT_EQ(flagged, t.orient(c.candidates));
      EXPECT_EQ(r.pawnCount, popCount(t.board.pawns(t.side)));
      EXPECT_EQ(r.lightPawns + r.darkPawns, r.pawnCount);
    }
  }
}

TEST_F(PawnStructure, FilesColoursAndEnemyAttacks) {
  const Board board = boardFrom("7k/p7/1p6/8/8/2P5/1P1P4/7K w - -");
  PawnRecord white, black;
  computePawnRecord(board, White, white);
  computePawnRecord(board, Black, black);
  EXPECT_EQ(white.pawnFiles, 0b1110);
  EXPECT_EQ(black.pawnFiles, 0b11);
  EXPECT_EQ(white.lightPawns, 0);  // b2, c3, d2 are all dark
  EXPECT_EQ(white.darkPawns, 3);
  EXPECT_EQ(white.enemyPawnAttacks, squareSet({"a5", "c5", "b6"}));
  EXPECT_EQ(black.enemyPawnAttacks, squareSet({"a3", "c3", "e3", "b4", "d4"}));
  EXPECT_EQ(white.pawns[0].square, sq("b2"));
  EXPECT_EQ(white.pawns[1].square, sq("d2"));
  EXPECT_EQ(white.pawns[2].square, sq("c3"));
}

TEST_F(PawnStructure, BackwardPawns) {
  struct Case {
    const char* what;
    const char* fen;
    const char* pawn;
    bool backward;
  };
  const Case cases[] = {
      {"rank 2 looks two squares ahead", "7k/8/8/2P1p3/8/8/3P4/7K w - -", "d2", true},
      {"rank 3 looks one square ahead", "7k/8/2P1p3/8/8/3P4/8/7K w - -", "d3", false},
      {"a pawn in front ends the test", "7k/8/8/2P1p3/8/3p4/3P4/7K w - -", "d2", false},
      {"an own pawn behind the square defends it", "7k/8/8/4p3/8/2P5/3P4/7K w - -", "d2", false},
      {"an enemy pawn met first gives no defender", "7k/8/8/4p3/8/2p5/2PP4/7K w - -", "d2", true},
      {"unsupported and attacked in front", "7k/8/4p3/2P5/3P4/8/8/7K w - -", "d4", true},
      {"supported pawns are not tested", "7k/8/4p3/8/3P4/2P5/8/7K w - -", "d4", false},
  };
  for (const auto& c : cases) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (flip ? " (Black)" : ""));
      const auto t = test::oriented(c.fen, flip);
      PawnRecord r;
      computePawnRecord(t.board, t.side, r);
      EXPECT_EQ(testBit(r.weak, t.orient(sq(c.pawn))), c.backward);
    }
  }
}

struct TermsCase {
  const char* what;
  const char* fen;  // terms of White
  int mid, end;
};

TEST_F(PawnStructure, PieceDependentTerms) {
  const TermsCase cases[] = {
      // Passer f6 (122/187) blocked by its own king (-26/-43) that guards f8 (+57/+51);
      // an own man standing on the passer's file counts for the queening square.
      {"own king on the file", "8/5K2/5P2/8/8/8/8/k7 w - -", 153, 195},
      {"rank 5: no queening-square terms", "8/4K3/8/5P2/8/8/8/k7 w - -", 33, 85},
      {"queening square held by both", "6k1/4K3/5P2/8/8/8/8/8 w - -", 158, 194},
      {"rook behind the passer", "k7/8/5P2/8/8/8/8/5RK1 w - -", 122, 200},
      // b2 isolated (0/-8), weak on an open file and facing a rook: -24/-19.
      {"weak pawn against a rook", "r6k/2p5/8/8/8/8/1P6/7K w - -", -24, -27},
      // d2 isolated (-17/-17); a man of its own side on d3 costs 27 more.
      {"king in front of the d-pawn", "7k/8/8/2p5/8/3K4/3P4/8 w - -", -44, -17},
      {"knight in front of the d-pawn", "7k/8/8/2p5/8/3N4/3P4/7K w - -", -44, -17},
      {"enemy knight in front", "7k/8/8/2p5/8/3n4/3P4/7K w - -", -17, -17},
      // Passer e4 (0/21) stopped two squares ahead by an enemy knight: -12/-10.
      {"enemy piece blocks the passer", "7k/8/4n3/8/4P3/8/8/K7 w - -", -12, 11},
  };
  for (const auto& c : cases) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (flip ? " (Black)" : ""));
      const auto [board, side] = test::oriented(c.fen, flip);
      PawnRecord r;
      computePawnRecord(board, side, r);
      SideScore s;
      pieceDependentPawnTerms(board, side, r, s);
      EXPECT_EQ(s.mid, c.mid);
      EXPECT_EQ(s.end, c.end);
      EXPECT_EQ(s.any, 0);
    }
  }
}

TEST_F(PawnStructure, OutsidePassers) {
  struct Case {
    std::uint8_t passedFiles, pawnFiles;
    int expected;
  };
  constexpr std::uint8_t a = 1, b = 2, c = 4, d = 8, e = 16, f = 32, g = 64, h = 128;
  const Case cases[] = {
      {a, a | g | h, 1}, {a, a | c | g, 0},  // a pawn two files away spoils it
      {a, a | b | g, 0}, {a, a | d, 0},      // nothing on the other wing
      {h, a | h, 1},     {h, a | f | h, 0}, {d, d | h, 1}, {e, a | e, 1},
      {c, a | c | h, 0}, {a | h, a | h, 1}, {0, a | h, 0},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(::testing::Message() << int(t.passedFiles) << " / " << int(t.pawnFiles));
    EXPECT_EQ(outsidePasser(t.passedFiles, t.pawnFiles), t.expected);
  }

  const Board board = boardFrom("7k/6pp/8/P7/8/8/6PP/7K w - -");
  PawnRecord white, black;
  computePawnRecord(board, White, white);
  computePawnRecord(board, Black, black);
  setOutsidePassers(white, black);
  EXPECT_EQ(white.outsidePassed, 1);
  EXPECT_EQ(black.outsidePassed, 0);
}

}  // namespace
}  // namespace ostrel
