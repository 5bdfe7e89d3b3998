#include "xboard/winboard.h"

#include <gtest/gtest.h>

#include "core/board.h"
#include "session/game_control.h"
#include "session/judgement.h"
#include "xboard/board_editor.h"

namespace ostrel {
namespace {

TEST(WinboardClock, LevelForms) {
  struct Case {
    const char* args;
    bool ok;
    int moves;
    double minutes;
    std::int64_t incrementMs;
  };
  const Case cases[] = {
      {"40 5 0", true, 40, 5.0, 0},    {"0 2 12", true, 0, 2.0, 12000},   {"0 0:30 0.1", true, 0, 0.5, 100},
      {"40 1:30 0", true, 40, 1.5, 0}, {"0 1.5 2.5", true, 0, 1.5, 2500}, {"40 5", false, 0, 0, 0},
      {"x 5 0", false, 0, 0, 0},       {"40 5:x 0", false, 0, 0, 0},      {"-1 5 0", false, 0, 0, 0},
      {"40 nan 0", false, 0, 0, 0},    {"0 1 1e300", false, 0, 0, 0},     {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto level = parseLevel(c.args);
    ASSERT_EQ(level.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(level->moves, c.moves);
    EXPECT_DOUBLE_EQ(level->minutes, c.minutes);
    EXPECT_EQ(level->incrementMs, c.incrementMs);
  }
}

TEST(WinboardClock, SecondsAndIntegers) {
  EXPECT_EQ(parseSeconds("1.5"), 1.5);
  EXPECT_EQ(parseSeconds("5"), 5.0);
  for (const char* bad : {"0", "-1", "x", "", "inf"}) EXPECT_FALSE(parseSeconds(bad)) << bad;
  EXPECT_EQ(parseInteger("  30000"), 30000);
  EXPECT_FALSE(parseInteger("abc"));
  EXPECT_FALSE(parseInteger(""));
}

TEST(WinboardRating, Contempt) {
  EXPECT_EQ(ratingContempt(2400, 2050), 128);
  EXPECT_EQ(ratingContempt(2050, 2400), -128);
  EXPECT_EQ(ratingContempt(2100, 2000), 36);  // truncated toward zero
  EXPECT_EQ(ratingContempt(2000, 2100), -36);
  EXPECT_EQ(ratingContempt(0, 2000), 0);  // an unknown rating says nothing
  EXPECT_EQ(ratingContempt(2000, 0), 0);
}

TEST(WinboardMoveShape, OnlyMoveShapedTextCounts) {
  for (const char* move :
       {"e2e4", "e7e8q", "e2e5", "Nf3", "exd5", "e8=Q", "e8Q", "Qh4xe1+", "O-O", "0-0-0", "a1", "Nbd7", "R1a3"})
    EXPECT_TRUE(looksLikeMove(move)) << move;
  // Front ends send these as replies or commands this engine does not know.
  for (const char* other :
       {"accepted memory", "rejected san", "playother", "?", "nps 100", "hello", "e9e4", "xboard", "e2e4e5", ""})
    EXPECT_FALSE(looksLikeMove(other)) << other;
}

Board editedBoard(const std::vector<std::string>& lines, bool& ok, const char* before = nullptr,
                  bool chess960 = false) {
  Board board;
  if (before) board.setFromFen(before);
  BoardEditor editor;
  for (const std::string& line : lines)
    if (!editor.feed(line)) break;
  ok = editor.finish(board, board, chess960);
  return board;
}

TEST(BoardEditor, PlacesPiecesAndDerivesCastling) {
  bool ok = false;
  Board b = editedBoard({"#", "Ke1", "Ra1", "c", "Ke8", "."}, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(b.squares[4], makePiece(White, King));
  EXPECT_EQ(b.squares[0], makePiece(White, Rook));
  EXPECT_EQ(b.squares[60], makePiece(Black, King));
  EXPECT_EQ(b.castleStatus[White], CanCastleQueenside);
  EXPECT_EQ(b.castleStatus[Black], CannotCastle);  // no rook at home: no phantom castling
  EXPECT_EQ(b.sideToMove, White);

  // Lower-case letters place the current colour too; "#" clears; an off-board
  // square and unknown lines are ignored; the side to move stays.
  b = editedBoard({"Pa2", "#", "black", "ke8", "rh8", "pz9", "nonsense", "white", "kg1", "."}, ok,
                  "4k3/8/8/8/8/8/8/4K3 b - - 0 1");
  ASSERT_TRUE(ok);
  EXPECT_EQ(b.squares[8], Empty);
  EXPECT_EQ(b.squares[6], makePiece(White, King));
  EXPECT_EQ(b.squares[63], makePiece(Black, Rook));
  EXPECT_EQ(b.castleStatus[Black], CanCastleKingside);
  EXPECT_EQ(b.castleStatus[White], CannotCastle);
  EXPECT_EQ(b.sideToMove, Black);
  EXPECT_EQ(b.enPassantSq, InvalidSquare);
  EXPECT_EQ(b.repListLength(), 1);

  // A king off its home square has no right, even with a rook beside it.
  b = editedBoard({"#", "Kg1", "Ra1", "Rh1", "c", "Kd8", "Ra8", "."}, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(b.castleStatus[White], CannotCastle);
  EXPECT_EQ(b.castleStatus[Black], CannotCastle);
}

// In Chess960 xboard means every king and rook on their back rank to keep
// their rights: the outermost rook on each side of the king.
TEST(BoardEditor, Chess960RightsForBackRankKingsAndRooks) {
  bool ok = false;
  const Board b = editedBoard({"#", "Kg1", "Ra1", "Rc1", "Rh1", "c", "Kb8", "Rc8", "Ra7", "."}, ok, nullptr, true);
  ASSERT_TRUE(ok);
  EXPECT_EQ(b.castleStatus[White], CanCastleBoth);
  EXPECT_EQ(b.castling[White][Queenside].rookFrom, 0);  // a1, not c1
  EXPECT_EQ(b.castling[White][Kingside].rookFrom, 7);
  EXPECT_EQ(b.castleStatus[Black], CanCastleKingside);  // no rook left of b8 on the back rank
  EXPECT_EQ(b.castling[Black][Kingside].rookFrom, 58);
}

TEST(BoardEditor, RefusesImpossiblePositions) {
  const std::vector<std::vector<std::string>> bad = {
      {"Ke1", "."},                            // no Black king
      {"Ke1", "c", "Ke8", "Ke7", "Pa1", "."},  // pawn on the first rank
      {"Ke1", "Ra8", "c", "Kh8", "."},         // Black, not to move, stands in check
  };
  for (const auto& lines : bad) {
    bool ok = true;
    Board b = editedBoard(lines, ok);
    EXPECT_FALSE(ok) << lines.front();
    EXPECT_EQ(b.fen(), Board().fen());  // the board is left as it was
  }
}

}  // namespace
}  // namespace ostrel
