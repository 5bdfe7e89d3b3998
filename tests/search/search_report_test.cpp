// What the search reports while it runs, collected by a stand-in reporter,
// and the protocol conventions in the limits.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "common/boards.h"
#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "movegen/notation.h"
#include "movegen/root_moves.h"
#include "search/controller.h"

namespace ostrel {
namespace {

const char* const Middlegame = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// The tables are filled once for the whole suite, before its first test sets up a board.
class SearchReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initSliderTables();
    initEvalTables();
  }
};

SearchOptions options(int threads = 1, int multiPV = 1) {
  SearchOptions o;
  o.hashTableSize = 4u << 20;
  o.ncpus = threads;
  o.multiPV = multiPV;
  return o;
}

// Every line is legal move after move from the root.
bool playable(const Board& root, const std::vector<Move>& line) {
  // Each move is checked in the position that the moves before it lead to, on a copy of the root.
  // An empty line counts as playable, so callers that need a move test for that separately.
  Board b = root;
  for (Move m : line) {
    RootMoveGenerator gen(b);
    bool found = false;
    for (const RootMove& rm : gen.rootMoves) found = found || movesEqual(rm.move, m);
    if (!found) return false;
    b.doMove(m);
  }
  return true;
}

// Stores each report in order of arrival, together with the thread that delivered it. Only the
// list of threads is filled under the lock, so that a call from a wrong thread is recorded too;
// the other lists rely on the reports coming from one thread.
struct Collector : SearchReporter {
  void started(const Board& root) override {
    note();
    roots.push_back(root.hashCode);
  }
  void iteration(const IterationReport& r) override {
    note();
    iterations.push_back(r);
  }
  void rootMove(const RootMoveReport& r) override {
    note();
    rootMoves.push_back(r);
  }
  void progress(const ProgressReport& r) override {
    note();
    progress_.push_back(r);
  }
  void note() {
    std::lock_guard<std::mutex> guard(lock);
    threads.push_back(std::this_thread::get_id());
  }

  std::mutex lock;
  std::vector<std::thread::id> threads;
  std::vector<std::uint64_t> roots;
  std::vector<IterationReport> iterations;
  std::vector<RootMoveReport> rootMoves;
  // The underscore keeps the field apart from the method progress.
  std::vector<ProgressReport> progress_;
};

TEST_F(SearchReports, FixedDepthSearchReportsEveryIterationFromTheCallingThread) {
  const Board b = test::fromFen(Middlegame);
  SearchController controller(options(2));
  Collector events;
  controller.setReporter(&events);
  Statistics stats;
  const Move best = controller.findBestMove(b, SearchLimits::depthLimit(7), stats);

  ASSERT_EQ(events.roots.size(), 1u);
  EXPECT_EQ(events.roots[0], b.hashCode);
  // Two threads search, but the reports must come from the one that called findBestMove, so a
  // reporter need not expect calls from the pool.
  for (std::thread::id id : events.threads) EXPECT_EQ(id, std::this_thread::get_id());
  ASSERT_FALSE(events.iterations.empty());
  int depth = 0;
  std::uint64_t nodes = 0;
  // Indexed by depth: entries 1 to 7 are used and 0 stays unused.
  std::vector<bool> seen(8, false);
  for (const IterationReport& r : events.iterations) {
    // Depth and nodes may stay equal but never fall, since one depth can be reported several
    // times.
    EXPECT_GE(r.depth, depth);
    EXPECT_GE(r.nodes, nodes);
    EXPECT_NE(r.score, INVALID_SCORE);
    EXPECT_EQ(r.multiPV, 1);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_FALSE(r.pv.empty());
    EXPECT_TRUE(playable(b, r.pv)) << r.depth;
    depth = r.depth;
    nodes = r.nodes;
    // Only an exact score completes a depth; a report with a mere bound does not count. The test
    // on the depth keeps the index inside the eight entries.
    if (r.depth < 8 && r.bound == ScoreBound::Exact) seen[r.depth] = true;
  }
  for (int d = 1; d <= 7; ++d) EXPECT_TRUE(seen[d]) << d;
  // The last report is the result.
  const IterationReport& last = events.iterations.back();
  EXPECT_EQ(last.depth, 7);
  EXPECT_EQ(last.score, stats.displayValue);
  EXPECT_TRUE(movesEqual(last.pv[0], best));
  // Rebuilds a report from the final statistics, so the last line sent must be as long as the one
  // they hold.
  EXPECT_EQ(last.pv.size(), iterationReport(stats, 0, 0, 1).pv.size());
}

TEST_F(SearchReports, MultiPVReportsAllLinesOnceComplete) {
  const Board b = test::fromFen(Middlegame);
  SearchController controller(options(1, 3));
  Collector events;
  controller.setReporter(&events);
  Statistics stats;
  controller.findBestMove(b, SearchLimits::depthLimit(6), stats);
  int complete = 0;
  for (const IterationReport& r : events.iterations) {
    EXPECT_EQ(r.multiPV, 3);
    // Reports sent while the lines of a depth are still being searched carry none, and only the
    // complete ones are checked.
    if (r.lines.empty()) continue;
    ++complete;
    ASSERT_EQ(r.lines.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(r.lines[k].depth, r.lines[0].depth);
      EXPECT_TRUE(playable(b, r.lines[k].pv));
      // The first line has no predecessor. The others may tie with the one before but must start
      // with a different move.
      if (k) {
        EXPECT_GE(r.lines[k - 1].score, r.lines[k].score);
        EXPECT_FALSE(movesEqual(r.lines[k].pv[0], r.lines[k - 1].pv[0]));
      }
    }
  }
  // One complete report for each of the depths 1 to 6.
  EXPECT_EQ(complete, 6);
}

// Pondering and analysis report only when the caller asks for it.
TEST_F(SearchReports, BackgroundSearchesReportOnRequest) {
  const Board b = test::fromFen(Middlegame);
  for (bool wanted : {false, true}) {
    SearchController controller(options());
    Collector events;
    controller.setReporter(&events);
    SearchLimits limits = SearchLimits::depthLimit(5);
    limits.background = true;
    limits.reportInBackground = wanted;
    Statistics stats;
    EXPECT_NE(controller.findBestMove(b, limits, stats), NullMove);
    // The start is reported in both cases; only the iterations depend on the request.
    EXPECT_EQ(events.roots.size(), 1u);
    EXPECT_EQ(events.iterations.empty(), !wanted) << wanted;
  }
}

// A search long enough to report its root moves and its progress.
TEST_F(SearchReports, RootMovesAndProgressOfALongerSearch) {
  const Board b = test::fromFen(Middlegame);
  SearchController controller(options());
  Collector events;
  controller.setReporter(&events);
  SearchLimits limits = SearchLimits::fixedTime(700);
  // Asks for a progress report every 50 ms, which the 700 ms of the search leave room for several
  // times.
  limits.progressInterval = 50;
  Statistics stats;
  controller.findBestMove(b, limits, stats);
  ASSERT_FALSE(events.rootMoves.empty());
  for (const RootMoveReport& r : events.rootMoves) {
    EXPECT_GE(r.depth, 1);
    EXPECT_GE(r.number, 1);
    // The move is wrapped in a line of its own, so this tests that it is legal at the root.
    EXPECT_TRUE(playable(b, {r.move}));
  }
  ASSERT_FALSE(events.progress_.empty());
  for (std::size_t i = 1; i < events.progress_.size(); ++i) {
    // The interval is a minimum distance between two reports, not an average.
    EXPECT_GE(events.progress_[i].timeMs, events.progress_[i - 1].timeMs + 50);
    EXPECT_GE(events.progress_[i].nodes, events.progress_[i - 1].nodes);
  }
  // None without an interval.
  Collector quiet;
  // A fresh collector replaces the first one, so progress reports from the search above cannot be
  // mistaken for new ones.
  controller.setReporter(&quiet);
  controller.findBestMove(b, SearchLimits::fixedTime(150), stats);
  EXPECT_TRUE(quiet.progress_.empty());
}

// The conventions a UCI front end asks for, against the Winboard defaults.
TEST_F(SearchReports, GameEndAndMateConventions) {
  // The root has occurred twice before.
  Board repeated = test::fromFen("k7/r7/1q6/8/8/6N1/8/7K w - - 0 1");
  // The four moves lead back to the position they started from. Played twice, they make the root
  // its third occurrence, a draw by repetition.
  for (const char* text : {"g3e2", "a8b8", "e2g3", "b8a8", "g3e2", "a8b8", "e2g3", "b8a8"})
    repeated.doMove(parseMove(repeated, repeated.sideToMove, UciFormat, text));
  // The mate takes 3 plies, so a search to depth 6 has room to go on past it.
  const Board mateInTwo = test::fromFen("k7/8/2K5/8/8/8/8/7R w - - 0 1");
  // The first two flags go into the limits. The last two are expected: whether a move comes back,
  // and whether the search reaches its full depth of 6.
  struct Case {
    const char* name;
    const Board* board;
    bool judgeGameEnd, stopOnMate;
    bool move, fullDepth;
  } cases[] = {
      {"DrawnRootAnsweredWithoutSearch", &repeated, true, true, false, false},
      {"DrawnRootSearchedForTheFrontEnd", &repeated, false, true, true, true},
      {"MateEndsTheSearch", &mateInTwo, true, true, true, false},
      {"SearchGoesOnPastTheMate", &mateInTwo, true, false, true, true},
  };
  for (const Case& c : cases) {
    SearchController controller(options());
    SearchLimits limits = SearchLimits::depthLimit(6);
    limits.judgeGameEnd = c.judgeGameEnd;
    limits.stopOnMate = c.stopOnMate;
    Statistics stats;
    const Move m = controller.findBestMove(*c.board, limits, stats);
    EXPECT_EQ(m != NullMove, c.move) << c.name;
    if (!c.move) {
      // No move comes back only because the root was judged drawn, and the state has to say so.
      EXPECT_EQ(stats.state, Draw) << c.name;
    }
    EXPECT_EQ(stats.completedDepth == 6, c.fullDepth) << c.name << " " << stats.completedDepth;
  }
}

}  // namespace
}  // namespace ostrel
