// The search's reports as the protocols and the console show them.
#include <gtest/gtest.h>

#include "core/board.h"
#include "movegen/notation.h"
#include "session/console_report.h"
#include "uci/uci_report.h"
#include "xboard/winboard_report.h"

namespace ostrel {
namespace {

// Parses each text in the position reached by the moves before it, so "e7e5" is read with Black to
// move. The moves are played on a copy and the caller's board stays at the root.
std::vector<Move> line(const Board& root, std::initializer_list<const char*> moves) {
  Board b = root;
  std::vector<Move> out;
  for (const char* text : moves) {
    out.push_back(parseMove(b, b.sideToMove, UciFormat, text));
    b.doMove(out.back());
  }
  return out;
}

// A sample iteration whose single fields the tests then change. The root must allow e2e4 e7e5, as
// the start position does.
IterationReport report(const Board& root, ScoreBound bound = ScoreBound::Exact) {
  IterationReport r;
  r.depth = 5;
  // 128 units make one pawn, shown as "cp 100" by UCI and as "+1.00" on the console.
  r.score = r.value = 128;
  r.bound = bound;
  r.timeMs = 1500;
  r.nodes = 1000;
  r.hashFull = 7;
  r.pv = line(root, {"e2e4", "e7e5"});
  return r;
}

TEST(UciReport, ScoresAndInfoLine) {
  struct Case {
    Score score;
    const char* uci;
  } cases[] = {
      {0, "cp 0"},
      {-64, "cp -50"},
      {31997, "mate 2"},
      {31999, "mate 1"},
      {-31998, "mate -1"},
      {-MATE, "mate 0"},  // mated at the root
      {TABLEBASE_WIN, "cp 24600"},
      {TABLEBASE_LOSS, "cp -24600"},
  };
  // Ordinary scores become score * 100 / 128, so -64 gives -50. Mate scores lie below 32000 by the
  // number of plies and are shown in moves: 31997 is three plies away and gives mate 2, -31998 is
  // two plies away and gives mate -1.
  for (const Case& c : cases) EXPECT_EQ(uciScore(c.score), c.uci) << c.score;
  UciInfo i;
  i.depth = 5;
  i.score = 128;
  i.lowerbound = true;
  i.timeMs = 30;
  i.nodes = 1000;
  i.hashFull = 7;
  i.pv = "e2e4 e7e5";
  // After only 30 ms the line carries no nps.
  EXPECT_EQ(uciInfoLine(i),
            "info multipv 1 depth 5 score cp 100 lowerbound time 30 nodes 1000 hashfull 7 pv e2e4 e7e5");
  // At 500 ms the rate appears: 1000 nodes * 1000 / 500 = 2000. The tablebase hits show up now
  // that they are not zero, and an empty variation drops the "pv" word too.
  i.timeMs = 500;
  i.tbHits = 3;
  i.lowerbound = false;
  i.pv.clear();
  EXPECT_EQ(uciInfoLine(i), "info multipv 1 depth 5 score cp 100 time 500 nodes 1000 nps 2000 tbhits 3 hashfull 7");
}

TEST(UciReport, IterationLines) {
  const Board root;
  using Lines = std::vector<std::string>;
  // The rate is cut, not rounded: 1000 * 1000 / 1500 = 666.67 gives 666.
  EXPECT_EQ(
      uciInfoLines(report(root, ScoreBound::Upper), root, false),
      Lines{"info multipv 1 depth 5 score cp 100 upperbound time 1500 nodes 1000 nps 666 hashfull 7 pv e2e4 e7e5"});
  IterationReport nothing = report(root);
  // An iteration without a valid score gives no line at all, although its other fields are filled.
  nothing.score = INVALID_SCORE;
  EXPECT_TRUE(uciInfoLines(nothing, root, false).empty());

  // MultiPV: each line with its own figures, once all are there.
  IterationReport multi = report(root);
  multi.multiPV = 2;
  EXPECT_TRUE(uciInfoLines(multi, root, false).empty());
  // Each entry holds depth, score, time, nodes, tablebase hits and moves. The hash filling is not
  // among them, so both lines show the report's 7. The rates are each line's own: 2000 nodes in
  // 500 ms give 4000.
  multi.lines = {{4, 64, 500, 2000, 1, line(root, {"d2d4"})}, {4, -64, 900, 3000, 0, line(root, {"a2a3", "e7e5"})}};
  EXPECT_EQ(uciInfoLines(multi, root, false),
            (Lines{"info multipv 1 depth 4 score cp 50 time 500 nodes 2000 nps 4000 tbhits 1 hashfull 7 pv d2d4",
                   "info multipv 2 depth 4 score cp -50 time 900 nodes 3000 nps 3333 hashfull 7 pv a2a3 e7e5"}));
}

TEST(UciReport, RootMoveAndProgressLines) {
  const Board root;
  EXPECT_EQ(uciRootMoveLine({7, line(root, {"e2e4"})[0], 3}, root, false),
            "info depth 7 currmove e2e4 currmovenumber 3");
  // As in the info line, the rate is left out after a short time, here 300 ms, and given at 1000
  // ms.
  EXPECT_EQ(uciProgressLine({300, 5000, 9}), "info nodes 5000 hashfull 9");
  EXPECT_EQ(uciProgressLine({1000, 5000, 9}), "info nps 5000 nodes 5000 hashfull 9");
}

// Castling as UCI_Chess960 wants it, in the variation and as the current move.
TEST(UciReport, Chess960CastlingIsTheKingTakingItsRook) {
  Board root;
  ASSERT_TRUE(root.setFromFen("1r2k1r1/3p2p1/8/8/8/8/3P2P1/1R2K1R1 w KQkq - 0 1"));
  // The sample moves do not fit this root, so the report is built on the start position and its
  // variation replaced below.
  IterationReport r = report(Board());
  r.pv = {root.castlingMove(White, Queenside), NullMove};
  // Black's castling move is taken from the board after White has castled, so the second slot
  // holds NullMove until then.
  Board after = root;
  after.doMove(r.pv[0]);
  r.pv[1] = after.castlingMove(Black, Kingside);
  auto pv = [&](bool chess960) {
    const std::string info = uciInfoLines(r, root, chess960).at(0);
    // The variation ends the line, so everything after the four characters of " pv " belongs to
    // it.
    return info.substr(info.find(" pv ") + 4);
  };
  // Black's king goes to the rook's square: both forms agree there.
  EXPECT_EQ(pv(true), "e1b1 e8g8");
  EXPECT_EQ(pv(false), "e1c1 e8g8");
  EXPECT_EQ(uciRootMoveLine({2, r.pv[0], 1}, root, true), "info depth 2 currmove e1b1 currmovenumber 1");
}

TEST(WinboardReport, ThinkingLine) {
  const Board root;
  // The score is in hundredths of a pawn and the time in hundredths of a second, so 1500 ms gives
  // 150.
  EXPECT_EQ(winboardPostLine(report(root), root), " 5     100    150     1000 e4 e5");
}

TEST(ConsoleReport, IterationAndSummaryLines) {
  const Board root;
  // The bound shows in the move column: a lower bound adds "!" to the move, an upper bound puts
  // "--" in its place even though the report has a variation.
  EXPECT_EQ(consoleIterationLine(report(root), root), "5\t1.50\te4\t+1.00\t1000");
  EXPECT_EQ(consoleIterationLine(report(root, ScoreBound::Lower), root), "5\t1.50\te4!\t+1.00\t1000");
  EXPECT_EQ(consoleIterationLine(report(root, ScoreBound::Upper), root), "5\t1.50\t --\t+1.00\t1000");
  Statistics stats;
  stats.elapsedMs = 2000;
  stats.nodes = 3000000;
  stats.tbProbes = 4;
  stats.tbHits = 2;
  EXPECT_EQ(consoleSummaryLines(stats),
            (std::vector<std::string>{"1.50M nodes/second.", "4 tablebase probes, 2 tablebase hits"}));
  // Without elapsed time there is no rate to give, so that line is left out and the tablebase line
  // stays.
  stats.elapsedMs = 0;
  EXPECT_EQ(consoleSummaryLines(stats), std::vector<std::string>{"4 tablebase probes, 2 tablebase hits"});
}

}  // namespace
}  // namespace ostrel
