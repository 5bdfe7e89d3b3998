// The time manager: plans from the clock and their updates while a search
// runs, driven without a search.
#include "search/time_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

using Clock = TimeManager::Clock;

// One minute, no increment, no moves to go: 59925 / 35 = 1712 ms less the
// move overhead; the extension is 2.5 targets.
constexpr std::int64_t MinuteTarget = 1702;
constexpr std::int64_t MinuteExtension = 4255;

// Takes the increments by colour, so a test can give them to one side and see whose increment the
// plan uses.
SearchLimits uciClock(std::int64_t left, std::int64_t whiteInc = 0, std::int64_t blackInc = 0, int movesToGo = 0) {
  SearchLimits l = SearchLimits::clock(left, 0, movesToGo);
  l.increment[White] = whiteInc;
  l.increment[Black] = blackInc;
  return l;
}

// moves is the length of a session, with 0 for the whole game in one; ply counts the moves of both
// sides, so 60 plies are 30 moves each.
SearchLimits level(std::int64_t left, int moves, int ply) {
  SearchLimits l = SearchLimits::clock(left);
  l.movesPerSession = moves;
  l.gamePly = ply;
  return l;
}

// Works on a copy and returns it, so that the case tables can wrap a limit in place.
SearchLimits pondering(SearchLimits l) {
  l.ponderingAllowed = true;
  return l;
}

SearchLimits inBackground(SearchLimits l) {
  l.background = true;
  return l;
}

// The target is the clock less 75 ms, divided by the moves to go or by 35, plus nine tenths of the
// increment, less the overhead. One second plus 10 ms gives 925 / 35 = 26, plus 9, less 10 = 25.
// If that is too much for the clock, four fifths of the usable time count: 925 * 0.8 = 740, less
// 10 = 730. The overhead takes at most half: 3 + 9 = 12 leaves 6 with 200 ms on the clock. Huge
// clocks are capped at 2^40 ms before the division.
TEST(TimeManager, ClockTarget) {
  struct Case {
    const char* name;
    std::int64_t movesToGo, increment, timeLeft;
    bool pondering;
    std::int64_t target;
  } cases[] = {
      // 1712, 2225 and 14981 before the move overhead of 10 ms.
      {"SuddenDeath", 0, 0, 60000, false, 1702},
      {"PonderingAddsThirty", 0, 0, 60000, true, 2215},
      {"FewMovesToGoNoPonderBonus", 4, 0, 60000, true, 14971},
      // The increment is only credited after the move: 1826 would lose on time.
      {"IncrementLargerThanClock", 0, 2000, 1000, false, 730},
      {"LastMoveBeforeControl", 1, 0, 1000, false, 730},
      {"EmptyClockGetsMinimum", 0, 0, 0, false, 10},
      {"EmptyClockWithIncrement", 0, 1000, 0, false, 10},
      {"NearlyEmptyClockNeverPlannedPast", 0, 0, 12, false, 1},
      {"LowClockSmallIncrementShrinksTheMinimum", 0, 10, 60, false, 1},
      {"ShortClockKeepsHalfTheTargetAfterOverhead", 0, 10, 200, false, 6},
      {"MinimumOnAFullerClock", 0, 0, 1000, false, 16},
      {"MinimumTenMs", 40, 0, 2000, false, 38},
      {"NegativeClock", 0, 0, -500, false, 10},
      {"NegativeMovesToGoAsSuddenDeath", -3, 0, 60000, false, 1702},
      {"HugeClockNoOverflow", 0, 0, INT64_C(1) << 62, false, (((INT64_C(1) << 40) - 75) / 35) - DefaultMoveOverhead},
      {"OneSecondPlusTenMs", 0, 10, 1000, false, 25},
  };
  for (const auto& c : cases) {
    std::int64_t t = TimeManager::clockTarget(c.movesToGo, c.increment, c.timeLeft, c.pondering);
    EXPECT_EQ(t, c.target) << c.name;
    // An empty or negative clock is left out because its target is the 10 ms minimum, which is
    // more than the time left.
    if (c.timeLeft > 0) {
      EXPECT_LT(t, c.timeLeft) << c.name;
    }
  }
}

// No clock and increment may produce a plan (with its extension) past the
// time left.
TEST(TimeManager, PlanNeverPassesClock) {
  // Very short clocks cannot keep the full reserve, so the bound falls back to half the time,
  // rounded up: 10 ms of 20, and 1 ms of 1. maximum() is used because a search may run into its
  // extension, not just to its target.
  for (std::int64_t left : {1, 20, 80, 100, 500, 1000, 5000, 60000, 600000})
    for (std::int64_t inc : {0, 10, 100, 1000, 5000, 30000})
      for (int mtg : {0, 1, 2, 5, 40})
        for (bool ponder : {false, true}) {
          SearchLimits limits = uciClock(left, inc, 0, mtg);
          limits.ponderingAllowed = ponder;
          const TimePlan plan = TimeManager::plan(limits, White);
          EXPECT_LE(plan.maximum(), std::max<std::int64_t>(left - ClockReserve, (left + 1) / 2))
              << left << " " << inc << " " << mtg << " " << ponder;
        }
}

// The extension is 2.5 targets, but only if the clock holds more than ten targets, or six with an
// increment: exactly 10000 or 6000 ms for a target of 1000 gives none. Target and extension
// together stay within an eighth of the usable clock: (10001 - 75) / 8 = 1240, less 1000, leaves
// 240.
TEST(TimeManager, ClockExtension) {
  struct Case {
    const char* name;
    std::int64_t target, left, inc;
    std::int64_t extra;
  } cases[] = {
      {"NoIncrementPlentyLeft", 1000, 40000, 0, 2500},
      {"NoIncrementNotTenTargets", 1000, 10000, 0, 0},
      {"IncrementSixTargets", 1000, 40000, 100, 2500},
      {"IncrementNotSixTargets", 1000, 6000, 100, 0},
      // 2500 with 10001 ms left would leave too little for the game.
      {"ExtensionWithinAnEighthOfTheClock", 1000, 10001, 0, 240},
  };
  // The call takes the increment before the time left, the reverse of the order in the table.
  for (const auto& c : cases) EXPECT_EQ(TimeManager::clockExtension(c.target, c.inc, c.left), c.extra) << c.name;
}

// The plan from the limits, the side and the game ply.
TEST(TimeManager, PlansTheMoveOfTheSideToMove) {
  // Several extensions here come from the limit of an eighth, not from 2.5 targets. For Black's
  // 3502 it is 59925 / 8 = 7490 less 3502 = 3988, and for 3990 with ten moves to go it is 5000 -
  // 3990 = 1010. With four moves to go the clock does not hold ten targets, so there is no
  // extension.
  struct Case {
    const char* name;
    SearchLimits limits;
    Color side;
    std::int64_t optimum, extension, movesToGo;
  } cases[] = {
      {"SuddenDeath", uciClock(60000), White, MinuteTarget, MinuteExtension, 0},
      {"OwnIncrementCounts", uciClock(60000, 0, 2000), Black, 3502, 3988, 0},
      {"OpponentsIncrementDoesNot", uciClock(60000, 0, 2000), White, MinuteTarget, MinuteExtension, 0},
      {"MovesToGo", uciClock(60000, 0, 0, 4), White, 14981 - DefaultMoveOverhead, 0, 4},
      {"PonderingAddsThirty", pondering(uciClock(60000)), White, 2215, 5275, 0},
      // Level 40 moves: 40 to go at the start, 10 after 60 plies, 40 again after 80.
      {"LevelFirstMove", level(40075, 40, 0), White, 1000 - DefaultMoveOverhead, 2475, 40},
      {"LevelTenToGo", level(40075, 40, 60), White, 4000 - DefaultMoveOverhead, 1010, 10},
      {"LevelNewSession", level(40075, 40, 80), White, 1000 - DefaultMoveOverhead, 2475, 40},
      {"LevelWholeGame", level(40075, 0, 80), White, 40000 / 35 - DefaultMoveOverhead, 2830, 0},
      {"FixedTime", SearchLimits::fixedTime(1000), White, 1000, 0, 0},
      {"Endless", SearchLimits::infinite(), White, UnlimitedTime, 0, 0},
      {"Depth", SearchLimits::depthLimit(8), Black, UnlimitedTime, 0, 0},
  };
  for (const auto& c : cases) {
    const TimePlan p = TimeManager::plan(c.limits, c.side);
    EXPECT_EQ(p.optimum, c.optimum) << c.name;
    EXPECT_EQ(p.extension, c.extension) << c.name;
    EXPECT_EQ(p.movesToGo, c.movesToGo) << c.name;
  }
  EXPECT_FALSE(TimeManager::plan(uciClock(60000), White).clipped);
  // The case where 1826 ms would be wanted from a clock of 1000 and the target is cut to 730.
  EXPECT_TRUE(TimeManager::plan(uciClock(1000, 2000), White).clipped);
}

// fixedTimeFromSeconds keeps back a tenth, at most 100 ms: 50 of 500, 100 of 1000 and still 100 of
// 5000. Zero and negative seconds give a negative result, so a caller can tell them from a real
// time.
TEST(TimeManager, FixedTimesKeepAReserve) {
  EXPECT_EQ(TimeManager::fixedTimeFromSeconds(1.0), 900);
  EXPECT_EQ(TimeManager::fixedTimeFromSeconds(5.0), 4900);
  EXPECT_EQ(TimeManager::fixedTimeFromSeconds(0.5), 450);
  EXPECT_LT(TimeManager::fixedTimeFromSeconds(0), 0);
  EXPECT_LT(TimeManager::fixedTimeFromSeconds(-2), 0);
  // Converting a double that does not fit an integer is undefined in C++, so a huge value has to
  // be limited before the conversion.
  EXPECT_GT(TimeManager::fixedTimeFromSeconds(1e300), 0);
  for (std::int64_t given : {1, 10, 100, 1000, 60000}) {
    // A budget must be below the time given, yet at least 1. For 1 ms both cannot hold, so the
    // added 1 lets the budget equal it.
    EXPECT_LT(TimeManager::fixedTimeBudget(given), given + (given == 1));
    EXPECT_GE(TimeManager::fixedTimeBudget(given), 1);
  }
  EXPECT_EQ(TimeManager::fixedTimeBudget(1000), 950);
  EXPECT_EQ(TimeManager::fixedTimeBudget(UnlimitedTime), UnlimitedTime);
}

// A larger move overhead comes off every timed move; the default is today's
// timing, and no overhead leaves a move with nothing.
TEST(TimeManager, MoveOverheadComesOffEachMove) {
  SearchLimits limits = uciClock(60000);
  limits.moveOverhead = 200;
  // MinuteTarget already has the default overhead taken off; adding it back gives 1712, from which
  // the 200 comes off: 1512.
  EXPECT_EQ(TimeManager::plan(limits, White).optimum, MinuteTarget + DefaultMoveOverhead - 200);
  limits.moveOverhead = 5000;  // never more than half the target
  // Half of 1712 is kept, 856. The + 1 rounds an odd value up.
  EXPECT_EQ(TimeManager::plan(limits, White).optimum, (MinuteTarget + DefaultMoveOverhead + 1) / 2);
  limits.moveOverhead = 0;
  EXPECT_EQ(TimeManager::plan(limits, White).optimum, MinuteTarget + DefaultMoveOverhead);

  // The reserve is the larger of a twentieth and the overhead, but at most a fifth of the time.
  // For 1000 ms an overhead of 0 still keeps back 50, for 100 ms an overhead of 5000 takes only
  // 20, and for 30 ms the default takes 6 instead of 10.
  EXPECT_EQ(TimeManager::fixedTimeBudget(1000, 200), 800);
  EXPECT_EQ(TimeManager::fixedTimeBudget(1000, 0), 950);
  EXPECT_EQ(TimeManager::fixedTimeBudget(100, 5000), 80);
  EXPECT_EQ(TimeManager::fixedTimeBudget(30, DefaultMoveOverhead), 24);
}

// A time manager whose watchdog stops nothing; the tests below never wait
// for it.
class TimeManagerTest : public ::testing::Test {
 protected:
  // The tests pass elapsed times in as arguments, so the real start time has no bearing on their
  // expected numbers.
  void start(const SearchLimits& limits, Color side = White) { time.start(limits, side, Clock::now()); }
  // Many tests call finish() themselves after each case, so here it often runs a second time with
  // no search started in between.
  void TearDown() override { time.finish(); }
  TimeManager time{[] {}};
};

// The edges differ by kind. A clock search may use its target to the last millisecond and is out
// one later, while a fixed time is out as soon as it is reached. Failing high moves the clock's
// edge to 1702 + 4255 = 5957 and does nothing for a fixed time.
TEST_F(TimeManagerTest, KnowsWhenTimeIsUp) {
  struct Case {
    const char* name;
    SearchLimits limits;
    std::int64_t at;
    bool rootFailingHigh, out;
  } cases[] = {
      {"ClockAtTarget", uciClock(60000), MinuteTarget, false, false},
      {"ClockPastTarget", uciClock(60000), MinuteTarget + 1, false, true},
      {"RootFailingHighGetsTheExtension", uciClock(60000), MinuteTarget + 1, true, false},
      {"ExtensionEndsToo", uciClock(60000), MinuteTarget + MinuteExtension + 1, true, true},
      {"FixedBeforeItsTime", SearchLimits::fixedTime(1000), 999, false, false},
      {"FixedAtItsTime", SearchLimits::fixedTime(1000), 1000, true, true},
      {"Endless", SearchLimits::infinite(), UnlimitedTime * 2, false, false},
      {"Depth", SearchLimits::depthLimit(5), UnlimitedTime * 2, false, false},
  };
  for (const auto& c : cases) {
    start(c.limits);
    EXPECT_EQ(time.outOfTime(c.at, c.rootFailingHigh), c.out) << c.name;
    time.finish();
  }
}

// What a search may do with its time, by kind of search.
TEST_F(TimeManagerTest, EarlyEndsDepthCapAndCheckInterval) {
  // The same cap of 5 is given to a clock search and to a depth search; only the clock search
  // obeys it.
  SearchLimits capped = uciClock(60000);
  capped.depthCap = 5;
  SearchLimits depthCapped = SearchLimits::depthLimit(9);
  depthCapped.depthCap = 5;
  struct Case {
    const char* name;
    SearchLimits limits;
    bool mayEndEarly, capAtFive;
    // The number of nodes between two looks at the clock. It shrinks with a short clock target,
    // 559 or 45 ms, but a fixed time of 50 ms keeps 256.
    int interval;
  } cases[] = {
      {"Clock", capped, true, true, 256},
      {"ShortClock", uciClock(20000), true, false, 128},    // 559 ms
      {"VeryShortClock", uciClock(2000), true, false, 64},  // 45 ms
      {"Pondering", inBackground(uciClock(60000)), false, false, 256},
      {"FixedTime", SearchLimits::fixedTime(50), true, false, 256},
      {"Endless", SearchLimits::infinite(), false, false, 256},
      {"DepthIgnoresTheCap", depthCapped, false, false, 256},
  };
  for (const auto& c : cases) {
    start(c.limits);
    EXPECT_EQ(time.mayEndEarly(), c.mayEndEarly) << c.name;
    EXPECT_FALSE(time.depthCapReached(4)) << c.name;
    EXPECT_EQ(time.depthCapReached(5), c.capAtFive) << c.name;
    EXPECT_EQ(time.checkInterval(), c.interval) << c.name;
    time.finish();
  }
}

TEST_F(TimeManagerTest, CheckIntervalFollowsTheNodeRate) {
  // tuneCheckInterval takes only the node count, so the time must be reported through clockRead
  // first. A result of 0 means that nothing was changed.
  start(uciClock(60000));
  time.clockRead(200);
  EXPECT_EQ(time.tuneCheckInterval(1000000), 0);  // too early to tell
  EXPECT_EQ(time.checkInterval(), 256);
  time.clockRead(1000);
  EXPECT_EQ(time.tuneCheckInterval(1600000), 2000);  // 1.6M nodes * 20 / (1000 ms * 16)
  time.clockRead(1650);
  // 1600000 * 20 / (1650 * 16) = 1212. The target of 1702 is only 52 ms away, so half of it is
  // used.
  EXPECT_EQ(time.tuneCheckInterval(1600000), 606);  // halved within 100 ms of the target
  EXPECT_EQ(time.checkInterval(), 606);
}

// The per-iteration updates, as a list of what the search reports.
enum class Step {
  FailLow,      // a root search failed low
  FailHigh,     // a root search failed high
  Resolved,     // a root search ended inside its window
  ClockAt,      // the clock read `ms`
  FailingHigh,  // the clock read `ms` while the root move fails high
  EasyMove,     // the easy move (after iteration 3) is kEasy
  BestIsEasy,   // an iteration ended with kEasy best
  BestIsOther   // an iteration ended with another move best
};
// ms matters only for the two steps that report a clock reading; the others leave it at 0.
struct Event {
  Step step;
  std::int64_t ms = 0;
};
// The expectations need only that these two differ.
constexpr Move kEasy = 0x0C1C, kOther = 0x0B1B;

// Each case replays what a search would report and then compares the two limits. maximum equals
// optimum until an extension is granted, and grows by the planned extension when one is. An easy
// move cuts the optimum to 567 only if the last reported time is already past that third; 600 is,
// 500 is not. A second cut would give 567 / 3 = 189, which EasyMoveOnlyOnce rules out.
TEST_F(TimeManagerTest, UpdatesPerIteration) {
  struct Case {
    const char* name;
    SearchLimits limits;
    std::vector<Event> events;
    std::int64_t optimum, maximum;
  } cases[] = {
      {"NothingHappens", uciClock(60000), {}, MinuteTarget, MinuteTarget},
      {"FailLowExtends", uciClock(60000), {{Step::FailLow}}, MinuteTarget, MinuteTarget + MinuteExtension},
      {"FailHighExtends", uciClock(60000), {{Step::FailHigh}}, MinuteTarget, MinuteTarget + MinuteExtension},
      {"ResolvedFailTakesItBack", uciClock(60000), {{Step::FailLow}, {Step::Resolved}}, MinuteTarget, MinuteTarget},
      {"FailingHighMidIteration",
       uciClock(60000),
       {{Step::FailingHigh, 500}},
       MinuteTarget,
       MinuteTarget + MinuteExtension},
      {"FixedTimeNeverExtends", SearchLimits::fixedTime(1000), {{Step::FailLow}}, 1000, 1000},
      {"EndlessNeverExtends", SearchLimits::infinite(), {{Step::FailHigh}}, UnlimitedTime, UnlimitedTime},
      // A third of 1702 is 567.
      {"EasyMoveCutsToAThird",
       uciClock(60000),
       {{Step::EasyMove}, {Step::ClockAt, 600}, {Step::BestIsEasy}},
       567,
       567},
      {"EasyMoveNotBeforeAThird",
       uciClock(60000),
       {{Step::EasyMove}, {Step::ClockAt, 500}, {Step::BestIsEasy}},
       MinuteTarget,
       MinuteTarget},
      {"EasyMoveOnlyOnce",
       uciClock(60000),
       {{Step::EasyMove}, {Step::ClockAt, 600}, {Step::BestIsEasy}, {Step::BestIsEasy}},
       567,
       567},
      {"EasyMoveReplacedAfterIterationThree",
       uciClock(60000),
       {{Step::EasyMove}, {Step::BestIsOther}, {Step::ClockAt, 600}, {Step::BestIsEasy}},
       MinuteTarget,
       MinuteTarget},
      {"EasyMoveNotWhileExtended",
       uciClock(60000),
       {{Step::EasyMove}, {Step::FailLow}, {Step::ClockAt, 600}, {Step::BestIsEasy}},
       MinuteTarget,
       MinuteTarget + MinuteExtension},
      {"EasyMoveNotWhilePondering",
       inBackground(uciClock(60000)),
       {{Step::EasyMove}, {Step::ClockAt, 600}, {Step::BestIsEasy}},
       MinuteTarget,
       MinuteTarget},
      {"EasyMoveNotOnAFixedTime",
       SearchLimits::fixedTime(3000),
       {{Step::EasyMove}, {Step::ClockAt, 1500}, {Step::BestIsEasy}},
       3000,
       3000},
  };
  for (const auto& c : cases) {
    start(c.limits);
    // The easy move is set after iteration 3, so the first iteration reported done is number 4.
    int iteration = 3;
    for (const Event& e : c.events) {
      switch (e.step) {
        case Step::FailLow:
          // A failed root search is reported in two calls, first how it ended and then the
          // direction of the failure. Resolved makes only the first, with both flags false, and
          // that takes an extension back.
          time.rootResolved(true, false);
          time.rootFailed(false);
          break;
        case Step::FailHigh:
          time.rootResolved(false, true);
          time.rootFailed(true);
          break;
        case Step::Resolved: time.rootResolved(false, false); break;
        case Step::ClockAt:
          // iterationDone gets no time of its own, so the easy move test relies on the time stored
          // here.
          time.clockRead(e.ms);
          time.outOfTime(e.ms, false);
          break;
        case Step::FailingHigh:
          time.clockRead(e.ms);
          // The result is dropped because the call is made for its effect: with the flag true it
          // grants the extension, even at 500 ms, long before the target.
          time.outOfTime(e.ms, true);
          break;
        case Step::EasyMove: time.setEasyMove(kEasy); break;
        // iterationDone compares its move with the easy move. One iteration with another best move
        // drops the easy move for good, so kEasy coming back later no longer cuts the time.
        case Step::BestIsEasy: time.iterationDone(++iteration, kEasy); break;
        case Step::BestIsOther: time.iterationDone(++iteration, kOther); break;
      }
    }
    EXPECT_EQ(time.optimum(), c.optimum) << c.name;
    EXPECT_EQ(time.maximum(), c.maximum) << c.name;
    time.finish();
  }
}

// A ponder hit turns a running background search into a timed one. A hit that arrives before
// start() is kept and applied by the next start(), unless it is cancelled. It names no side, so
// the plan uses the side given to start(): Black's increment of 2000 gives 1712 + 1800 - 10 =
// 3502. A depth limit as the hit leaves the search unlimited and in the background.
TEST_F(TimeManagerTest, PonderHit) {
  struct Case {
    const char* name;
    bool beforeStart, cancelled;
    SearchLimits hit;
    Color side;
    TimeControlKind kind;
    bool background;
    std::int64_t optimum;
  } cases[] = {
      {"ClockDuringThePonderSearch", false, false, uciClock(60000), White, ClockLimit, false, MinuteTarget},
      {"BeforeTheSearchStarts", true, false, uciClock(60000), White, ClockLimit, false, MinuteTarget},
      {"CancelledBeforeTheStart", true, true, uciClock(60000), White, FixedTime, true, UnlimitedTime},
      {"PlannedForTheSearchingSide", false, false, uciClock(60000, 0, 2000), Black, ClockLimit, false, 3502},
      {"PlannedForTheSideOfTheNextSearch", true, false, uciClock(60000, 0, 2000), Black, ClockLimit, false, 3502},
      {"FixedTimeStaysFixed", false, false, SearchLimits::fixedTime(400), White, FixedTime, false, 400},
      {"DepthLimitChangesNothing", false, false, SearchLimits::depthLimit(6), White, FixedTime, true, UnlimitedTime},
  };
  for (const auto& c : cases) {
    if (c.beforeStart) {
      time.ponderHit(c.hit);
      if (c.cancelled) time.cancelPonderHit();
      start(inBackground(SearchLimits::infinite()), c.side);
    } else {
      start(inBackground(SearchLimits::infinite()), c.side);
      time.ponderHit(c.hit);
    }
    EXPECT_EQ(time.kind(), c.kind) << c.name;
    EXPECT_EQ(time.background(), c.background) << c.name;
    EXPECT_EQ(time.optimum(), c.optimum) << c.name;
    time.finish();
  }
  // A hit taken by one search does not reach the next.
  time.ponderHit(uciClock(60000));
  start(inBackground(SearchLimits::infinite()));
  time.finish();
  // The first search used up the hit, so this one must stay as it was started.
  start(inBackground(SearchLimits::infinite()));
  EXPECT_TRUE(time.unlimited());
  EXPECT_TRUE(time.background());
}

// The watchdog stops a search at its deadline, also one that a ponder hit
// sets in the past.
TEST(TimeManagerConcurrent, WatchdogStopsTheSearchAtItsDeadline) {
  // The counter is atomic because the watchdog raises it while the test thread reads it. It is
  // declared before the manager and so outlives the callback that refers to it.
  std::atomic<int> stops{0};
  TimeManager time([&] { ++stops; });
  auto waitForStop = [&] {
    // The ten seconds only keep a missing stop from hanging the test.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (stops.load() == 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return stops.load() > 0;
  };

  const auto start = Clock::now();
  // The same start point goes to the manager and to the check below, so the 40 ms are measured
  // from one moment.
  time.start(SearchLimits::fixedTime(40), White, start);
  ASSERT_TRUE(waitForStop());
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
  // Ends the first search before the counter is reset, so that its stop is not counted for the
  // second.
  time.finish();

  stops = 0;
  // The search began a second ago without a deadline. The hit's 100 ms count from that start, so
  // the deadline is already about 900 ms past when it is set, and the waiting watchdog has to
  // notice the change.
  time.start(inBackground(SearchLimits::infinite()), White, Clock::now() - std::chrono::seconds(1));
  time.ponderHit(SearchLimits::fixedTime(100));
  EXPECT_TRUE(waitForStop());
  time.finish();
}

}  // namespace
}  // namespace ostrel
