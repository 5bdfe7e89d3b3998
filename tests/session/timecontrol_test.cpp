/*
 * Pins the arithmetic that turns clock data into milliseconds for one move, for UCI and Winboard
 * play. calcTimeTarget takes bare numbers, while uciTimeTarget and wbTimeTarget read a
 * TimeControl; xtraTime then takes the target stored there and says how much longer a search may
 * run. stTime and fixedTimeBudget cover fixed times per move. Many expected values are exact, so a
 * change of rounding, reserve or overhead shows up here.
 */
#include "session/timecontrol.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct TargetCase {
  const char* name;
  std::int64_t movesToGo, increment, timeLeft;
  bool pondering;
  std::int64_t target;
};

TEST(TimeControl, CalcTimeTarget) {
  // Sudden death shares the clock, less 75 ms, over 35 moves: (60000 - 75) / 35 = 1712. Four moves
  // to go give 59925 / 4 = 14981, and a clock of 2^62 counts as 2^40.
  const TargetCase cases[] = {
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
      {"HugeClockNoOverflow", 0, 0, INT64_C(1) << 62, false, (((INT64_C(1) << 40) - 75) / 35) - MoveOverhead},
      {"OneSecondPlusTenMs", 0, 10, 1000, false, 25},
  };
  for (const TargetCase& c : cases) {
    std::int64_t t = calcTimeTarget(c.movesToGo, c.increment, c.timeLeft, c.pondering, false);
    EXPECT_EQ(t, c.target) << c.name;
    // An empty or negative clock still gets a target of 10 ms, which is not below the time left,
    // so those rows skip this check.
    if (c.timeLeft > 0) {
      EXPECT_LT(t, c.timeLeft) << c.name;
    }
  }
}

// No clock and increment may produce a plan (with its extension) past the
// time left.
TEST(TimeControl, PlanNeverPassesClock) {
  for (std::int64_t left : {1, 20, 80, 100, 500, 1000, 5000, 60000, 600000})
    for (std::int64_t inc : {0, 10, 100, 1000, 5000, 30000})
      for (int mtg : {0, 1, 2, 5, 40})
        for (bool ponder : {false, true}) {
          TimeControl tc;
          tc.timeLeft = left;
          tc.winc = inc;
          tc.movestogo = mtg;
          // xtraTime works from tc.timeTarget, so the target has to be stored before the extension
          // is asked for.
          tc.timeTarget = uciTimeTarget(tc, White, ponder, false);
          std::int64_t plan = tc.timeTarget + xtraTime(tc, White, true);
          EXPECT_LE(plan, std::max<std::int64_t>(left - ClockReserve, (left + 1) / 2))
              << left << " " << inc << " " << mtg << " " << ponder;
        }
}

// The second argument counts plies: 60 are 30 moves by each side, which leaves 10 of the 40, so
// 40000 / 10 = 4000.
TEST(TimeControl, WinboardMovesToGoFollowsLevel) {
  TimeControl tc;
  tc.levelMoves = 40;
  tc.timeLeft = 40 * 1000 + ClockReserve;
  EXPECT_EQ(wbTimeTarget(tc, 0, false, false), 1000 - MoveOverhead);   // 40 to go
  EXPECT_EQ(wbTimeTarget(tc, 60, false, false), 4000 - MoveOverhead);  // 10 to go
  EXPECT_EQ(wbTimeTarget(tc, 80, false, false), 1000 - MoveOverhead);  // a new period
  tc.levelMoves = 0;
  EXPECT_EQ(wbTimeTarget(tc, 80, false, false), 40000 / 35 - MoveOverhead);
}

struct ExtraCase {
  const char* name;
  TimeControlKind kind;
  std::int64_t target, left, inc;
  std::int64_t extra;
};

TEST(TimeControl, XtraTime) {
  // The clock must exceed ten targets, or six with an increment, before time is added. The 240
  // fits 10001 / 8 = 1250 less the target of 1000 and the overhead of 10.
  const ExtraCase cases[] = {
      {"NoIncrementPlentyLeft", ClockLimit, 1000, 40000, 0, 2500},
      {"NoIncrementNotTenTargets", ClockLimit, 1000, 10000, 0, 0},
      {"IncrementSixTargets", ClockLimit, 1000, 40000, 100, 2500},
      {"IncrementNotSixTargets", ClockLimit, 1000, 6000, 100, 0},
      // 2500 with 10001 ms left would leave too little for the game.
      {"ExtensionWithinAnEighthOfTheClock", ClockLimit, 1000, 10001, 0, 240},
      {"FixedTimeNone", FixedTime, 1000, 100000, 0, 0},
      {"DepthNone", DepthLimit, 1000, 100000, 0, 0},
  };
  for (const ExtraCase& c : cases) {
    TimeControl tc;
    tc.kind = c.kind;
    tc.timeTarget = c.target;
    tc.timeLeft = c.left;
    tc.binc = c.inc;
    tc.wbIncrement = c.inc;
    EXPECT_EQ(xtraTime(tc, Black, true), c.extra) << c.name;
    EXPECT_EQ(xtraTime(tc, Black, false), c.extra) << c.name << " (Winboard)";
  }
}

TEST(TimeControl, FixedTimesKeepAReserve) {
  EXPECT_EQ(stTime(1.0), 900);
  EXPECT_EQ(stTime(5.0), 4900);
  EXPECT_EQ(stTime(0.5), 450);
  EXPECT_LT(stTime(0), 0);
  EXPECT_LT(stTime(-2), 0);
  EXPECT_GT(stTime(1e300), 0);
  for (std::int64_t given : {1, 10, 100, 1000, 60000}) {
    // For 1 ms the bound is 2, so together with the next check the budget must be exactly 1.
    EXPECT_LT(fixedTimeBudget(given), given + (given == 1));
    EXPECT_GE(fixedTimeBudget(given), 1);
  }
  EXPECT_EQ(fixedTimeBudget(1000), 950);
  EXPECT_EQ(fixedTimeBudget(UnlimitedTime), UnlimitedTime);
}

}  // namespace
}  // namespace ostrel
