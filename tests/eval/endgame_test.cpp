#include "eval/endgame.h"

#include <gtest/gtest.h>

#include "eval_fixtures.h"

namespace ostrel {
namespace {

using evaltest::boardFrom;
using evaltest::mirroredFen;

struct MatingCase {
  const char* fen;
  int end;  // added to the strong side's endgame component
  const char* why;
};

TEST(SpecialEndgame, MatingTermsAgainstABareKing) {
  const MatingCase cases[] = {
      {"8/8/8/4k3/8/8/8/K2R4 w - -", -3, "K+R: kings 4 apart 0, king on e5 -10, rook on d1 cuts the file +7"},
      {"8/8/8/8/4K3/R7/4k3/8 b - -", 26, "K+R: kings 2 apart +20, e2 0, rook on the third rank cuts +6"},
      {"8/8/8/8/4B3/5K2/8/N6k b - -", 71, "K+B+N: light bishop, king in the light corner +51, kings 2 apart +20"},
      {"8/8/8/8/4B3/2K5/8/k6N b - -", -31, "K+B+N: light bishop, king in the dark corner -51"},
      {"8/8/8/8/3B4/2K5/8/k6N b - -", 71, "K+B+N: dark bishop reads the mirrored square, a1 is its corner"},
      {"k7/2K5/8/8/8/8/7Q/8 b - -", 52, "K+Q: corner with kings 2 apart +12, edge +20, proximity +20"},
      {"8/8/2K5/k7/8/8/8/7Q b - -", 52, "K+Q: a-file king, b5 guarded by the king +12"},
      {"4k3/8/2K5/8/8/8/8/7Q b - -", 40, "K+Q: e7 not guarded, no bonus"},
  };
  for (const MatingCase& c : cases) {
    const Board b = boardFrom(c.fen);
    SideScore strong, weak;
    EXPECT_TRUE(specialEndgame(b, White, strong)) << c.why;
    EXPECT_EQ(strong.end, c.end) << c.why;
    EXPECT_EQ(strong.mid, 0) << c.why;
    EXPECT_FALSE(specialEndgame(b, Black, weak)) << c.why;
    EXPECT_EQ(weak.end, 0) << c.why;
  }
}

TEST(SpecialEndgame, NotForPawnsOrADefendedKing) {
  for (const char* fen :
       {"8/8/8/4k3/8/8/4P3/K2R4 w - -", "8/4p3/8/4k3/8/8/8/K2R4 w - -", "8/8/8/4k3/8/8/8/K1NR4 w - -"}) {
    SideScore s;
    EXPECT_FALSE(specialEndgame(boardFrom(fen), White, s)) << fen;
    EXPECT_EQ(s.end, 0) << fen;
  }
}

TEST(SpecialEndgame, KingProximity) {
  EXPECT_EQ(kingProximity(boardFrom("7k/8/8/8/8/8/8/K7 w - -")), -30);
  EXPECT_EQ(kingProximity(boardFrom("8/8/8/3k4/8/3K4/8/8 w - -")), 20);
}

struct DrawRuleCase {
  const char* fen;  // the stronger side is White
  bool wrongBishop;
  bool cannotWin;
};

TEST(EndgameRules, WrongBishopAndMaterialThatCannotWin) {
  const DrawRuleCase cases[] = {
      {"7k/8/7P/8/8/8/8/K4B2 w - -", true, true},     // light bishop, h8 is dark
      {"7k/8/7P/7P/8/8/8/K4B2 w - -", true, true},    // doubled rook pawns change nothing
      {"7k/8/7P/8/8/8/8/K3B3 w - -", false, false},   // the bishop covers h8
      {"8/8/6k1/7P/8/8/8/K4B2 w - -", true, true},    // king on g6 is ahead of pawn and king
      {"8/8/8/7P/6k1/8/8/K4B2 w - -", false, false},  // king on g4 is behind the pawn
      {"7k/8/P6P/8/8/8/8/K4B2 w - -", false, false},  // pawns on two files
      {"k7/8/8/8/8/8/P7/K7 w - -", true, true},       // rook pawn drawn by the bitbase
      {"7k/P7/1K6/8/8/8/8/8 w - -", false, false},    // rook pawn that promotes
      {"4k3/8/8/8/8/8/4P3/4K3 w - -", false, false},  // not a rook pawn
      {"4k3/8/8/8/8/8/8/2N1KN2 w - -", false, true},  // two knights cannot mate
      {"4k3/4p3/8/8/8/8/8/2N1KN2 w - -", false, false},
      {"4k3/8/8/8/8/8/8/2N1KB2 w - -", false, false},  // bishop and knight can
  };
  for (const DrawRuleCase& c : cases) {
    const Board white = boardFrom(c.fen), black = boardFrom(mirroredFen(c.fen));
    EXPECT_EQ(wrongBishop(white, White), c.wrongBishop) << c.fen;
    EXPECT_EQ(wrongBishop(black, Black), c.wrongBishop) << mirroredFen(c.fen);
    EXPECT_EQ(strongerSideCannotWin(white, White), c.cannotWin) << c.fen;
    EXPECT_EQ(strongerSideCannotWin(black, Black), c.cannotWin) << mirroredFen(c.fen);
    EXPECT_FALSE(strongerSideCannotWin(white, Black)) << c.fen;
    // The board's draw test sees the rule once the tables are initialised.
    EXPECT_EQ(white.searchDraw() != 0, c.cannotWin) << c.fen;
    EXPECT_EQ(black.searchDraw() != 0, c.cannotWin) << mirroredFen(c.fen);
  }
}

// Text input can leave a side with no men at all; the missing king square
// must not be read as a bare king (the corner placements index past the ends
// of the bitbase and the rank tables).
TEST(EndgameRules, SideWithoutAKingIsNotABareKing) {
  for (const char* fen : {"7K/7P/8/8/8/8/8/8 w - -", "7K/7P/8/8/8/8/8/8 b - -", "7K/7P/8/8/8/8/8/5B2 w - -",
                          "K7/8/8/8/8/8/8/3R4 w - -"}) {
    for (const std::string& f : {std::string(fen), mirroredFen(fen)}) {
      const Board b = boardFrom(f);
      const Color strong = b.kingSquare[White] != InvalidSquare ? White : Black;
      EXPECT_EQ(bitbaseScore(b), INVALID_SCORE) << f;
      EXPECT_FALSE(strongerSideCannotWin(b, strong)) << f;
      EXPECT_FALSE(wrongBishop(b, strong)) << f;
      SideScore s;
      EXPECT_FALSE(specialEndgame(b, strong, s)) << f;
      EXPECT_EQ(b.searchDraw(), 0) << f;
    }
  }
}

TEST(EndgameRules, WrongBishopNeedsPawns) {
  EXPECT_FALSE(wrongBishop(boardFrom("7k/8/8/8/8/8/8/K4B2 w - -"), White));
}

}  // namespace
}  // namespace ostrel
