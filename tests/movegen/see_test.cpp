/*
 * Tests static exchange evaluation: the material a move wins or loses once the captures on its
 * destination square are played out. A table of positions with hand-worked results pins down both
 * the value form and the threshold form. The choice of the cheapest attacker is then tested alone
 * on picked attacker sets. Last, the two forms are compared with each other over generated
 * captures, where no expected values are written down.
 */
#include "movegen/see.h"

#include <gtest/gtest.h>

#include "core/board.h"
#include "movegen/movegen.h"

namespace ostrel {
namespace {

Move moveOf(Board& b, const char* from, const char* to, PieceType promotion = Empty) {
  return b.createMove(parseSquare(from), parseSquare(to), promotion);
}

// The value is the balance for the side making the move, on a scale where a pawn is 128, a knight
// or bishop 416, a rook 640 and a queen 1248.
struct SeeCase {
  const char* name;
  const char* fen;
  const char* from;
  const char* to;
  PieceType promotion;
  int value;
};

// Values are spelled out as sums to show the sequence. In the x-ray case the rook wins 640, the
// bishop retakes for 640, and the queen then takes the bishop: 640 - 640 + 416 = 416. Promotion
// adds the new piece less the pawn, 1248 - 128 = 1120 for a queen.
const SeeCase Cases[] = {
    {"pawn takes undefended knight", "4k3/8/8/3n4/4P3/8/8/4K3 w - -", "e4", "d5", Empty, 416},
    {"queen takes pawn defended by pawn", "4k3/2p5/3p4/8/8/8/3Q4/4K3 w - -", "d2", "d6", Empty, 128 - 1248},
    {"queen joins through the x-ray behind the rook", "3b3k/4r3/8/8/4R3/8/8/4Q1K1 w - -", "e4", "e7", Empty, 416},
    {"x-ray bishop behind a pawn", "4k3/8/2n5/3p4/4P3/5B2/8/4K3 w - -", "e4", "d5", Empty, 128},
    {"rook trade on a defended square", "3rk3/8/8/3r4/8/8/8/3RK3 w - -", "d1", "d5", Empty, 0},
    {"knight takes pawn defended by pawn", "4k3/8/2p5/3p4/8/4N3/8/4K3 w - -", "e3", "d5", Empty, 128 - 416},
    {"king takes a defended pawn", "4k3/8/8/8/8/2b5/3p4/4K3 w - -", "e1", "d2", Empty, 128 - 4096},
    {"the king cannot recapture a defended capturer", "8/8/8/3k4/3p4/8/3R4/3RK3 w - -", "d2", "d4", Empty, 128},
    {"quiet queen promotion on a free square", "8/4P3/8/8/8/8/k7/4K3 w - -", "e7", "e8", Queen, 1120},
    {"quiet knight promotion", "8/4P3/8/8/8/8/k7/4K3 w - -", "e7", "e8", Knight, 288},
    {"promotion into a rook's file", "4r2k/3P4/8/8/8/8/8/4K3 w - -", "d7", "d8", Queen, 1120 - 1248},
    {"capture promotion", "3rk3/4P3/8/8/8/8/8/4K3 w - -", "e7", "d8", Queen, 640 + 1120 - 1248},
    {"en passant counts a pawn", "4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5", "d6", Empty, 128},
    {"recapturing pawn promotes", "4k3/8/8/8/8/8/p7/1N2K3 b - -", "a2", "b1", Queen, 416 + 1120},
    // Winning a rook with a knight still loses when a pawn retakes and promotes.
    {"recapture by a promoting pawn", "4k3/8/8/8/8/2N5/4p3/3r3K w - -", "c3", "d1", Empty, 640 - 416 - 1120},
};

TEST(See, ExchangeValues) {
  for (const SeeCase& c : Cases) {
    Board b;
    ASSERT_TRUE(b.setFromFen(c.fen)) << c.name;
    const Move m = moveOf(b, c.from, c.to, c.promotion);
    EXPECT_EQ(see(b, m), c.value) << c.name;
    // The threshold is inclusive, so a move worth 128 passes at 128 and fails at 129.
    EXPECT_TRUE(seeAtLeast(b, m, c.value)) << c.name;
    EXPECT_FALSE(seeAtLeast(b, m, c.value + 1)) << c.name;
  }
}

TEST(See, LeastValuableAttacker) {
  Board b;
  // d4 is attacked by the pawn on c3, the knight on b5, the queen on d1 and
  // the king on e3.
  ASSERT_TRUE(b.setFromFen("4k3/8/8/1N6/3p4/2P1K3/8/3Q4 w - -"));
  const Square d4 = parseSquare("d4");
  const Bitboard attackers = b.attackersTo(d4, White);
  EXPECT_EQ(leastValuableAttacker(b, attackers, White), parseSquare("c3"));
  // Taking the used attacker out of the set yields the next cheapest one. The set limits the
  // choice; the board tells what stands on each square.
  EXPECT_EQ(leastValuableAttacker(b, attackers & ~squareBit(parseSquare("c3")), White), parseSquare("b5"));
  EXPECT_EQ(leastValuableAttacker(b, squareBit(parseSquare("e3")) | squareBit(parseSquare("d1")), White),
            parseSquare("d1"));
  EXPECT_EQ(leastValuableAttacker(b, squareBit(parseSquare("e3")), White), parseSquare("e3"));
  EXPECT_EQ(leastValuableAttacker(b, 0, White), InvalidSquare);
}

// The threshold form must agree with the full evaluation at every threshold,
// including around each value the sequence passes through.
TEST(See, ThresholdFormAgreesWithValue) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
      "2r2rk1/1b2qppp/p2p1n2/1pn1p3/4P3/1PN1BB2/P1Q2PPP/2RR2K1 w - -",
      "1k1r3r/pp2qpp1/2p1bn1p/4p3/2B1P3/2N2Q1P/PPP2PP1/2KR3R b - -",
      "3q1rk1/1b3ppp/p3p3/1p1nP3/3N4/P1B3Q1/1P3PPP/3R2K1 b - -",
  };
  for (const char* fen : fens) {
    Board b;
    ASSERT_TRUE(b.setFromFen(fen)) << fen;
    Move moves[MoveGenerator::MaxMoves];
    MoveGenerator gen(b);
    const int n = gen.generateCaptures(moves, b.allOccupied);
    for (int i = 0; i < n; ++i) {
      const int value = see(b, moves[i]);
      // The range reaches past the king's 4096 on both sides. Starting at -4200 puts the
      // thresholds 8 below and 24 above multiples of 32 such as the piece values: a result of 128
      // is tried at 120, which must pass, and at 152, which must fail.
      for (int t = -4200; t <= 4200; t += 32) {
        ASSERT_EQ(seeAtLeast(b, moves[i], t), value >= t) << fen << " move " << moves[i] << " threshold " << t;
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
