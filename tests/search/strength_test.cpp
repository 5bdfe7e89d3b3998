/*
 * Checks how a strength from 0 to 100 weakens play: fewer plies, a pause after root moves and
 * sometimes a move other than the best. The first tests call the free functions with hand-made
 * setups and compare exact numbers. Others drive the limiter object, which fills in a setup and
 * later picks from the scored root moves; the strength level is set by hand where the choice must
 * be predictable. The last ones run whole searches and see the effects through statistics and
 * trace lines. Some of them measure real elapsed time.
 */
#include "search/strength.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "common/boards.h"
#include "core/attacks.h"
#include "core/move.h"
#include "eval/evaluator.h"
#include "movegen/root_moves.h"
#include "search/controller.h"

namespace ostrel {
namespace {

// 1000 ms for 20 root moves is the budget behind the delay numbers below. applyStrengthLimits
// writes its results into the setup, so each call gets a fresh one.
StrengthSetup timedSetup(int strength, int maxIterations = 61) {
  StrengthSetup s;
  s.strength = strength;
  s.timeLimit = 1000;
  s.legalRootMoves = 20;
  s.maxIterations = maxIterations;
  return s;
}

// Both ends are flat: from 2600 up the strength stays 100, and 999 and -5 give the same 21 as
// 1000.
TEST(StrengthTest, EloAndClampEdges) {
  const struct {
    long long elo;
    int strength;
  } cases[] = {{2600, 100}, {3000, 100}, {2540, 90}, {1655, 50}, {1000, 21}, {999, 21}, {-5, 21}};
  for (const auto& c : cases) EXPECT_EQ(strengthFromElo(c.elo), c.strength) << c.elo;
  EXPECT_EQ(clampStrength(150), 100);
  EXPECT_EQ(clampStrength(-7), 0);
}

TEST(StrengthTest, EloScaleIsMonotoneAndRoundTrips) {
  // Equal neighbours are allowed, since the 1601 Elo values from 1000 to 2600 share the 80
  // strengths from 21 to 100.
  for (long long elo = 1001; elo <= 2600; ++elo) EXPECT_GE(strengthFromElo(elo), strengthFromElo(elo - 1)) << elo;
  // Each strength the scale reaches shows an Elo that maps back to it.
  for (int s = strengthFromElo(1000); s <= 100; ++s) EXPECT_EQ(strengthFromElo(eloFromStrength(s)), s) << s;
  EXPECT_EQ(eloFromStrength(100), 2600);
  // Strength 0 shows the floor of 1000, which maps back to 21. That is why the round trip above
  // starts at strengthFromElo(1000) and not at 0.
  EXPECT_EQ(eloFromStrength(0), 1000);
}

TEST(StrengthTest, AppliesBelowFullStrengthUnlessUnlimitedForeground) {
  EXPECT_FALSE(strengthApplies(100, false, 1000));
  EXPECT_FALSE(strengthApplies(100, true, 1000));
  EXPECT_FALSE(strengthApplies(150, false, 1000));  // clamped to full
  // 9999999 counts as no time limit. In the foreground that switches the weakening off even at 99;
  // the second argument, background, brings it back.
  EXPECT_FALSE(strengthApplies(99, false, 9999999));
  EXPECT_TRUE(strengthApplies(99, true, 9999999));
  EXPECT_TRUE(strengthApplies(0, false, 5000));
  EXPECT_TRUE(strengthApplies(-3, false, 5000));
}

TEST(StrengthTest, PlyLimitAndDepthAdjust) {
  // nonPawnUnits: 62 is the opening; below 16 the endgame bonus applies above strength 10.
  const struct {
    // plies and adjust are expected results. Strength 50 gives 4 plies in the opening and 5 with
    // 10 units; 95 goes from 16 to 18 at 15 units but gains nothing at 16. In the last row the
    // caller's smaller limit wins: 3 plies, not the 9 of strength 75.
    int strength, maxIterations, nonPawnUnits, plies, adjust;
  } cases[] = {
      {0, 61, 62, 1, 0},   {25, 61, 62, 1, 3},  {50, 61, 62, 4, 1},  {75, 61, 62, 9, 0},
      {95, 61, 62, 16, 2}, {96, 61, 62, 61, 0}, {99, 61, 62, 61, 0}, {50, 61, 10, 5, 1},
      {95, 61, 15, 18, 2}, {95, 61, 16, 16, 2}, {10, 61, 0, 1, 0},   {75, 3, 62, 3, 0},
  };
  for (const auto& c : cases) {
    StrengthSetup s = timedSetup(c.strength, c.maxIterations);
    applyStrengthLimits(s, c.nonPawnUnits, nullptr);
    EXPECT_EQ(s.maxIterations, c.plies) << c.strength << " material " << c.nonPawnUnits;
    EXPECT_EQ(s.depthAdjust, c.adjust) << c.strength;
  }
}

TEST(StrengthTest, DelayAndTimeCheckInterval) {
  // 1000 ms over 20 moves: 15 ms per move times (100 - s) / 250 + 1 / L.
  StrengthSetup s = timedSetup(0);
  // L is the iteration limit as it came in, 61, not the single ply this call leaves: 15 * (100 /
  // 250 + 1 / 61) = 6.2, cut to 6.
  applyStrengthLimits(s, 62, nullptr);
  EXPECT_EQ(s.rootMoveDelay, 6);
  EXPECT_EQ(s.timeCheckInterval, 256);

  s = timedSetup(50);
  applyStrengthLimits(s, 62, nullptr);
  EXPECT_EQ(s.rootMoveDelay, 3);

  // A one-ply search: f > 1 checks the clock nine times as often, and the
  // pause may not exceed the time limit even with a single root move.
  s = timedSetup(0, 1);
  s.legalRootMoves = 1;
  applyStrengthLimits(s, 62, nullptr);
  // With L = 1 the factor f is 0.4 + 1 = 1.4, and 256 / 9 is 28 in integers. The single root move
  // gets the whole 300 ms share, so its pause is 300 * 1.4 = 420.
  EXPECT_EQ(s.timeCheckInterval, 256 / 9);
  EXPECT_EQ(s.rootMoveDelay, 420);

  s = timedSetup(0);
  s.background = true;
  s.timeLimit = 9999999;
  applyStrengthLimits(s, 62, nullptr);
  // Taken as a real budget, 9999999 ms would give pauses of about a minute: 150000 * 0.416 = 62400
  // ms.
  EXPECT_EQ(s.rootMoveDelay, 0);
  EXPECT_EQ(s.maxIterations, 1);  // the depth limit still holds in the background
}

TEST(StrengthTest, TraceTextsOnlyAtLevelThree) {
  StrengthSetup s = timedSetup(50);
  std::vector<std::string> lines;
  applyStrengthLimits(s, 62, &lines);
  // Passing a place for the lines is not enough; the trace flag in the setup decides.
  EXPECT_TRUE(lines.empty());
  s = timedSetup(50);
  s.trace = true;
  applyStrengthLimits(s, 62, &lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"# waitTime=3", "# ply limit =4", "# depth adjust =1"}));
}

TEST(StrengthTest, LesserMoveBase) {
  // The base falls as the strength rises, so fewer levels let a lesser move through.
  const int samples[][2] = {{0, 750}, {50, 103}, {90, 35}, {99, 29}};
  for (const auto& c : samples) EXPECT_EQ(lesserMoveBase(c[0]), c[1]) << c[0];
}

std::vector<RootCandidate> withScores(std::initializer_list<Score> scores) {
  std::vector<RootCandidate> out;
  // Numbering the moves keeps them distinct; the expectations are indexes into the list.
  Move m = 1;
  for (Score s : scores) out.push_back({m++, s});
  return out;
}

TEST(StrengthTest, LesserMoveChoice) {
  const struct {
    std::vector<RootCandidate> moves;
    // A move passes only if its threshold is greater than level: 750 fails against 750 and passes
    // against 749. The move at -1281 is cut by its distance alone, because the formula would still
    // give it 750 / 55.2 = 13, above level 0.
    int strength, level, expected;
  } cases[] = {
      {withScores({0}), 0, 0, 0},       // nothing to choose from
      {withScores({0, 0}), 0, 0, 1},    // equal move, certain at level 0
      {withScores({0, 0}), 0, 750, 0},  // threshold q / 1 = 750 not reached
      {withScores({0, 0}), 0, 749, 1},
      {withScores({0, 0, 0, 0, 0, 0, 0}), 0, 0, 4},  // at most four moves after the best
      {withScores({0, -1281}), 0, 0, 0},             // too far below the best
      {withScores({100, 50, 80}), 0, 0, 1},          // never back up to a better move
      {withScores({0, INVALID_SCORE}), 0, 0, 0},     // an unscored move is never taken
      {withScores({0, -10, -20}), 90, 20, 1},        // q = 35: 35 / (2(e^(10/384) - 1) + 1) = 33, then 16
      {withScores({0, -10, -20}), 99, 28, 0},        // q = 29: 27 for the first
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseLesserMove(c.moves, c.moves[0].score, c.strength, c.level, nullptr), c.expected)
        << "strength " << c.strength << " level " << c.level << " moves " << c.moves.size();

  std::vector<std::string> lines;
  const auto moves = withScores({40, 0});
  // val is the drop from the best score, 40 - 0, and r is the level. The threshold is 750 /
  // 1.2196, cut to 614.
  chooseLesserMove(moves, 40, 0, 3, &lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "# suboptimal: index= 1 score=0 val=40 threshold=" +
                          std::to_string(int(750 / (2 * (std::exp(40 / 384.0) - 1) + 1))) + " r=3");
}

TEST(StrengthTest, LimiterChoosesOnlyAmongScoredRootMoves) {
  initSliderTables();
  Board board = test::fromFen("7k/8/8/8/8/8/8/K7 w - - 0 1");
  RootMoveGenerator root(board);
  // The cornered king has three moves, a2, b1 and b2: one serves as the best, one as unscored and
  // one as excluded.
  ASSERT_EQ(root.rootMoves.size(), 3u);
  const Move best = root.rootMoves[0].move;
  root.rootMoves[0].score = 0;
  root.rootMoves[1].score = INVALID_SCORE;                       // not searched
  root.rootMoves[2].move = setExcluded(root.rootMoves[2].move);  // excluded by the caller
  root.rootMoves[2].score = 0;

  StrengthLimiter limiter;
  StrengthSetup setup = timedSetup(0);
  // setUp is not called, so the level is set by hand. At 0 an equal scored move passes for
  // certain, so keeping the best shows that both others were left out.
  setup.strengthLevel = 0;
  EXPECT_EQ(limiter.chooseMove(root, best, 0, setup, 0), best);

  // Once the mark is gone the choice must step over the unscored second move to reach the third.
  root.rootMoves[2].move &= ~ExcludedMark;
  EXPECT_TRUE(movesEqual(limiter.chooseMove(root, best, 0, setup, 0), root.rootMoves[2].move));

  // Level 0 would still accept the third move; full strength alone keeps the best.
  setup.strength = 100;
  EXPECT_EQ(limiter.chooseMove(root, best, 0, setup, 0), best);
}

TEST(StrengthTest, LimiterLeavesFullStrengthAlone) {
  StrengthLimiter limiter;
  StrengthSetup setup = timedSetup(100);
  limiter.setUp(setup);
  EXPECT_EQ(setup.maxIterations, 61);
  EXPECT_EQ(setup.rootMoveDelay, 0);
  EXPECT_EQ(setup.depthAdjust, 0);
  EXPECT_EQ(setup.strengthLevel, 0);
  EXPECT_EQ(setup.timeCheckInterval, 256);

  setup = timedSetup(0);
  limiter.setUp(setup);
  EXPECT_GE(setup.strengthLevel, 0);
  EXPECT_LE(setup.strengthLevel, StrengthLevelMax);
  EXPECT_EQ(setup.maxIterations, 1);
}

TEST(StrengthTest, RootPauseEndsOnStop) {
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> stop{false};
  auto start = Clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop = true;
  });
  // The pause must look at its predicate while it waits, or this call would last a minute.
  rootPause(60000, [&] { return stop.load(); });
  stopper.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

  start = Clock::now();
  rootPause(40, [] { return false; });
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
}

// The limiter inside a real search of the initial position.
class StrengthSearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initSliderTables();
    initEvalTables();
  }
  // Each call builds its own controller, so no hash entries pass from one strength to the next.
  // The limiter belongs to the fixture and outlives the controller that was given its address.
  Statistics search(int strength, const SearchLimits& limits) {
    SearchOptions options;
    options.strength = strength;
    options.hashTableSize = 1 << 20;
    SearchController controller(options);
    controller.setStrengthHook(&limiter);
    controller.setTraceFunction([](const std::string&) {});
    Statistics stats;
    EXPECT_NE(controller.findBestMove(Board(), limits, stats), NullMove);
    return stats;
  }
  // A depth limit sets no clock, and a foreground search without a clock plays at full strength;
  // the background flag lets the limiter act.
  static SearchLimits background(int depth) {
    SearchLimits l = SearchLimits::depthLimit(depth);
    l.background = true;
    return l;
  }
  StrengthLimiter limiter;
};

TEST_F(StrengthSearchTest, DepthLimits) {
  const struct {
    int strength;
    SearchLimits limits;
    int depth;
  } cases[] = {
      {0, background(6), 1},
      {50, background(6), 4},
      {60, background(8), 5},
      {100, background(6), 6},
      {50, SearchLimits::depthLimit(6), 6},  // unlimited and in front: full strength
      {150, background(6), 6},
      {-20, background(6), 1},  // out of range: clamped
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.strength, c.limits).completedDepth, c.depth) << c.strength;
}

TEST_F(StrengthSearchTest, TimedSearchPausesAfterEveryRootMove) {
  // 2000 ms over 20 moves: trunc(30 * 0.416) = 12 ms after each.
  const Statistics stats = search(0, SearchLimits::fixedTime(2000));
  EXPECT_EQ(stats.completedDepth, 1);
  // One ply over 20 root moves with 12 ms after each makes at least 240 ms.
  EXPECT_GE(stats.elapsedMs, 20 * 12);
  EXPECT_LT(stats.elapsedMs, 2000);
}

TEST_F(StrengthSearchTest, StopEndsThePause) {
  // 1000 s over 20 moves: more than six seconds of pause after each root move.
  SearchOptions options;
  options.strength = 0;
  options.hashTableSize = 1 << 20;
  SearchController controller(options);
  controller.setTraceFunction([](const std::string&) {});
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    controller.requestStop();
  });
  const auto start = std::chrono::steady_clock::now();
  Statistics stats;
  EXPECT_NE(controller.findBestMove(Board(), SearchLimits::fixedTime(1000000), stats), NullMove);
  // The thread uses the controller by reference, so it must end before the controller goes out of
  // scope.
  stopper.join();
  // One pause is about 15000 * 0.416 = 6240 ms, longer than this bound, so a stop noticed only
  // between pauses would come too late.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(StrengthSearchTest, EndgamesGetMoreDepthAboveStrengthTen) {
  // Rooks and a pawn: 10 units of pieces, below 16.
  const Board endgame = test::fromFen("8/8/4k3/8/2R5/4K3/4P3/6r1 w - - 0 1");
  const struct { int strength, depth; } cases[] = {{50, 5}, {10, 1}, {0, 1}};
  // Strength 50 reaches 4 plies in the initial position and 5 here; 10 and 0 stay at one ply.
  for (const auto& c : cases) {
    SearchOptions options;
    options.strength = c.strength;
    options.hashTableSize = 1 << 20;
    SearchController controller(options);
    controller.setTraceFunction([](const std::string&) {});
    Statistics stats;
    controller.findBestMove(endgame, background(8), stats);
    EXPECT_EQ(stats.completedDepth, c.depth) << c.strength;
  }
}

TEST_F(StrengthSearchTest, LesserMoveReportsItsOwnScore) {
  // At strength 0 a move close to the best is taken most of the time; the
  // result then carries that move's score.
  SearchOptions options;
  options.strength = 0;
  options.hashTableSize = 1 << 20;
  SearchController controller(options);
  std::string lastChoice;
  // rfind from position 0 is a prefix test. Each matching line replaces the one before, so the
  // last of a search remains.
  controller.setTraceFunction([&](const std::string& line) {
    if (line.rfind("# suboptimal:", 0) == 0) lastChoice = line;
  });
  int chosen = 0;
  // A search that keeps its best move proves nothing here, so up to 20 are run to collect three
  // lesser choices.
  for (int i = 0; i < 20 && chosen < 3; ++i) {
    lastChoice.clear();
    SearchLimits limits = SearchLimits::fixedTime(200);
    limits.trace = true;
    Statistics stats;
    const Move move = controller.findBestMove(Board(), limits, stats);
    if (lastChoice.empty()) continue;
    ++chosen;
    // The 7 skips the length of " score="; stoi then stops at the space before val.
    const std::size_t at = lastChoice.find(" score=") + 7;
    EXPECT_EQ(stats.displayValue, std::stoi(lastChoice.substr(at))) << lastChoice;
    EXPECT_EQ(stats.value, stats.displayValue);
    EXPECT_TRUE(movesEqual(stats.bestLine[0], move));
    // The line ends after the chosen move, since the replies found for the best move do not belong
    // to it.
    EXPECT_EQ(stats.bestLine[1], NullMove);
  }
  // Without this the test would pass even if no lesser move was ever chosen.
  EXPECT_GT(chosen, 0);
}

}  // namespace
}  // namespace ostrel
