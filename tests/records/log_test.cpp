/*
 * Checks the game log both as text in a file and as a list of entries in memory. The play helper
 * parses a move, hands it to the log with the board still before the move, and only then makes it
 * on the board; numbering, undo and the result of a game all rest on that order. Cases that
 * compare the file let the log go out of scope first and read the text afterwards.
 */
#include "records/log.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/process.h"
#include "core/board.h"
#include "movegen/notation.h"

namespace ostrel {
namespace {

// Plays `san` on the board through the log, as the front end does.
void play(Log& log, Board& board, const std::string& san, const LogSearchResult* result = nullptr,
          std::int64_t elapsed = 0) {
  Move move = parseMoveAnyNotation(board, san);
  // A failed assertion leaves only this helper; the calling test goes on with its next line.
  ASSERT_NE(move, NullMove) << san;
  // The log needs the position before the move, from which come the move number and the side that
  // moved, so doMove has to wait.
  log.addMove(board, move, san, result, elapsed);
  board.doMove(move);
}

TEST(GameLog, FileLines) {
  test::TempDir dir;
  std::ostringstream errors;
  {
    // The inner block ends the log's life before the file is read, so the comparison does not
    // depend on when lines are flushed.
    Log log(true, false, dir.file("ostrel.log"), errors);
    log.start();
    Board board;
    LogSearchResult searched;
    searched.depth = 9;
    searched.nodes = 123456;
    searched.scoreText = "+0.25";
    searched.pvText = "e5 Nf3 Nc6";
    LogSearchResult book;
    book.fromBook = true;
    play(log, board, "e4");
    // 65000 ms appear as 0: 1: 5. Of the line "e5 Nf3 Nc6" the log prints the second move, Nf3, as
    // the reply it predicts; the first is the move just played.
    play(log, board, "e5", &searched, 65000);
    // A book move has no search figures, so "(book)" stands in their place.
    play(log, board, "Nf3", &book);
    log.writeLine("# trace");
  }
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(dir.read("ostrel.log"),
            "\nOstrel version Vireo game log\n"
            "   move          time     depth\tnodes\tvalue\tpredicted\n"
            "1. e4          \n"
            "1. e5          \t 0: 1: 5     9\t123456\t+0.25\tNf3\n"
            "2. Nf3          (book)\n"
            "# trace\n");
}

TEST(GameLog, MovesAreNumberedFromTheBoard) {
  test::TempDir dir;
  std::ostringstream errors;
  {
    Log log(true, false, dir.file("ostrel.log"), errors);
    Board board;
    // Black is to move at move 80, so the first entry is numbered 80 and White's castling after it
    // 81, although the log itself has seen no earlier move.
    ASSERT_TRUE(board.setFromFen("4k3/8/8/8/8/8/8/4K2R b K - 0 80"));
    play(log, board, "Kd7");
    play(log, board, "O-O");
  }
  // The number and move are filled up with blanks to 15 characters. No heading comes first,
  // because start was not called.
  EXPECT_EQ(dir.read("ostrel.log"), "80. Kd7        \n81. O-O        \n");
}

TEST(GameLog, AppendKeepsEarlierText) {
  test::TempDir dir;
  dir.write("ostrel.log", "earlier\n");
  std::ostringstream errors;
  {
    // The second argument is what keeps the earlier text.
    Log log(true, true, dir.file("ostrel.log"), errors);
    log.writeLine("later");
  }
  EXPECT_EQ(dir.read("ostrel.log"), "earlier\nlater\n");
}

TEST(GameLog, UnopenableFileReportedOnceAndEntriesStillKept) {
  test::TempDir dir;
  std::ostringstream errors;
  Log log(true, false, dir.file("missing/dir/ostrel.log"), errors);
  EXPECT_EQ(errors.str(), "Can't open log file.  Game moves will not be saved.\n");
  EXPECT_FALSE(log.enabled());
  log.start();
  Board board;
  play(log, board, "d4");
  log.setResult("1-0");
  // Without a file the entries are still collected in memory, so the result can be set and read
  // back.
  ASSERT_EQ(log.current(), 1u);
  EXPECT_EQ(log.last().result, "1-0");
}

TEST(GameLog, TakeBackThenNewMoveReusesTheSlot) {
  Log log;
  Board board;
  play(log, board, "e4");
  play(log, board, "e5");
  play(log, board, "Nf3");
  // Back two plies, as the front end's undo does.
  for (int i = 0; i < 2; ++i) {
    // The entry holds both the move and the state to restore, so it must be read before dropLast
    // removes it.
    board.undoMove(log.last().move, log.last().stateBefore);
    log.dropLast();
  }
  play(log, board, "c5");
  EXPECT_EQ(log.current(), 2u);
  ASSERT_EQ(log.entries().size(), 2u);
  EXPECT_EQ(log.entries()[1].moveText, "c5");
  Board expected;
  expected.setFromFen("rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6 0 2");
  // Equal hashes show that the two undos and the new move lead to the same position as setting it
  // up directly, including the en passant square c6.
  EXPECT_EQ(board.hashCode, expected.hashCode);
}

struct ResultCase {
  const char* name;
  const char* fen;
  const char* move;
  // Zero in the mate cases: there the log has to recognise the mate without a flag from the
  // search.
  int state;
  const char* annotation;
  // Depends on who moved: a resignation on Black's move gives 1-0, on White's 0-1.
  const char* result;
};

TEST(GameLog, GameEndAnnotations) {
  const ResultCase cases[] = {
      {"BlackResignsWhiteWins", "4k3/8/8/8/8/8/4Q3/4K3 b - - 0 1", "Kd8", LogResigns, " resigns", "1-0"},
      {"WhiteResigns", "4k3/4q3/8/8/8/8/8/4K3 w - - 0 1", "Kd1", LogResigns, " resigns", "0-1"},
      {"Stalemate", "7k/8/6Q1/8/8/8/8/4K3 w - - 0 1", "Kd1", LogStalemate, " stalemate", "1/2-1/2"},
      {"Draw", "7k/8/8/8/8/8/8/4K3 w - - 0 1", "Kd1", LogDraw, " draw", "1/2-1/2"},
      {"WhiteMates", "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "Ra8#", 0, " mate", "1-0"},
      {"BlackMates", "r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", "Ra1#", 0, " mate", "0-1"},
  };
  for (const ResultCase& c : cases) {
    test::TempDir dir;
    std::ostringstream errors;
    Board board;
    ASSERT_TRUE(board.setFromFen(c.fen)) << c.name;
    {
      Log log(true, false, dir.file("ostrel.log"), errors);
      LogSearchResult result;
      result.nodes = 10;
      result.state = c.state;
      play(log, board, c.move, &result);
      EXPECT_EQ(log.last().result, c.result) << c.name;
      // The next move clears the result of the finished game.
      board.setFromFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
      play(log, board, "Kd1");
      EXPECT_EQ(log.entries()[0].result, "") << c.name;
    }
    std::string text = dir.read("ostrel.log");
    // Without a heading the first line belongs to the move that ended the game; the second is the
    // Kd1 played after it.
    std::string firstLine = text.substr(0, text.find('\n'));
    // Only the end of the line is compared, so the search figures before it do not matter.
    EXPECT_EQ(firstLine.substr(firstLine.size() - std::string(c.annotation).size()), c.annotation) << c.name;
  }
}

TEST(GameLog, ElapsedText) {
  EXPECT_EQ(logElapsedText(65000), " 0: 1: 5");
  // 59999 ms count as 59 seconds: the rest is cut off, not rounded up. A negative time is shown as
  // zero.
  EXPECT_EQ(logElapsedText(3600 * 1000 * 12 + 59999), "12: 0:59");
  EXPECT_EQ(logElapsedText(-5), " 0: 0: 0");
}

}  // namespace
}  // namespace ostrel
