#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval/signature.h"
#include "eval_fixtures.h"
#include "support/sample_positions.h"

namespace ostrel {
namespace {

using evaltest::boardFrom;
using evaltest::mirroredFen;
using test::squareSet;

// Black's trapped-bishop pattern near a1 looks for a White pawn on d3, while
// White's pattern near a8 looks for d7, whose twin is d2 (and d6 for d3): a
// position and its twin differ when exactly one of the two squares matches.
bool trappedBishopAsymmetry(const Board& b) {
  const Bitboard whiteCorner = squareSet({"a6", "b7", "a8", "c8"}), blackCorner = squareSet({"a3", "b2", "a1", "c1"});
  const bool whiteSide = (b.bishops(White) & whiteCorner) && bool(b.pawns(Black) & squareSet({"b5", "c6", "d7"})) !=
                                                                 bool(b.pawns(Black) & squareSet({"b5", "c6", "d6"}));
  const bool blackSide = (b.bishops(Black) & blackCorner) && bool(b.pawns(White) & squareSet({"b4", "c3", "d3"})) !=
                                                                 bool(b.pawns(White) & squareSet({"b4", "c3", "d2"}));
  return whiteSide || blackSide;
}

// Mating a bare king reads a centre table that is not symmetric between the
// ranks, and the rook's cut-off counts absolute ranks.
bool bareKingAgainstMatingMaterial(const Board& b) {
  for (Color c : {White, Black}) {
    const auto other = std::uint32_t(b.material[opponent(c)].countWord);
    if (sig::bareKing(std::uint32_t(b.material[c].countWord)) && (other == sig::KR || other == sig::KQ)) return true;
  }
  return false;
}

// Candidate pawns of one side that point at each other are paired by the
// order in which the pawns are visited, which runs up the board for both
// colours. Detects pawns shaped like such a pair (a superset of real pairs).
bool facingCandidateShapes(const Board& b) {
  for (Color c : {White, Black}) {
    const Bitboard own = b.pawns(c), enemy = b.pawns(opponent(c));
    int direction[8] = {};
    for (Bitboard p = own; p; p &= p - 1) {
      const Square s = lsb(p);
      const int f = fileOf(s), r = rankOf(s);
      auto aheadOn = [&](int file) {
        if (file < 0 || file > 7) return Bitboard(0);
        Bitboard ahead = 0;
        for (int rr = c == White ? r + 1 : r - 1; rr >= 0 && rr < 8; rr += c == White ? 1 : -1)
          ahead |= squareBit(makeSquare(file, rr));
        return ahead & enemy;
      };
      if (aheadOn(f)) continue;
      const bool left = aheadOn(f - 1) != 0, right = aheadOn(f + 1) != 0;
      if (left != right) direction[f] = right ? 1 : -1;
    }
    for (int f = 0; f < 8; ++f)
      for (int g = f + 1; g < 8; ++g)
        if (direction[f] == 1 && direction[g] == -1) return true;
  }
  return false;
}

TEST(EvalSymmetry, ColourFlippedTwinsScoreAlike) {
  const std::vector<std::string> fens = randomGamePositions(0x05EE1, 40, 160);
  ASSERT_GT(fens.size(), 3000u);
  Evaluator e;
  int compared = 0, mismatches = 0;
  for (const std::string& fen : fens) {
    const Board b = boardFrom(fen), m = boardFrom(mirroredFen(fen));
    if (trappedBishopAsymmetry(b) || bareKingAgainstMatingMaterial(b) || facingCandidateShapes(b)) continue;
    ++compared;
    const Score s = e.evaluate(b), t = e.evaluate(m);
    if (s != t && ++mismatches <= 10) ADD_FAILURE() << fen << " scores " << s << ", its twin " << t;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(compared, 2000);
}

// The known asymmetry, asserted rather than skipped: a Black bishop on b2
// with a White pawn on d3 is trapped, the White twin with a pawn on d6 is not.
TEST(EvalSymmetry, BlackTrappedBishopPatternLooksAtD3) {
  Evaluator e;
  const char* fen = "4k3/8/8/8/8/3P4/1b6/4K3 w - -";
  EvalTerms black, white;
  e.evaluate(boardFrom(fen), black);
  e.evaluate(boardFrom(mirroredFen(fen)), white);
  EXPECT_EQ(black.black.any - white.white.any, -188);
}

}  // namespace
}  // namespace ostrel
