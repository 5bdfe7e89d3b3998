#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "eval/endgame.h"
#include "eval_fixtures.h"
#include "support/sample_positions.h"

namespace ostrel {
namespace {

using evaltest::boardFrom;
using evaltest::mirroredFen;

const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// Varied fixtures: openings, middlegames with passers and open kings, endings.
const char* const MixedFens[] = {
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "2r3k1/pp3ppp/2n5/3p4/3P4/2PB1N2/P4PPP/R5K1 b - -",
    "6k1/5ppp/8/8/1P6/8/5PPP/6K1 w - -",
    "8/8/4k3/3p4/3P4/4K3/8/8 w - -",
    "8/5pk1/6p1/3R4/8/6P1/r4PK1/8 w - -",
    "r4rk1/1bq1bppp/p2ppn2/1p6/3BPP2/P1NB4/1PP1Q1PP/R4R1K w - -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "4k3/8/8/8/8/8/8/4K2R w K -",
    "3qk3/8/8/8/8/8/8/3QK3 w - -",
    "4kb2/8/8/8/8/8/8/3RK3 w - -",
};

TEST(Evaluator, StartPositionIsZeroForEitherSideToMove) {
  Evaluator e;
  EXPECT_EQ(e.evaluate(boardFrom(StartFen)), 0);
  EXPECT_EQ(e.evaluate(boardFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -")), 0);
}

// The placement with the other side to move (and no en passant square).
std::string otherSideToMove(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side, castling;
  in >> placement >> side >> castling;
  return placement + (side == "w" ? " b " : " w ") + castling + " -";
}

// No tempo term: outside the KPK shortcut, handing the move to the other side
// only changes the sign.
TEST(Evaluator, SideToMoveOnlyFlipsTheSign) {
  Evaluator e;
  for (const char* fen : MixedFens)
    EXPECT_EQ(e.evaluate(boardFrom(fen)), -e.evaluate(boardFrom(otherSideToMove(fen)))) << fen;
}

TEST(Evaluator, RookAgainstBareKingUsesOnlyMaterialAndMatingTerms) {
  Evaluator e;
  // 640 for the rook, then -3: proximity 0, e5 centre -10, rook cutting the file +7.
  EXPECT_EQ(e.evaluate(boardFrom("8/8/8/4k3/8/8/8/K2R4 w - -")), 637);
  EXPECT_EQ(e.evaluate(boardFrom("8/8/8/4k3/8/8/8/K2R4 b - -")), -637);
  // The colour-flipped twin differs by design: the centre table is not
  // symmetric between the ranks (e4 +20 against e5 +10).
  EXPECT_EQ(e.evaluate(boardFrom("k2r4/8/8/8/4K3/8/8/8 b - -")), 627);
}

// Castling rights move only White's middlegame component, which is weighted
// by Black's material: against pawns alone it counts for nothing.
TEST(Evaluator, MiddlegameTermsAreWeightedByTheOpponentsMaterial) {
  Evaluator e;
  EXPECT_EQ(e.evaluate(boardFrom("4k3/ppp2ppp/8/8/8/8/PPP2PPP/3QK2R w K -")),
            e.evaluate(boardFrom("4k3/ppp2ppp/8/8/8/8/PPP2PPP/3QK2R w - -")));
  EXPECT_NE(e.evaluate(boardFrom("r2qk3/ppp2ppp/8/8/8/8/PPP2PPP/3QK2R w K -")),
            e.evaluate(boardFrom("r2qk3/ppp2ppp/8/8/8/8/PPP2PPP/3QK2R w - -")));
}

// Each pattern: a bishop in the corner, then an enemy pawn moved on to and
// off the pattern's squares (the moves change no square the bishop sees).
TEST(Evaluator, TrappedBishopPatterns) {
  const std::pair<const char*, const char*> cases[] = {
      {"1B2k3/8/1p6/8/8/8/8/4K3 w - -", "1B2k3/8/8/1p6/8/8/8/4K3 w - -"},
      {"4k1B1/8/6p1/8/8/8/8/4K3 w - -", "4k1B1/8/8/6p1/8/8/8/4K3 w - -"},
      {"4kB2/8/8/6p1/8/8/8/4K3 w - -", "4kB2/8/8/8/6p1/8/8/4K3 w - -"},
      {"2B1k3/8/8/1p6/8/8/8/4K3 w - -", "2B1k3/8/8/8/1p6/8/8/4K3 w - -"},
  };
  Evaluator e;
  for (const auto& [trapped, free] : cases) {
    EvalTerms t, f;
    e.evaluate(boardFrom(trapped), t);
    e.evaluate(boardFrom(free), f);
    EXPECT_EQ(t.white.any - f.white.any, -188) << trapped;
    e.evaluate(boardFrom(mirroredFen(trapped)), t);
    e.evaluate(boardFrom(mirroredFen(free)), f);
    EXPECT_EQ(t.black.any - f.black.any, -188) << mirroredFen(trapped);
  }
}

TEST(Evaluator, StrengthScalesOnlyThePositionalPart) {
  for (const char* fen : MixedFens) {
    const Board b = boardFrom(fen);
    EvalTerms full;
    Evaluator(100).evaluate(b, full);
    for (int strength : {50, 5, 0}) {
      EvalTerms scaled;
      const Score s = Evaluator(strength).evaluate(b, scaled);
      const int factor = std::max(strength * strength, 100);
      EXPECT_EQ(scaled.material, full.material) << fen;
      EXPECT_EQ(scaled.positional, full.positional * factor / 10000) << fen << " strength " << strength;
      EXPECT_EQ(s, b.sideToMove == White ? scaled.material + scaled.positional : scaled.material - scaled.positional);
    }
  }
}

TEST(Evaluator, CachesNeverChangeAScore) {
  // Random games revisit king and pawn placements with other material, so
  // half-filled king entries get completed and cache slots get reused.
  std::vector<Board> boards;
  for (const std::string& fen : randomGamePositions(77, 12, 200)) boards.push_back(boardFrom(fen));
  for (const char* fen : MixedFens) {
    boards.push_back(boardFrom(fen));
    boards.push_back(boardFrom(mirroredFen(fen)));
  }
  Evaluator cold, warm, reversed;
  std::vector<Score> fresh;
  for (const Board& b : boards) {
    cold.clearCaches();
    fresh.push_back(cold.evaluate(b));
  }
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < boards.size(); ++i) EXPECT_EQ(warm.evaluate(boards[i]), fresh[i]) << boards[i].fen();
  for (size_t i = boards.size(); i-- > 0;) EXPECT_EQ(reversed.evaluate(boards[i]), fresh[i]) << boards[i].fen();
}

struct MaterialCase {
  const char* fen;
  int white, black;  // materialAdjust for each side
  const char* why;
};

// The evaluation's material term: the value difference plus White's
// correction less Black's, seen from the side to move.
void expectMaterialTerm(const Board& b, int whiteCorrection) {
  EvalTerms t;
  Evaluator().evaluate(b, t);
  const int white = b.material[White].value - b.material[Black].value + whiteCorrection;
  EXPECT_EQ(t.material, b.sideToMove == White ? white : -white) << b.fen();
}

TEST(MaterialAdjust, Corrections) {
  const MaterialCase cases[] = {
      {"4kb2/1p6/8/8/8/8/PPP5/4KB2 w - -", -64, 0, "bishops, two extra pawns count three quarters"},
      {"4kb2/8/8/8/8/8/PPPP4/4KB2 w - -", 0, 0, "bishops, four extra pawns count in full"},
      {"4k3/4p3/8/8/8/8/8/4KN2 w - -", -292, 0, "a lone knight against one pawn"},
      {"4k3/4p3/5p2/8/8/8/8/4KN2 w - -", -166, 0, "a lone knight against two pawns"},
      {"4k3/8/8/8/8/8/4P3/4KN2 w - -", -416, 0, "knight and pawn against a bare king"},
      {"4k3/pp6/8/8/8/8/PP6/4K2R w - -", 36, 0, "trade-down +7 and endgame pawn bonus +29"},
      {"4k3/p7/8/8/8/8/P7/R3K1b1 w - -", 53, 0, "rook against a minor, lowest material row"},
      {"4k3/8/8/8/8/8/P7/R3KB2 b - -", 29, 0, "no piece pairing; trade-down +13, one extra pawn +16"},
  };
  for (const MaterialCase& c : cases) {
    const Board b = boardFrom(c.fen);
    EXPECT_EQ(materialAdjust(b, White), c.white) << c.fen << ": " << c.why;
    EXPECT_EQ(materialAdjust(b, Black), c.black) << c.fen << ": " << c.why;
    const Board m = boardFrom(mirroredFen(c.fen));
    EXPECT_EQ(materialAdjust(m, Black), c.white) << c.fen << " mirrored: " << c.why;
    EXPECT_EQ(materialAdjust(m, White), c.black) << c.fen << " mirrored: " << c.why;
    expectMaterialTerm(b, c.white - c.black);
  }
}

TEST(PawnlessAdjust, PairsAndTheirReverse) {
  const MaterialCase cases[] = {
      {"r3k2r/8/8/8/8/8/8/3QK3 w - -", 32, 0, "queen against two rooks"},
      {"4kb2/8/8/8/8/8/8/3RK3 w - -", -224, 0, "rook against bishop"},
      {"4kb2/8/8/8/8/8/8/2B1KB2 w - -", -372, 0, "two bishops against one: the material difference less 44"},
      {"4kn2/8/8/8/8/8/8/2N1KN2 w - -", -416, 0, "two knights against one: cancels the material"},
      {"4k3/8/8/8/8/8/8/3QK3 w - -", 0, 0, "against a bare king"},
  };
  for (const MaterialCase& c : cases) {
    const Board b = boardFrom(c.fen);
    EXPECT_EQ(pawnlessAdjust(b, White), c.white) << c.fen << ": " << c.why;
    EXPECT_EQ(pawnlessAdjust(b, Black), c.black) << c.fen << ": " << c.why;
    expectMaterialTerm(b, c.white - c.black);
  }
}

TEST(Evaluator, InitialisationIsIdempotent) {
  const Board b = boardFrom(MixedFens[2]);
  Evaluator e;
  const Score before = e.evaluate(b);
  initEvalTables();
  initEvalTables();
  e.clearCaches();
  EXPECT_EQ(e.evaluate(b), before);
  EXPECT_EQ(cannotWinRule(), &strongerSideCannotWin);
}

}  // namespace
}  // namespace ostrel
