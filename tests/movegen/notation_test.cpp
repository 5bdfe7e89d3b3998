/*
 * Checks that moves turned into text and back come out as the same move, in SAN, UCI and plain
 * coordinates, for standard chess and Chess960. Random games supply bulk coverage by sending each
 * legal move through the writer and the parser, while tables pin down single spellings and
 * refusals. The helpers feed both: one lists legal moves without using the parser, the other reads
 * a table's UCI text into a move, so tables that use it rely on the UCI parser working. The rest
 * covers debug text, the check of a bare pair of squares, and the rendering of whole lines of
 * play.
 */
#include "movegen/notation.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/boards.h"
#include "core/board.h"
#include "movegen/movegen.h"

namespace ostrel {
namespace {

// Takes the generator's full list, which may hold moves that leave the king attacked, and keeps
// those that pass a trial on a copy of the board. The order is that of the generator, so a seeded
// random pick from the result is repeatable.
std::vector<Move> legal(Board& b) {
  Move list[MoveGenerator::MaxMoves];
  MoveGenerator gen(b);
  const int n = gen.generateAll(list);
  std::vector<Move> out;
  // Read before the trial moves, because the mover's king is the one to test afterwards.
  const Color c = b.sideToMove;
  for (int i = 0; i < n; ++i) {
    Board copy(b);
    copy.doMove(list[i]);
    // After doMove the side to move is the opponent, so this asks whether the opponent attacks the
    // king of the side that just moved. Castling out of check is not caught here; the generator
    // must not offer it.
    if (!copy.anyAttacks(copy.kingSquare[c], copy.sideToMove)) out.push_back(list[i]);
  }
  return out;
}

using test::fromFen;

// Reads for the side to move and gives NullMove when the text does not parse or the move is
// illegal, so a mistyped table row shows up as a null move.
Move uci(const Board& b, const char* text) { return parseMove(b, b.sideToMove, UciFormat, text); }

// Random games from each start; every legal move on the way must read back
// from its SAN, UCI and Winboard text. Returns the castling moves seen.
int roundTripRandomGames(const std::vector<const char*>& starts, bool chess960, int& checked) {
  // The fixed seed makes a failure repeatable. One random stream runs through all starts, so
  // adding or reordering a start also changes the games played after it.
  std::mt19937_64 rng(2024);
  int castlings = 0;
  for (const char* fen : starts) {
    for (int game = 0; game < 12; ++game) {
      Board b = fromFen(fen);
      for (int ply = 0; ply < 80; ++ply) {
        const std::vector<Move> moves = legal(b);
        // No legal move means mate or stalemate. Leaving here also keeps the modulo below from
        // dividing by zero.
        if (moves.empty()) break;
        // Two different moves of one position must never share a text; a failed insert reveals
        // such a clash even if each text would still parse.
        std::set<std::string> sans, ucis;
        for (Move m : moves) {
          const std::string san = moveText(b, m, SanFormat);
          EXPECT_TRUE(sans.insert(san).second) << "ambiguous " << san << " in " << b.fen();
          // Both sides are reduced by rootKey before comparing, so the test asks for equal keys
          // and not for identical move values.
          EXPECT_EQ(rootKey(parseMove(b, b.sideToMove, SanFormat, san)), rootKey(m)) << san << " in " << b.fen();
          EXPECT_EQ(rootKey(parseMoveAnyNotation(b, san)), rootKey(m)) << san;
          // The writer and the parser must get the same chess960 flag: with it castling is written
          // as king takes rook, without it as the king's own step.
          const std::string u = moveText(b, m, UciFormat, chess960);
          EXPECT_TRUE(ucis.insert(u).second) << "ambiguous " << u << " in " << b.fen();
          EXPECT_EQ(rootKey(parseMove(b, b.sideToMove, UciFormat, u, chess960)), rootKey(m))
              << u << " in " << b.fen();
          EXPECT_EQ(rootKey(parseMoveAnyNotation(b, u, chess960)), rootKey(m)) << u;
          // Written without the flag but parsed with it. That works because this format spells
          // castling O-O or O-O-O in either mode.
          const std::string coord = moveText(b, m, CoordinateFormat);
          EXPECT_EQ(rootKey(parseMove(b, b.sideToMove, CoordinateFormat, coord, chess960)), rootKey(m)) << coord;
          // The squares alone cannot tell a Chess960 king's castling step from a plain move.
          if (!chess960) {
            EXPECT_EQ(checkMoveFromSquares(b, moveFrom(m), moveTo(m)), 1) << u << " in " << b.fen();
          }
          // Counts castlings among the legal moves of each position, played or not, so one
          // position can add two and a right kept for many plies is counted again each time.
          castlings += isCastling(m);
          ++checked;
          // Stops at the first broken move, since one fault would otherwise be reported thousands
          // of times. The totals are then short, so the caller's minimum counts may fail as well.
          if (::testing::Test::HasFailure()) return castlings;
        }
        b.doMove(moves[rng() % moves.size()]);
      }
    }
  }
  return castlings;
}

// The starts are chosen for dense special cases. In the last one c7 can promote by pushing or by
// taking on b8, e5 can take en passant on d6, both castlings are open, and the knights on b2 and
// f2 both reach d3, so SAN must name the file.
TEST(Notation, EveryLegalMoveRoundTripsInAllFormats) {
  const std::vector<const char*> starts = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "1n2k3/2P5/8/3pP3/8/8/1N3N2/R3K2R w KQ d6",
  };
  // Must start at zero, as the helper only adds to it.
  int checked = 0;
  roundTripRandomGames(starts, false, checked);
  // Guards against an empty success: with no legal moves listed, the loops would pass without
  // comparing anything.
  EXPECT_GT(checked, 10000);
}

// Kings and rooks start away from their usual squares. In the last position White's queenside
// castling makes the king on d1 and the rook on c1 change places.
TEST(Notation, Chess960MovesRoundTripInAllFormats) {
  const std::vector<const char*> starts = {
      "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf -",
      "rk4r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAga -",
      "r4kr1/8/8/8/8/8/8/R4KR1 w GAga -",
      "1r2k1r1/p6p/8/8/8/8/P6P/1R2K1R1 w GBgb -",
      "rkr5/8/8/8/8/8/8/2RKR3 w ECca -",
  };
  int checked = 0;
  // A minimum number of castlings is demanded because they are what the flag changes; ordinary
  // moves alone would not exercise it.
  EXPECT_GT(roundTripRandomGames(starts, true, checked), 50);
  EXPECT_GT(checked, 5000);
}

// Shows why king takes rook is needed. With the king on b1, the standard text b1c1 is also a plain
// king step, and with the king already on g1 the standard text becomes g1g1. Those texts are
// therefore only checked as output in the loop and not read back.
TEST(Notation, Chess960CastlingText) {
  struct Case {
    const char* fen;
    CastleWing wing;
    const char* uci;     // king takes rook
    const char* kingTo;  // the standard form: the king's move
    const char* san;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/RK5R w HA -", Queenside, "b1a1", "b1c1", "O-O-O"},
      {"4k3/8/8/8/8/8/8/RK5R w HA -", Kingside, "b1h1", "b1g1", "O-O"},
      {"4k3/8/8/8/8/8/8/6KR w H -", Kingside, "g1h1", "g1g1", "O-O"},
      {"1r4kr/8/8/8/8/8/8/4K3 b hb -", Queenside, "g8b8", "g8c8", "O-O-O"},
      {"r3k2r/8/8/8/8/8/8/4K3 b kq -", Kingside, "e8h8", "e8g8", "O-O"},
  };
  for (const Case& c : cases) {
    const Board b = fromFen(c.fen);
    const Color us = b.sideToMove;
    // Built straight from the board and not from text, so the parser is measured against an
    // independent value. The comparisons below are on the whole move, stricter than the rootKey
    // ones elsewhere.
    const Move m = b.castlingMove(us, c.wing);
    EXPECT_EQ(moveText(b, m, UciFormat, true), c.uci) << c.fen;
    EXPECT_EQ(moveText(b, m, UciFormat), c.kingTo) << c.fen;
    EXPECT_EQ(moveText(b, m, SanFormat, true), c.san) << c.fen;
    EXPECT_EQ(moveText(b, m, CoordinateFormat, true), c.san) << c.fen;
    EXPECT_EQ(parseMove(b, us, UciFormat, c.uci, true), m) << c.fen;
    EXPECT_EQ(parseMove(b, us, CoordinateFormat, c.uci, true), m) << c.fen;
    EXPECT_EQ(parseMove(b, us, CoordinateFormat, c.san), m) << c.fen;
    EXPECT_EQ(parseMove(b, us, SanFormat, c.san), m) << c.fen;
    // Without the flag king takes rook is no move at all.
    EXPECT_EQ(parseMove(b, us, UciFormat, c.uci), NullMove) << c.fen;
  }
  // b1c1 stays a king move under the flag: castling is b1a1.
  const Board b = fromFen("4k3/8/8/8/8/8/8/RK5R w HA -");
  EXPECT_EQ(kindOf(parseMove(b, White, UciFormat, "b1c1", true)), Normal);
  // Standard castling under the flag: king takes rook, and the king's move still reads.
  const Board standard = fromFen("4k3/8/8/8/8/8/8/R3K2R w KQ -");
  EXPECT_EQ(parseMove(standard, White, UciFormat, "e1h1", true), WhiteKingsideCastle);
  EXPECT_EQ(parseMove(standard, White, UciFormat, "e1g1", true), WhiteKingsideCastle);
  EXPECT_EQ(parseMove(standard, White, UciFormat, "e1a1", true), WhiteQueensideCastle);
  // A right already lost leaves the rook an own man the king cannot take.
  const Board lost = fromFen("4k3/8/8/8/8/8/8/R3K2R w Q -");
  EXPECT_EQ(parseMove(lost, White, UciFormat, "e1h1", true), NullMove);
  EXPECT_EQ(parseMove(lost, White, SanFormat, "O-O"), NullMove);
}

// Each row is used both ways: the UCI text gives the move, whose SAN must match and must read
// back. The first rows climb through the ways to tell pieces apart: knights on b1 and f3 differ by
// file (Nbd2), rooks on a1 and a5 only by rank (R1a3). The queen on h4 shares its rank with e4 and
// its file with h1, so it needs the full square (Qh4e1).
TEST(Notation, SanCases) {
  struct Case {
    const char* fen;
    const char* uciMove;
    const char* san;
  } cases[] = {
      {"4k3/8/8/8/8/5N2/8/1N2K3 w - -", "b1d2", "Nbd2"},
      {"4k3/8/8/R7/8/8/8/R3K3 w - -", "a1a3", "R1a3"},
      {"1k6/8/8/8/4Q2Q/8/8/K6Q w - -", "h4e1", "Qh4e1"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", "exd6"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", "b7b8q", "b8=Q+"},
      {"2r1k3/1P6/8/8/8/8/8/4K3 w - -", "b7c8n", "bxc8=N"},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", "e1g1", "O-O"},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", "e1c1", "O-O-O"},
      {"5k2/8/8/8/8/8/8/4K2R w K -", "e1g1", "O-O+"},
      {"6k1/5ppp/8/8/8/8/8/R3K3 w - -", "a1a8", "Ra8#"},
      {"6k1/5ppp/8/8/8/8/8/R3K3 w - -", "a1a7", "Ra7"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "g1f3", "Nf3"},
      {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", "e4d5", "exd5"},
      // A pinned knight still counts as a candidate.
      {"3rk3/8/8/8/8/8/3N1N2/3K4 w - -", "f2e4", "Nfe4"},
      {"4k3/8/8/8/8/2N1N3/8/2K1R2r w - -", "e3d1", "Ned1+"},  // discovered check,
  };
  for (const Case& c : cases) {
    const Board b = fromFen(c.fen);
    const Move m = uci(b, c.uciMove);
    // An assertion and not an expectation: a null move would make the following comparisons
    // meaningless. It ends the whole test, so later rows do not run.
    ASSERT_FALSE(isNullMove(m)) << c.fen << " " << c.uciMove;
    EXPECT_EQ(moveText(b, m, SanFormat), c.san) << c.fen;
    EXPECT_EQ(rootKey(parseMove(b, b.sideToMove, SanFormat, c.san)), rootKey(m)) << c.san;
  }
}

// Fixes how lenient each format is. SAN takes "ed6" for exd6, "e2-e4", and trailing marks such as
// "!?", but wants a promotion piece: "b8" alone is refused. UCI and coordinate text read "b7b8" as
// a queen promotion. UCI insists on a lower-case piece letter, while coordinate text also takes
// "b7b8N" and a trailing blank.
TEST(Notation, ParseCases) {
  struct Case {
    const char* fen;
    int format;
    const char* text;
    const char* expectedUci;  // "NULL" when the text must not parse
  } cases[] = {
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", SanFormat, "exd6", "e5d6"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", SanFormat, "ed6", "e5d6"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - -", SanFormat, "exd6", "NULL"},  // no en passant right
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", SanFormat, "b8=Q+", "b7b8q"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", SanFormat, "b8N", "b7b8n"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", SanFormat, "b8", "NULL"},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", SanFormat, "0-0", "e1g1"},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", SanFormat, "O-O+", "e1g1"},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", SanFormat, "O-O-O", "e1c1"},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", SanFormat, "o-o", "NULL"},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", SanFormat, "O-O-O!", "NULL"},
      {"4k3/8/8/8/8/8/8/R3K2R w Q -", SanFormat, "O-O", "NULL"},  // no right: not playable
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", CoordinateFormat, "O-O", "e1g1"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SanFormat, "  e4", "e2e4"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SanFormat, "e2-e4", "e2e4"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SanFormat, "Ng1f3", "g1f3"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SanFormat, "Nf3!?", "g1f3"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SanFormat, "Nd2", "NULL"},  // own piece there
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SanFormat, "e5", "NULL"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SanFormat, "Xe4", "NULL"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SanFormat, "4e", "NULL"},
      // A push never captures, not even when a neighbouring pawn could.
      {"4k3/8/8/4p3/3P4/8/8/4K3 w - -", SanFormat, "e5", "NULL"},
      {"4k3/8/8/4p3/3P4/8/8/4K3 w - -", SanFormat, "dxe5", "d4e5"},
      {"4k3/8/8/3p4/4P3/8/8/4K3 b - -", SanFormat, "e4", "NULL"},
      {"4k3/8/8/8/8/8/8/N1N1K3 w - -", SanFormat, "Nb3", "NULL"},  // ambiguous
      {"4k3/8/8/8/8/8/8/N1N1K3 w - -", SanFormat, "Nab3", "a1b3"},
      {"4k3/8/8/8/8/8/8/4K2R w - -", SanFormat, "N1e2", "NULL"},
      {"4k3/8/8/8/8/8/4N3/4K3 w - -", SanFormat, "N2c3", "e2c3"},
      {"4k3/8/8/8/4r3/8/4N3/4K3 w - -", SanFormat, "Nc3", "NULL"},   // pinned
      {"3rk3/8/8/8/8/8/3N1N2/3K4 w - -", SanFormat, "Ne4", "f2e4"},  // the pinned knight drops out
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", UciFormat, "e2e4", "e2e4"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", UciFormat, "e2e", "NULL"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", UciFormat, "E2E4", "NULL"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", UciFormat, "i2i4", "NULL"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", UciFormat, "e3e4", "NULL"},  // empty origin
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", UciFormat, "e1g1", "NULL"},  // blocked castle
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", UciFormat, "e2e5", "NULL"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", UciFormat, "b7b8r", "b7b8r"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", UciFormat, "b7b8", "b7b8q"},  // no letter: a queen
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", UciFormat, "b7b8x", "NULL"},  // no piece of the game
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", UciFormat, "b7b8k", "NULL"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", UciFormat, "b7b8p", "NULL"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", UciFormat, "b7b8Q", "NULL"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", UciFormat, "b7b8qq", "NULL"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", CoordinateFormat, "b7b8K", "NULL"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", CoordinateFormat, "b7b8=Q", "NULL"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", CoordinateFormat, "b7b8q ", "b7b8q"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", CoordinateFormat, "e1e2q", "NULL"},  // a letter without a promotion
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", UciFormat, "e1e2q", "NULL"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", CoordinateFormat, "e1e2x", "NULL"},
      // The own king is never left attacked, in any form.
      {"4k3/4r3/8/8/8/8/4B3/4K3 w - -", UciFormat, "e2d3", "NULL"},  // pinned
      {"4k3/4r3/8/8/8/8/4B3/4K3 w - -", CoordinateFormat, "e2d3", "NULL"},
      {"4k3/4r3/8/8/8/8/4B3/4K3 w - -", SanFormat, "Bd3", "NULL"},
      {"4k3/4r3/8/8/8/8/4B3/4K3 w - -", SanFormat, "Be2d3", "NULL"},
      {"4k3/4r3/8/8/8/8/4B3/4K3 w - -", UciFormat, "e1f1", "e1f1"},
      {"4k3/3r4/8/8/8/8/8/4K3 w - -", UciFormat, "e1d2", "NULL"},  // into check
      {"4k3/3r4/8/8/8/8/8/4K3 w - -", SanFormat, "Kd1", "NULL"},
      {"4k3/8/8/8/8/8/8/r3K2R w K -", UciFormat, "e1g1", "NULL"},  // castling out of check
      {"4k3/8/8/8/8/8/8/r3K2R w K -", SanFormat, "O-O", "NULL"},
      {"4k3/4r3/8/8/8/8/4P3/4K3 w - -", SanFormat, "exd3", "NULL"},  // no capture there at all
      {"4k3/8/8/K2pP2r/8/8/8/8 w - d6", UciFormat, "e5d6", "NULL"},  // en passant uncovers the rook
      {"4k3/8/8/K2pP2r/8/8/8/8 w - d6", SanFormat, "exd6", "NULL"},
      {"4k3/8/8/K2pP2r/8/8/8/8 w - d6", UciFormat, "e5e6", "e5e6"},
      {"4k3/8/8/b7/8/8/3P4/4K3 w - -", SanFormat, "d3", "NULL"},  // pinned pawn
      {"4k3/8/8/b7/8/8/3P4/4K3 w - -", CoordinateFormat, "d2d4", "NULL"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", CoordinateFormat, "b7b8N", "b7b8n"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", CoordinateFormat, "b7b8", "b7b8q"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SanFormat, "", "NULL"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SanFormat, "\xc3\xa9", "NULL"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SanFormat, "N", "NULL"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SanFormat, "Ng1", "NULL"},
  };
  // Legality is part of parsing. A pinned piece is no candidate, so "Ne4" is clear when the d2
  // knight is pinned, although the writer still says Nfe4. In the row with king a5 and rook h5,
  // taking en passant removes both pawns from the fifth rank at once and opens it, while e5e6
  // leaves d5 as a blocker and is fine.
  for (const Case& c : cases) {
    const Board b = fromFen(c.fen);
    const Move m = parseMove(b, b.sideToMove, c.format, c.text);
    // Writing the result back as UCI lets one string comparison cover both outcomes, because
    // NullMove is written as "NULL".
    EXPECT_EQ(moveText(b, m, UciFormat), c.expectedUci) << c.fen << " [" << c.text << "]";
  }
}

// Text such as g1f3 and b1c3 begins with a file letter, as a SAN pawn move does, yet must come out
// as a knight move. The second reading must not let in what the first refuses as illegal, hence
// the pinned bishop tried in both spellings.
TEST(Notation, AnyNotationFallsBackToCoordinates) {
  const Board b;
  EXPECT_EQ(moveText(b, parseMoveAnyNotation(b, "Nf3"), UciFormat), "g1f3");
  EXPECT_EQ(moveText(b, parseMoveAnyNotation(b, "g1f3"), UciFormat), "g1f3");
  EXPECT_EQ(moveText(b, parseMoveAnyNotation(b, "b1c3"), UciFormat), "b1c3");
  EXPECT_EQ(parseMoveAnyNotation(b, "g1f4"), NullMove);
  EXPECT_EQ(parseMoveAnyNotation(b, "zz"), NullMove);
  const Board pinned = fromFen("4k3/4r3/8/8/8/8/4B3/4K3 w - -");
  EXPECT_EQ(parseMoveAnyNotation(pinned, "Bd3"), NullMove);
  EXPECT_EQ(parseMoveAnyNotation(pinned, "e2d3"), NullMove);
  // Only the side to move has moves.
  EXPECT_EQ(parseMove(b, Black, UciFormat, "e2e4"), NullMove);
  EXPECT_EQ(parseMove(b, Black, SanFormat, "e4"), NullMove);
}

// The null text depends on the format, and the parse table above relies on the UCI one.
// moveDebugText gets no board, so the capture sign and the promotion piece have to come from the
// move value itself.
TEST(Notation, NullAndDebugText) {
  const Board b;
  EXPECT_EQ(moveText(b, NullMove, SanFormat), "(null)");
  EXPECT_EQ(moveText(b, NullMove, UciFormat), "NULL");
  EXPECT_EQ(moveDebugText(NullMove), "(null)");
  EXPECT_EQ(moveDebugText(uci(b, "e2e4")), "e2-e4");
  const Board capture = fromFen("rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -");
  EXPECT_EQ(moveDebugText(uci(capture, "e4d5")), "e4xd5");
  const Board promo = fromFen("4k3/1P6/8/8/8/8/8/4K3 w - -");
  EXPECT_EQ(moveDebugText(uci(promo, "b7b8q")), "b7-b8=Q");
  EXPECT_EQ(moveText(promo, uci(promo, "b7b8n"), CoordinateFormat), "b7b8n");
  const Board castle = fromFen("4k3/8/8/8/8/8/8/R3K2R w KQ -");
  EXPECT_EQ(moveText(castle, WhiteQueensideCastle, CoordinateFormat), "O-O-O");
  EXPECT_EQ(moveText(castle, WhiteQueensideCastle, UciFormat), "e1c1");
  // Takes only a colour and the text, so no castling right is consulted here. One trailing check
  // or mate mark is accepted, two are not.
  EXPECT_EQ(parseCastling(Black, "0-0-0#"), BlackQueensideCastle);
  EXPECT_EQ(parseCastling(Black, "O-O++"), NullMove);
}

// Squares count from a1 = 0 along the ranks, so 12 is e2 (file 4 + 8 * 1), 28 is e4 and 49 is b7;
// -1 and 64 lie just off the board. Refusals differ in what they print: e2-e5 fails silently, an
// empty origin or a bad square fails sanity, and a pinned knight leaves the king en prise. A
// promotion passes without naming a piece.
TEST(Notation, CheckMoveFromSquares) {
  struct Case {
    const char* fen;
    Square from, to;
    int result;
    const char* output;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 12, 28, 1, ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 12, 36, 0, ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 20, 28, 0, "fails sanity\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 12, 64, 0, "fails sanity\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", -1, 28, 0, "fails sanity\n"},
      {"4k3/8/8/8/4r3/8/4N3/4K3 w - -", 12, 18, 0, "king en prise\n"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", 49, 57, 1, ""},
  };
  for (const Case& c : cases) {
    const Board b = fromFen(c.fen);
    // The capture has to be closed before the expectations run, or their failure messages would be
    // swallowed; googletest also permits just one stdout capture at a time.
    testing::internal::CaptureStdout();
    const int result = checkMoveFromSquares(b, c.from, c.to);
    const std::string captured = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result) << c.fen << " " << c.from << "-" << c.to;
    EXPECT_EQ(captured, c.output) << c.fen << " " << c.from << "-" << c.to;
  }
}

// Lines stop at NullMove or the count given, and after the move that takes
// the text past MaxVariationText characters.
TEST(Notation, VariationText) {
  Board b;
  std::vector<Move> line;
  // Moves are played on a second board, because b has to stay at the position where the line
  // begins.
  Board walk = b;
  // Both knights go out and come back, so after four plies the men stand as before and the cycle
  // can repeat to any length.
  const char* shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  for (int i = 0; i < 60; ++i) {
    line.push_back(uci(walk, shuffle[i % 4]));
    walk.doMove(line.back());
  }
  line.push_back(NullMove);
  EXPECT_EQ(variationText(b, line.data(), 3, UciFormat), "g1f3 g8f6 f3g1");
  EXPECT_EQ(variationText(b, line.data(), 2, SanFormat), "Nf3 Nf6");
  // 50 moves fill 249 characters; the 51st passes the limit and is the last.
  const std::string all = variationText(b, line.data(), int(line.size()), UciFormat);
  // Each move takes four characters plus a separating blank, with none before the first: 51 * 5 -
  // 1 = 254.
  EXPECT_EQ(all.size(), 51u * 5 - 1);
  const Move stop[] = {line[0], NullMove, line[2]};
  EXPECT_EQ(variationText(b, stop, 3, UciFormat), "g1f3");
  // The second entry, f3g1, is a White move with Black to play, so the text ends there. The third
  // entry would be playable after the first, but the line is cut and not patched by skipping.
  const Move illegal[] = {line[0], line[2], line[1]};  // Nf3 twice
  EXPECT_EQ(variationText(b, illegal, 3, UciFormat), "g1f3");
}

}  // namespace
}  // namespace ostrel
