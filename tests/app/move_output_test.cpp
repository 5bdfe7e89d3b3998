/*
 * Hands made-up search results to sendBestMove and sendMove and compares the captured standard
 * output with the exact text wanted. Each table row gives a position, the chosen move, an optional
 * reply and the search's state and score; the loop packs them into a Statistics and picks the
 * function by protocol. Separate tests cover a resignation held back by the clock and the text of
 * node rates.
 */
#include <gtest/gtest.h>

#include "core/board.h"
#include "movegen/notation.h"
#include "session/judgement.h"
#include "session/session.h"
#include "uci/uci.h"
#include "xboard/play.h"

namespace ostrel {
namespace {

struct SendCase {
  const char* name;
  bool uci;
  // With it a move goes out as "move e7e5", without it in the numbered form "0. ... e2e4".
  bool protover;
  const char* fen;
  const char* move;   // UCI form; "" for the null move
  const char* reply;  // the principal variation's second move
  int state;
  // Seen from the side to move: -MATE means it is already mated, MATE - 1 that its next move
  // mates.
  Score value;
  const char* out;
};

// The move texts of both protocols and the game ends that follow them.
TEST(MoveOutput, SendMove) {
  const char* const Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const char* const AfterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
  // The Winboard rows that claim a draw expect the result alone, even when a move was chosen; a
  // mating move or the move of a resigning side is sent before the result. The UCI rows expect no
  // result line.
  const SendCase cases[] = {
      {"UciWithPonder", true, false, Start, "e2e4", "e7e5", NoState, 10, "bestmove e2e4 ponder e7e5\n"},
      {"UciIllegalPonderLeftOut", true, false, Start, "e2e4", "e2e4", NoState, 10, "bestmove e2e4\n"},
      {"UciNull", true, false, "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "", "", Checkmate, -MATE, "bestmove 0000\n"},
      {"UciNoDrawClaim", true, false, "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1d1", "", NoState, 0, "bestmove e1d1\n"},
      {"WinboardProtover", false, true, AfterE4, "e7e5", "", NoState, 10, "move e7e5\n"},
      {"WinboardNumberedWhite", false, false, Start, "e2e4", "", NoState, 10, "0. ... e2e4\n"},
      {"WinboardCastling", false, true, "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "", NoState, 10, "move O-O\n"},
      {"WinboardStalemateClaimed", false, true, "7k/8/6QK/8/8/8/8/8 b - - 0 1", "", "", Stalemate, 0,
       "1/2-1/2 {Stalemate}\n"},
      {"WinboardMaterialDrawClaimed", false, true, "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1d1", "", NoState, 0,
       "1/2-1/2 {Insufficient material}\n"},
      {"WinboardEngineMates", false, true, "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", "", NoState, MATE - 1,
       "move a1a8\n1-0 {White mates}\n"},
      {"WinboardEngineMated", false, true, "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "", "", Checkmate, -MATE,
       "1-0 {White mates}\n"},
      {"WinboardResigns", false, true, "4k3/4q3/8/8/8/8/8/R3K3 w - - 0 1", "e1d1", "", Resigns, -900,
       "move e1d1\n0-1 {White resigns}\n"},
      // Fifty moves and a mate on the board: the mate stands.
      {"FiftyMovesButMated", false, true, "7k/6Q1/6K1/8/8/8/8/8 b - - 100 80", "", "", Checkmate, -MATE,
       "1-0 {White mates}\n"},
      {"FiftyMovesClaimed", false, true, "7k/8/6QK/8/8/8/8/8 w - - 100 80", "g6f7", "", NoState, 500,
       "1/2-1/2 {50 move draw}\n"},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.uci = c.uci;
    s.game.protoverSeen = c.protover;
    s.game.computerPlaysWhite = true;
    // With this much time left to the opponent the resignation row does resign; the next test
    // lowers it to 1500 and sees the resignation held back.
    s.clock.oppTime = 60000;
    Board board;
    ASSERT_TRUE(board.setFromFen(c.fen));
    // The FEN reader starts the fifty-move count afresh.
    if (std::string(c.fen).find(" 100 ") != std::string::npos) board.fiftyMoveCount = 100;
    // Rows without a move are positions where the side to move is already mated or stalemated.
    Move move = *c.move ? parseMove(board, board.sideToMove, UciFormat, c.move) : NullMove;
    Statistics stats;
    stats.state = c.state;
    stats.value = stats.displayValue = c.value;
    stats.bestLine[0] = move;
    if (*c.reply) {
      // The reply belongs to the other side, so it is parsed after the move, on a copy; the board
      // handed to the send functions must still be the one before the move.
      Board after(board);
      after.doMove(move);
      stats.bestLine[1] = parseMove(after, after.sideToMove, UciFormat, c.reply);
      // "e2e4" as Black's reply parses to NullMove. Repeating the first move there gives
      // sendBestMove a real but illegal ponder move to reject, not merely an empty slot.
      if (stats.bestLine[1] == NullMove) stats.bestLine[1] = move;  // a move not legal there
    }
    testing::internal::CaptureStdout();
    c.uci ? sendBestMove(s, board, move, stats) : sendMove(s, board, move, stats);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

// The search wants to resign, but the opponent has only 1500 left and no increment, so just the
// move goes out and the game continues.
TEST(MoveOutput, ResignationSuppressedAgainstAFallingFlag) {
  Session s;
  s.game.protoverSeen = true;
  s.clock.wbIncrement = 0;
  s.clock.oppTime = 1500;
  Board board;
  ASSERT_TRUE(board.setFromFen("4k3/4q3/8/8/8/8/8/R3K3 w - - 0 1"));
  Statistics stats;
  stats.state = Resigns;
  // Set beforehand so that the zero checked at the end shows that sendMove took the resignation
  // back.
  stats.endOfGame = 1;
  testing::internal::CaptureStdout();
  sendMove(s, board, parseMove(board, White, UciFormat, "e1d1"), stats);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "move e1d1\n");
  EXPECT_FALSE(s.game.gameEnd);
  EXPECT_EQ(stats.endOfGame, 0);
}

// The arguments are nodes and milliseconds: 812500 nodes in 1000 ms are 812.50k a second. A time
// of zero gives a zero rate and no division by it.
TEST(MoveOutput, NodeRateText) {
  EXPECT_EQ(nodeRateText(1250000, 1000), "1.25M");
  EXPECT_EQ(nodeRateText(812500, 1000), "812.50k");
  EXPECT_EQ(nodeRateText(5, 0), "0.00k");
}

}  // namespace
}  // namespace ostrel
