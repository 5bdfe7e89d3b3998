/*
 * Checks two king scores against worked values: the pawn shelter around a king, and its endgame
 * placement with the pawns on the board. Each position is also run with colours exchanged and must
 * give the same number, since both scores are seen from the given side. The endgame score also
 * takes the enemy's pawn record, computed first from the same board.
 */
#include "eval/king.h"

#include <gtest/gtest.h>

#include "eval/pawns.h"
#include "eval_fixtures.h"

namespace ostrel {
namespace {

using evaltest::boardFrom;
using evaltest::mirroredFen;

struct CoverCase {
  const char* fen;  // White's king
  int cover;
  const char* why;
};

// Castling rights mix in a third of the worse reachable shelter: -45 gives -30, a g1 shelter of
// -80 gives -26, together -56.
TEST(KingCover, ShelterRowsAndCastlingBlend) {
  const CoverCase cases[] = {
      {"4k3/8/8/8/8/8/5PPP/7K w - -", 0, "h1 counts as g1: 1 + 9 - 2 = 8, clipped to 0"},
      {"3k4/8/8/8/8/4K3/PPP2PPP/8 w - -", -39, "king on its third rank: -13 per file"},
      {"4k3/8/8/6P1/5P2/7P/8/6K1 w - -", -53, "f4 -21, g5 -24, h3 -8"},
      {"4k3/8/8/6P1/5P2/7P/6P1/6K1 w - -", -20, "the rearmost pawn decides: g2 +9"},
      {"3k4/3pp3/8/8/8/8/PPP2PPP/4K3 w - -", -45, "half-open d and e -23 each, f2 +1"},
      {"3k4/3pp3/8/8/8/8/PPP2PPP/R3K2R w KQ -", -30, "two thirds of -45, both castled shelters 0"},
      {"3k4/3pp3/8/8/8/8/PPP2P2/R3K2R w KQ -", -56, "the worse castled shelter (g1: -80) counts"},
      {"3k4/3pp3/8/8/8/8/PPP2P2/4K2R w K -", -56, "kingside only"},
      {"3k4/3pp3/8/8/8/8/PPP2P2/R3K3 w Q -", -30, "queenside only"},
  };
  for (const CoverCase& c : cases) {
    EXPECT_EQ(kingCover(boardFrom(c.fen), White), c.cover) << c.fen << ": " << c.why;
    EXPECT_EQ(kingCover(boardFrom(mirroredFen(c.fen)), Black), c.cover) << mirroredFen(c.fen) << ": " << c.why;
  }
}

struct KingEndgameCase {
  const char* fen;
  Color side;
  int value;
  const char* why;
};

// The pawn sum is quartered before it is added: for the king on e6, 12 + 127 = 139 gives 34, and
// -65 + 16 + 34 = -15.
TEST(KingEndgamePosition, CentralisationPawnsAndRace) {
  const KingEndgameCase cases[] = {
      {"k7/8/8/8/8/6K1/7P/8 w - -", White, -48, "g3 -71, pawns' wing +16, own pawn next to the king +30/4"},
      {"k7/8/8/8/8/6K1/7P/8 w - -", Black, -97, "a1 square -78, other wing -16, far enemy pawn -12/4"},
      {"8/8/4k3/4P3/8/8/8/K7 w - -", Black, -15, "e6 -65 +16; blocks the e5 passer: 12 + (5 x 51)/2"},
      {"8/8/4k3/4P3/8/8/8/K7 w - -", White, -94, "a1 -78, other wing -16, pawn 4 away 0"},
      {"4k3/8/8/8/8/8/8/R3K3 w - -", White, 0, "no pawns at all"},
  };
  for (const KingEndgameCase& c : cases) {
    for (bool flip : {false, true}) {
      const Board b = boardFrom(flip ? mirroredFen(c.fen) : std::string(c.fen));
      // The scored side must change with the board, or the flipped run would measure the other
      // king.
      const Color side = flip ? opponent(c.side) : c.side;
      PawnRecord enemy;
      computePawnRecord(b, opponent(side), enemy);
      EXPECT_EQ(kingEndgamePosition(b, side, enemy), c.value) << b.fen() << ": " << c.why;
    }
  }
}

}  // namespace
}  // namespace ostrel
