// Castling with the king and rooks on any files: FEN fields, legality, make
// and undo.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/boards.h"
#include "core/board.h"

namespace ostrel {
namespace {

using test::fromFen;

std::string castlingField(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side, field;
  in >> placement >> side >> field;
  return field;
}

TEST(Chess960Fen, CastlingFieldsReadAndWritten) {
  // clang-format off
  struct Case {
    const char* fen;
    CastleStatus white, black;
    const char* xfen;      // the castling field written back
    const char* shredder;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w HAha -", CanCastleBoth, CanCastleBoth, "KQkq", "HAha"},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf -", CanCastleBoth, CanCastleBoth, "KQkq", "HFhf"},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq -", CanCastleBoth, CanCastleBoth, "KQkq", "HFhf"},
      // Two rooks on one wing: K/Q name the outer one, a letter the inner.
      {"4k3/8/8/8/8/8/8/RR2K1RR w GB -", CanCastleBoth, CannotCastle, "GB", "GB"},
      {"4k3/8/8/8/8/8/8/RR2K1RR w KQ -", CanCastleBoth, CannotCastle, "KQ", "HA"},
      {"1r1kr1r1/8/8/8/8/8/8/3K3R w Ke -", CanCastleKingside, CanCastleKingside, "Ke", "He"},
      {"1r1kr1r1/8/8/8/8/8/8/3K3R w Kkq -", CanCastleKingside, CanCastleBoth, "Kkq", "Hgb"},
      // K/Q without a rook on that side is dropped, as it could never be used.
      {"4k3/8/8/8/8/8/8/R3K3 w KQkq -", CanCastleQueenside, CannotCastle, "Q", "A"},
      {"4k3/8/8/8/8/8/4K3/7R w K -", CannotCastle, CannotCastle, "-", "-"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Board b = fromFen(c.fen);
    EXPECT_EQ(b.castleStatus[White], c.white) << c.fen;
    EXPECT_EQ(b.castleStatus[Black], c.black) << c.fen;
    const std::string xfen = b.fen(), shredder = b.fen(CastlingField::Shredder);
    EXPECT_EQ(castlingField(xfen), c.xfen) << c.fen;
    EXPECT_EQ(castlingField(shredder), c.shredder) << c.fen;
    // Both forms read back as the same position.
    for (const std::string& text : {xfen, shredder}) {
      const Board again = fromFen(text);
      EXPECT_EQ(again.hashCode, b.hashCode) << text;
      EXPECT_EQ(again.fen(CastlingField::Shredder), shredder) << text;
    }
  }
  // Standard rights hash as they always have, whichever way they are written.
  EXPECT_EQ(fromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha -").hashCode, Board().hashCode);
}

TEST(Chess960Fen, FieldNamingNoRookIsRefused) {
  const char* const refused[] = {
      "4k3/8/8/8/8/8/8/4K3 w H -",     // no rook on h1
      "4k3/8/8/8/8/8/8/4K2R w E -",    // the king's own file
      "4k3/8/8/8/8/8/4K3/7R w H -",    // king off its back rank
      "4k2r/8/8/8/8/8/8/4K3 w H -",    // the rook on h8 is Black's
      "4k3/8/8/8/8/8/8/4K2r w H -",    // a Black rook on White's rank
      "4k3/8/8/8/8/8/8/4K1RR w KG -",  // two rooks for one wing
      "1r1kr1r1/8/8/8/8/8/8/3K4 b ge -",
      "4k3/8/8/8/8/8/8/4K2R w I -",  // not a file
  };
  for (const char* fen : refused) {
    Board b;
    EXPECT_FALSE(b.setFromFen(fen)) << fen;
    EXPECT_EQ(b.hashCode, Board().hashCode) << "the previous position stays: " << fen;
  }
}

// The position after castling, and the same move taken back.
TEST(Chess960Castling, MakeAndUndo) {
  // clang-format off
  struct Case {
    const char* fen;
    CastleWing wing;
    const char* after;  // placement after castling
  } cases[] = {
      {"4k3/8/8/8/8/8/8/6KR w K -", Kingside, "4k3/8/8/8/8/8/8/5RK1"},       // the king stays
      {"4k3/8/8/8/8/8/8/1K4R1 w K -", Kingside, "4k3/8/8/8/8/8/8/5RK1"},     // onto the rook's square
      {"4k3/8/8/8/8/8/8/2RK4 w Q -", Queenside, "4k3/8/8/8/8/8/8/2KR4"},     // king and rook swap
      {"4k3/8/8/8/8/8/8/RK5R w HA -", Queenside, "4k3/8/8/8/8/8/8/2KR3R"},   // one step
      {"4k3/8/8/8/8/8/8/R1K4R w HA -", Queenside, "4k3/8/8/8/8/8/8/2KR3R"},
      {"4k3/8/8/8/8/8/8/R4KR1 w GA -", Queenside, "4k3/8/8/8/8/8/8/2KR2R1"},
      {"4k3/8/8/8/8/8/8/4KR2 w F -", Kingside, "4k3/8/8/8/8/8/8/5RK1"},      // the rook stays
      {"rk6/8/8/8/8/8/8/4K3 b q -", Queenside, "2kr4/8/8/8/8/8/8/4K3"},
      {"5kr1/8/8/8/8/8/8/4K3 b k -", Kingside, "5rk1/8/8/8/8/8/8/4K3"},
      {"1r4kr/8/8/8/8/8/8/4K3 b kq -", Queenside, "2kr3r/8/8/8/8/8/8/4K3"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", Kingside, "r3k2r/8/8/8/8/8/8/R4RK1"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Board b = fromFen(c.fen);
    const Color us = b.sideToMove;
    const Move m = b.castlingMove(us, c.wing);
    ASSERT_TRUE(b.validMove(m)) << c.fen;
    ASSERT_TRUE(b.fitsBoard(m)) << c.fen;
    const Board before(b);
    const BoardState saved = b.state();
    b.doMove(m);
    const std::string fen = b.fen();
    EXPECT_EQ(fen.substr(0, fen.find(' ')), c.after) << c.fen;
    EXPECT_EQ(b.castleStatus[us], c.wing == Kingside ? CastledKingside : CastledQueenside) << c.fen;
    EXPECT_EQ(b.fiftyMoveCount, 0);
    EXPECT_TRUE(b.consistent()) << c.fen;
    EXPECT_EQ(b.hashCode, fromFen(fen).hashCode) << c.fen;
    b.undoMove(m, saved);
    EXPECT_EQ(b.fen(CastlingField::Shredder), before.fen(CastlingField::Shredder)) << c.fen;
    EXPECT_EQ(b.hashCode, before.hashCode) << c.fen;
    EXPECT_TRUE(b.consistent()) << c.fen;
  }
}

TEST(Chess960Castling, Legality) {
  // clang-format off
  struct Case {
    const char* fen;
    CastleWing wing;
    bool legal;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/1K4R1 w K -", Kingside, true},
      {"4r1k1/8/8/8/8/8/8/1K4R1 w K -", Kingside, false},   // crosses the attacked e1
      {"6k1/8/8/8/8/8/8/1K4R1 w K -", Kingside, true},
      {"5k2/6r1/8/8/8/8/8/1K4R1 w K -", Kingside, false},   // lands on the attacked g1
      {"4k3/8/8/8/8/8/8/1K3NR1 w K -", Kingside, false},    // a knight on the king's way
      {"4k3/8/8/8/8/8/8/5NKR w K -", Kingside, false},      // a knight on the rook's way only
      {"4k3/8/8/8/8/8/7r/6KR w K -", Kingside, true},       // only the rook's square attacked
      {"4k3/8/8/8/8/8/6r1/6KR w K -", Kingside, false},     // in check
      {"Qrk5/8/8/8/8/8/8/4K3 b q -", Queenside, false},     // the rook leaving opens a8-c8
      {"Qrk5/8/8/8/8/8/8/4K3 b b -", Queenside, false},
      {"4k3/8/8/8/8/8/8/qRK5 w Q -", Queenside, false},     // the same for White
      {"3r3k/8/8/8/8/8/8/1RK5 w Q -", Queenside, true},     // only the rook lands on an attacked square
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", Queenside, true},
      {"1r2k3/8/8/8/8/8/8/R3K2R w KQ -", Queenside, true},  // b1 attacked: only the rook crosses it
      {"4k3/8/8/8/8/8/8/R3K2R w Q -", Kingside, false},     // no right
  };
  // clang-format on
  for (const Case& c : cases) {
    Board b = fromFen(c.fen);
    const Move m = b.castlingMove(b.sideToMove, c.wing);
    EXPECT_EQ(b.validMove(m) != 0, c.legal) << c.fen;
  }
}

TEST(Chess960Castling, RookMovesAndCapturesDropTheRight) {
  struct Case {
    const char* fen;
    const char* move;
    const char* rights;  // Shredder field after the move
  } cases[] = {
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb -", "g1g2", "Bgb"},
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb -", "b1b8", "Gg"},
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb -", "e1e2", "gb"},
      // A rook that is not the castling rook leaves the rights alone.
      {"4k3/8/8/8/8/8/8/4KRR1 w F -", "g1g2", "F"},
  };
  for (const Case& c : cases) {
    Board b = fromFen(c.fen);
    const Move m = b.createMove(parseSquare(c.move), parseSquare(c.move + 2));
    ASSERT_TRUE(b.validMove(m)) << c.fen << " " << c.move;
    b.doMove(m);
    const std::string fen = b.fen(CastlingField::Shredder);
    EXPECT_NE(fen.find(std::string(" ") + c.rights + " "), std::string::npos)
        << c.fen << " " << c.move << ": " << fen;
    EXPECT_EQ(b.hashCode, fromFen(fen).hashCode) << c.fen << " " << c.move;
  }
}

}  // namespace
}  // namespace ostrel
