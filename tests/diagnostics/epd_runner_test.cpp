/*
 * Tests the runner that searches a suite of EPD positions and counts how many are solved. The
 * first tests take its parts alone: switch parsing, number formatting, the tracking of search
 * reports and the summary table. The later ones run whole suites through a scripted search that
 * stands in for the engine, so moves, times and node counts in the output are known in advance.
 * Each report goes from the scripted search to the runner's monitor, while the returned move
 * decides the verdict.
 */
#include "diagnostics/epd_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "common/process.h"
#include "core/attacks.h"
#include "core/move.h"
#include "eval/evaluator.h"
#include "movegen/notation.h"
#include "movegen/root_moves.h"
#include "session/game_control.h"
#include "session/options.h"

namespace ostrel {
namespace {

// Times are given in whole seconds and kept in milliseconds, so "-t 5" gives 5000 and "-t 0.5"
// gives 0. A missing number or an unknown switch adds an error, but parsing still succeeds and
// goes on: "-q -t 2 -z" keeps the 2000. The file name after -o and a stray plain word both end the
// list, so a later "-t 5" is not read.
TEST(EpdRunnerTest, Switches) {
  const struct {
    const char* args;
    int depth, timeMs, exit, searches, verbose;
    const char* output;  // "" for none
    std::vector<std::string> errors;
  } cases[] = {
      {"f -v", 0, 0, 62, 1, 1, "", {}},
      {"f -t 5 -d 8 -v -v", 8, 5000, 62, 1, 2, "", {}},
      {"f -t 0.5", 0, 0, 62, 1, 0, "", {}},
      {"f  -x 3   -N 3 -t 2", 0, 2000, 3, 3, 0, "", {}},
      {"f -t", 0, 0, 62, 1, 0, "", {"expected number after -t"}},
      {"f -d", 0, 0, 62, 1, 0, "", {"expected number after -d"}},
      {"f -x", 0, 0, 62, 1, 0, "", {"expected number after -x"}},
      {"f -t 1 -N", 0, 1000, 62, 1, 0, "", {"Expected number after -N"}},
      {"f -t 1 -o", 0, 1000, 62, 1, 0, "", {"Expected filename after -o"}},
      {"f -q -t 2 -z", 0, 2000, 62, 1, 0, "", {"unexpected switch: -q", "unexpected switch: -z"}},
      {"f -o out.txt -t 5", 0, 0, 62, 1, 0, "out.txt", {}},
      {"f -t 5 -o out.txt more", 0, 5000, 62, 1, 0, "out.txt", {}},
      {"f stray -t 5", 0, 0, 62, 1, 0, "", {}},
      {"f -t x", 0, 0, 62, 1, 0, "", {}},  // the word is consumed even when it is no number
  };
  for (const auto& c : cases) {
    std::vector<std::string> errors;
    const auto s = parseTestArguments(c.args, errors);
    ASSERT_TRUE(s) << c.args;
    EXPECT_EQ(s->file, "f");
    EXPECT_EQ(s->depth, c.depth) << c.args;
    EXPECT_EQ(s->timeMs, c.timeMs) << c.args;
    EXPECT_EQ(s->exitIterations, c.exit) << c.args;
    EXPECT_EQ(s->searchesPerPosition, c.searches) << c.args;
    EXPECT_EQ(s->verbose, c.verbose) << c.args;
    EXPECT_EQ(s->outputFile.value_or(""), c.output) << c.args;
    EXPECT_EQ(errors, c.errors) << c.args;
  }
  std::vector<std::string> errors;
  EXPECT_FALSE(parseTestArguments("", errors));
  // A file name with no switch after it yields no settings and no error text; the caller has to
  // report that itself.
  EXPECT_FALSE(parseTestArguments("  suite.epd  ", errors));
  EXPECT_TRUE(errors.empty());
}

TEST(EpdRunnerTest, CountText) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},          {999, "999"},      {1000, "1K"},         {12345, "12.35K"},
      {999999, "1000K"}, {1500000, "1.5M"}, {123456789, "123.5M"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(countText(n), text) << n;
}

// Reports as the controller would make them.
Statistics report(Move move, int depth, Score value = 10) {
  Statistics s;
  s.bestLine[0] = move;
  s.bestLine[1] = NullMove;
  s.depth = depth;
  s.value = value;
  // Nodes follow from the depth, so a test can tell which report was taken as the solution: 2000
  // means the one at depth 2.
  s.nodes = std::uint64_t(depth) * 1000;
  return s;
}

TEST(EpdRunnerTest, ProgressFollowsTheReports) {
  const Move right = makeMove(12, 28, Pawn), wrong = makeMove(11, 27, Pawn);
  EpdSolution bm{{right}, false, "\"x\"", ""};
  // The 2 is how many depths must hold the solution before record returns 1 to ask for an early
  // exit. Below, depths 3 and 4 are the two that count.
  TestProgress p(bm, 2);
  p.startSearch();
  EXPECT_EQ(p.record(report(wrong, 1), 10), 0);
  EXPECT_EQ(p.record(report(right, 2), 50), 0);  // too early to count as stable
  EXPECT_EQ(p.solvedTime(), 50);
  EXPECT_EQ(p.solvedNodes(), 2000u);
  EXPECT_EQ(p.record(report(right, 3), 250), 0);
  EXPECT_EQ(p.record(report(right, 3), 260), 0);  // same depth again counts once
  EXPECT_EQ(p.record(report(right, 4), 300), 1);
  // The solution time stays that of the first right report in the unbroken run, not of the one
  // that triggered the exit.
  EXPECT_EQ(p.solvedTime(), 50);
  auto settled = p.settledAt();
  ASSERT_TRUE(settled);
  // The time is that of the report made at 50 with depth 2, while the depth given here is 1.
  EXPECT_EQ(settled->depth, 1);
  EXPECT_EQ(settled->elapsed, 50);

  // A wrong report drops the solution; the early exit, once asked, stays.
  EXPECT_EQ(p.record(report(wrong, 5), 400), 1);
  EXPECT_EQ(p.solvedTime(), -1);
  EXPECT_FALSE(p.settledAt());  // the last report is the wrong one

  // Mate scores count at once; 31744 itself is no mate here.
  TestProgress m(bm, 1);
  m.record(report(right, 1, 31744), 5);
  EXPECT_EQ(m.record(report(right, 1, 31745), 6), 0);  // depth already counted
  // At 7 ms an ordinary score would still be too early to count, as the report at 50 was above.
  EXPECT_EQ(m.record(report(right, 2, 31745), 7), 1);

  // "am": every move but the avoided one is right, a report without a move too.
  EpdSolution am{{wrong}, true, "", ""};
  EXPECT_TRUE(am.accepts(right));
  EXPECT_FALSE(am.accepts(wrong | (Move(1) << 40)));  // tags beyond the low 32 bits do not matter
  EXPECT_TRUE(am.accepts(NullMove));
  EXPECT_FALSE(bm.accepts(NullMove));

  // No entries beyond the cap, no entries without a move.
  TestProgress full(bm, 62);
  full.record(report(NullMove, 1), 1);
  // The last of the 300 reports is the only wrong one and comes after the history is full. It
  // still clears the solution time, but leaves no entry behind.
  for (int i = 0; i < 300; ++i) full.record(report(i < 299 ? right : wrong, i + 1), i);
  EXPECT_EQ(full.solvedTime(), -1);
  // With no wrong entry before them, the right ones give no settling point.
  EXPECT_FALSE(full.settledAt());  // every recorded entry is right
}

TEST(EpdRunnerTest, ConcurrentReportsStayWithinTheHistory) {
  // Every search thread reports through the monitor at once.
  const Move right = makeMove(12, 28, Pawn), wrong = makeMove(11, 27, Pawn);
  EpdSolution bm{{right}, false, "", ""};
  TestProgress p(bm, 1000);
  // A wrong entry goes in first because settledAt only finds a run of right entries that follows a
  // wrong one.
  p.record(report(wrong, 1), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // The thread number is captured by value, since the loop goes on changing it. The tracker is
      // shared, and the test adds no lock of its own, so record has to cope with calls that
      // overlap.
      for (int i = 0; i < 100; ++i) p.record(report(right, 2 + i), 10 * t + i);
    });
  // All threads must have ended before the results are read.
  for (std::thread& t : threads) t.join();
  EXPECT_GE(p.solvedTime(), 0);
  // The history is full: this report counts but is not kept, so the run of
  // right entries after the first one is what the history shows.
  p.record(report(wrong, 500), 5000);
  EXPECT_EQ(p.solvedTime(), -1);
  const auto settled = p.settledAt();
  ASSERT_TRUE(settled);
  EXPECT_TRUE(movesEqual(settled->move, right));
}

// Positions are numbered from 1, so the cell for 0 stays blank. Position n is entry n-1 of
// solutionTimes and lands in row n/10, column n%10: the 50 at index 9 is position 10 and opens row
// 1 as 0.05. An entry of -1 prints as ***.
TEST(EpdRunnerTest, SummaryTable) {
  const std::string header =
      "\nsolution times:\n         0      1      2      3      4      5      6      7      8      9      \n";
  std::ostringstream none;
  writeSummary(SuiteTotals{}, none);
  EXPECT_EQ(none.str(), header + "\n\ncorrect : 0/0\n");

  SuiteTotals t;
  t.positions = 12;
  // The count is printed as given and not worked out from the times, of which three are set here.
  t.correct = 1;
  t.solutionTimes = {1234, -1, -1, -1, -1, -1, -1, -1, -1, 50, -1, 99999};
  t.nodesToSolution = 123456;
  t.depthToSolution = 7;
  t.timeToSolution = 1234;
  std::ostringstream one;
  writeSummary(t, one);
  EXPECT_EQ(one.str(), header +
                           "\n   0 |         1.23   ***    ***    ***    ***    ***    ***    ***    ***  "
                           "\n   1 |  0.05   ***  100.00 \n\ncorrect : 1/12\n"
                           "nodes to solution : 123.5K\ndepth to solution : 7\ntime to solution  : 1.234 sec.\n");

  // From two solved positions on, the totals are divided by the count and the labels change:
  // 5000000/2 is 2.5M, 7/2 is 3.5 and 1234/2 ms is 0.617 sec.
  t.correct = 2;
  t.nodesToSolution = 5000000;
  std::ostringstream two;
  writeSummary(t, two);
  EXPECT_NE(two.str().find("correct : 2/12\navg. nodes to solution : 2.5M\navg. depth to solution : 3.5\n"
                           "avg. time to solution  : 0.617 sec.\n"),
            std::string::npos)
      << two.str();
}

// Answers each position with scripted moves (SAN by search number) or its
// first legal move, reporting the answer at depths 1 to 3 after 300 ms each.
class ScriptedSearch : public TestSearch {
 public:
  std::map<std::string, std::vector<std::string>> answers;  // by FEN placement field
  std::vector<SearchLimits> calls;
  int clears = 0;

  Move search(const Board& board, const SearchLimits& limits, Statistics& out, const Monitor& monitor) override {
    calls.push_back(limits);
    // Returns before any report and without filling out, which is how the runner gets to print
    // "(null)" for a drawn position.
    if (board.materialDraw()) return NullMove;
    Board copy(board);
    const std::string fen = board.fen();
    Move move = NullMove;
    auto it = answers.find(fen.substr(0, fen.find(' ')));
    if (it != answers.end()) {
      // The number of excluded moves tells which repeat this is, and the last answer serves all
      // further repeats. A scripted list must hold at least one move, or size() - 1 would wrap
      // around.
      const std::size_t n = std::min(limits.excludedMoves.size(), it->second.size() - 1);
      move = parseMove(board, board.sideToMove, SanFormat, it->second[n]);
    } else {
      RootMoveGenerator root(copy);
      for (const RootMove& rm : root.rootMoves) {
        const bool excluded = std::any_of(limits.excludedMoves.begin(), limits.excludedMoves.end(),
                                          [&](Move m) { return movesEqual(m, rm.move); });
        // If every legal move is excluded, the null move is what gets reported and returned.
        if (!excluded) {
          move = rm.move;
          break;
        }
      }
    }
    for (int d = 1; d <= 3; ++d) {
      // The clock is set before the report, so a monitor that asks for the elapsed time sees the
      // time of this very depth. Its return value is ignored, so all three reports are made even
      // after an early exit is asked for.
      elapsed_ = 300 * d;
      monitor(report(move, d));
    }
    // Printed by the runner as +10.00, so 128 units make one pawn.
    out.displayValue = 10 * 128;
    out.nodes = 3000;
    out.bestLine[0] = move;
    return move;
  }
  void clearHashTables() override { ++clears; }
  std::int64_t elapsedMs() const override { return elapsed_; }

 private:
  std::int64_t elapsed_ = 0;
};

// Gives each test its own folder and session, while the attack and evaluation tables are built
// once for the whole group.
class EpdSuiteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initSliderTables();
    initEvalTables();
  }
  // Writes the suite file, parses the switches and runs it, returning the normal output and
  // leaving the error text in the member err. The settings are used without a check, so the
  // switches must not be empty: a bare file name parses to nothing.
  std::string run(const std::string& content, const std::string& switches, ScriptedSearch& search) {
    dir.write("suite.epd", content);
    std::vector<std::string> errors;
    auto settings = parseTestArguments(dir.file("suite.epd") + " " + switches, errors);
    std::ostringstream out, err;
    runTestSuite(session, *settings, search, out, err);
    this->err = err.str();
    // The flag must be down again after each run, including one that ends early on an empty file.
    EXPECT_FALSE(session.game.testRunning);
    return out.str();
  }
  test::TempDir dir;
  Session session;
  std::string err;
};

TEST_F(EpdSuiteTest, RecordsAndTheirFaults) {
  // This record ends in CRLF and the final one below has no line end at all; both must be read.
  const std::string mate = "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8#; id \"mate\"; c0 \"back rank\";\r\n";
  const std::string many =
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm a3 a4 b3 b4 c3 c4 d3 d4 e3 e4 "
      "f3 f4; id \"many\";\n";
  ScriptedSearch search;
  search.answers["6k1/5ppp/8/8/8/8/8/R5K1"] = {"Ra8#"};
  search.answers["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"] = {"f4"};
  // Answers are found by placement only, so this one serves three searched records: Kd2 fails "bm
  // e4", solves "am e4" and fails "bm Kf2".
  search.answers["4k3/8/8/8/8/8/4P3/4K3"] = {"Kd2"};  // reported nothing else: "am e4" is solved
  const std::string out = run(
      mate + "\n   \n" + "8/8/8/8/8/8/8/8 w - - bm e4; id \"nokings\";\n" +
          "4k3/8/8/8/8/8/8/4K2r b - - bm Kd7; id \"white in check, black to move\";\n" +
          "4k3/8/8/8/8/8/4P3/4K3 w - - bm e4 Qh5; id \"illegal\";\n" +
          "4k3/8/8/8/8/8/4P3/4K3 w - - id \"nosolution\";\n" + "4k3/8/8/8/8/8/4P3/4K3 w - -\n" +
          "4k3/8/8/8/8/8/4P3/4K3 w - - bm e4  e3; id \"blank\";\n" +
          "4k3/8/8/8/8/8/4P3/4K3 w - - am e4; id \"avoid\";\n" + many +
          "8/8/8/4k3/8/8/8/4KN2 w - - bm Kd2; id \"draw\";\n" + "4k3/8/8/8/8/8/4P3/4K3 w - - bm Kf2; id \"last\";",
      "-t 1", search);

  // Five records are refused: one without kings, one where the side not to move is in check, one
  // with an illegal move beside a legal one, and two without a solution. A bad word such as the
  // empty one in "e4  e3" is only reported, and that record still runs.
  EXPECT_EQ(err,
            "error in EPD record : Bad EPD record: FEN board description missing or invalid\n"
            "error in EPD record : Bad EPD record: FEN board description missing or invalid\n"
            "illegal or invalid solution move(s) for EPD record \"illegal\"\n"
            "no solution move(s) for EPD record \"nosolution\"\n"
            "no solution move(s) for EPD record \n"
            "error reading solution move e4  e3\n");
  // The answer is right from the first report on, hence 0.3 sec. and 1K nodes. An unsolved
  // position shows the last report's 0.9 and 3K instead.
  EXPECT_NE(
      out.find("\"mate\" \"back rank\" bm Ra8#\nresult:\tRa8#\tscore: +10.00\t\t++ solved in 0.3 sec. (1K nodes)\n"
               "Ra8#\n"),
      std::string::npos)
      << out;
  // Only the words before the empty one count: e4 solves, Kd2 does not.
  EXPECT_NE(out.find("\"blank\" bm e4\nresult:\tKd2\tscore: +10.00\t\t** not solved in 0.9 secs. (3K nodes)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"avoid\" am e4\nresult:\tKd2\tscore: +10.00\t\t++ solved"), std::string::npos) << out;
  EXPECT_NE(out.find("\"many\" bm a3 a4 b3 b4 c3 c4 d3 d4 e3 e4 f3 f4\nresult:\tf4\t"), std::string::npos) << out;
  EXPECT_NE(out.find("result:\tf4\tscore: +10.00\t\t++ solved"), std::string::npos) << out;
  EXPECT_NE(out.find("\"draw\" bm Kd2\nresult:\t(null)\tscore: "), std::string::npos) << out;
  EXPECT_NE(out.find("\"last\" bm Kf2\nresult:"), std::string::npos) << out;
  // The draw has no table entry: "last" takes its place.
  EXPECT_NE(out.find("\n   0 |         0.30   ***    0.30   0.30   ***  \n\ncorrect : 3/6\n"), std::string::npos)
      << out;
  // Eleven records less the five refused. The draw is searched and counted in the 3/6 although the
  // table leaves it out; the three solved are "mate", "avoid" and "many".
  EXPECT_EQ(search.calls.size(), 6u);
  EXPECT_EQ(search.calls[0].type, FixedTime);
  EXPECT_EQ(search.calls[0].timeLimit, 1000);
}

// With no scripted answer, each search plays the first legal move not yet excluded, so the three
// answers differ. The hash tables are cleared for each search, and the depth limit wins when both
// -d and -t are given.
TEST_F(EpdSuiteTest, RepeatedSearchesExcludeEarlierAnswers) {
  ScriptedSearch search;
  const std::string out = run("4k3/8/8/8/8/8/4P3/4K3 w - - bm Kd2; id \"rep\";\n", "-N 3 -d 5 -t 9", search);
  ASSERT_EQ(search.calls.size(), 3u);
  EXPECT_EQ(search.clears, 3);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(search.calls[i].type, DepthLimit);
    EXPECT_EQ(search.calls[i].depth, 5);
    EXPECT_EQ(search.calls[i].excludedMoves.size(), i);
  }
  EXPECT_NE(out.find("\nresult:\t"), std::string::npos);
  EXPECT_NE(out.find("\nresult(2):\t"), std::string::npos);
  EXPECT_NE(out.find("\nresult(3):\t"), std::string::npos);
  EXPECT_NE(out.find("correct : "), std::string::npos);
  EXPECT_EQ(out.find("result(4)"), std::string::npos);
}

TEST_F(EpdSuiteTest, SolvedOnlyWhenTheReturnedMoveIsASolution) {
  // The reports name the solution but the search plays another move.
  class Turncoat : public ScriptedSearch {
   public:
    Move search(const Board& board, const SearchLimits& limits, Statistics& out, const Monitor& monitor) override {
      const Move right = parseMove(board, board.sideToMove, SanFormat, "e4");
      monitor(report(right, 1));
      monitor(report(right, 2));
      // The inner search gets a monitor that drops its reports, so the runner only ever hears of
      // e4, while out and the returned move say e3.
      ScriptedSearch::search(board, limits, out, [](const Statistics&) { return 0; });
      return out.bestLine[0];
    }
  } search;
  search.answers["4k3/8/8/8/8/8/4P3/4K3"] = {"e3"};
  const std::string out = run("4k3/8/8/8/8/8/4P3/4K3 w - - bm e4; id \"t\";\n", "-t 1", search);
  EXPECT_NE(out.find("result:\te3\tscore: +10.00\t\t** not solved"), std::string::npos) << out;
  EXPECT_NE(out.find("correct : 0/1\n"), std::string::npos) << out;
}

TEST_F(EpdSuiteTest, FileProblems) {
  ScriptedSearch search;
  // A FIFO is not read: it would block the engine.
  ASSERT_EQ(mkfifo(dir.file("fifo.epd").c_str(), 0600), 0);
  for (const char* name : {"absent.epd", "fifo.epd"}) {
    TestSettings unreadable;
    unreadable.file = dir.file(name);
    unreadable.timeMs = 1000;
    std::ostringstream out, err;
    runTestSuite(session, unreadable, search, out, err);
    EXPECT_EQ(out.str(), "Failed to open EPD file.\n") << name;
  }

  // A file with no bytes is an error, but one holding only blank lines is a valid suite of no
  // positions.
  EXPECT_EQ(run("", "-t 1", search), "Error reading EPD file.\n");
  EXPECT_NE(run("\n\n  \n", "-t 1", search).find("correct : 0/0"), std::string::npos);
  EXPECT_TRUE(search.calls.empty());
}

TEST_F(EpdSuiteTest, CommandRedirectsOutputAndRestoresOptions) {
  dir.write("suite.epd", "4k3/8/8/8/8/8/4P3/4K3 w - - bm Kd1; id \"one\";\n");
  const std::string suite = dir.file("suite.epd"), outFile = dir.file("out.txt");
  class BookWatcher : public ScriptedSearch {
   public:
    const Options* options = nullptr;
    int bookDuringSearch = -1, learningDuringSearch = -1;
    Move search(const Board& board, const SearchLimits& limits, Statistics& out, const Monitor& monitor) override {
      // Read at the moment of the search, since the command switches both options off for the run
      // and puts them back afterwards.
      bookDuringSearch = options->book.bookEnabled;
      learningDuringSearch = options->learning.positionLearning;
      return ScriptedSearch::search(board, limits, out, monitor);
    }
  } search;
  // Must be set before the first command, as the search reads through this pointer.
  search.options = &session.options;
  int newGames = 0;
  const auto newGame = [&] { ++newGames; };
  Options& options = session.options;
  // Both start switched on, so the test can tell switching off and restoring from never touching
  // them.
  options.book.bookEnabled = 1;
  options.learning.positionLearning = 1;

  testing::internal::CaptureStdout();
  runTestCommand(session, suite + " -t 1 -v -o " + outFile, search, newGame);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::ifstream written(outFile);
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_NE(text.str().find("\"one\" bm Kd1\nresult:"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("correct : 1/1\n"), std::string::npos) << text.str();
  // The closing line is 14 characters long with its newline, and nothing may follow it.
  EXPECT_EQ(text.str().substr(text.str().size() - 14), "test complete\n");
  EXPECT_EQ(search.bookDuringSearch, 0);
  EXPECT_EQ(search.learningDuringSearch, 0);
  EXPECT_EQ(options.book.bookEnabled, 1);
  EXPECT_EQ(options.learning.positionLearning, 1);
  EXPECT_EQ(session.verboseReporting, 1);
  EXPECT_EQ(newGames, 1);

  // The file ends the switch list: no time is read, nothing runs, the file stays empty.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  runTestCommand(session, suite + " -o " + outFile + " -t 5", search, newGame);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: time (-t) or depth (-d) must be specified\n");
  // The output file is opened before the missing limit is noticed, so the text of the earlier run
  // is gone.
  EXPECT_EQ(std::filesystem::file_size(outFile), 0u);
  // A command refused for lack of a limit does not start a new game.
  EXPECT_EQ(newGames, 1);
  EXPECT_EQ(session.verboseReporting, 0);

  // An output file naming the suite would destroy it: refused, the run goes to the console.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The extra "/./" spells the same file differently, so comparing the two names as text would not
  // catch it.
  runTestCommand(session, suite + " -t 1 -o " + dir.path() + "/./suite.epd", search, newGame);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is the EPD file"), std::string::npos);
  EXPECT_NE(console.find("correct : 1/1\n"), std::string::npos) << console;
  EXPECT_EQ(console.substr(console.size() - 14), "test complete\n");
  // The suite must not have been truncated by opening it for output.
  EXPECT_GT(std::filesystem::file_size(suite), 0u);

  // A FIFO nobody reads is not waited on: the run stays on the console.
  ASSERT_EQ(mkfifo(dir.file("out.fifo").c_str(), 0600), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  runTestCommand(session, suite + " -t 1 -o " + dir.file("out.fifo"), search, newGame);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("correct : 1/1\n"), std::string::npos);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "error: cannot create output file " + dir.file("out.fifo") + "\n");

  testing::internal::CaptureStdout();
  runTestCommand(session, suite, search, newGame);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "invalid command\n");
  // One each for the run into the file and the two that fell back to the console; the two refused
  // commands add none.
  EXPECT_EQ(newGames, 3);
}

}  // namespace
}  // namespace ostrel
