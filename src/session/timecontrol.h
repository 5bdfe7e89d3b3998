#pragma once
// How a search is limited: by depth, by a fixed time per move, or by a time
// target derived from the clock. All times are milliseconds, 64-bit.
#include <cstddef>
#include <cstdint>

#include "core/types.h"
#include "search/controller.h"

namespace ostrel {

struct TimeControl {
  TimeControlKind kind = ClockLimit;
  std::int64_t timeLeft = 0;  // the engine's clock
  std::int64_t oppTime = 0;   // the opponent's clock
  std::int64_t timeTarget = 0;
  std::int64_t lastTimeTarget = UnlimitedTime;  // of the last timed search
  std::int64_t fixedTime = 0;
  int depthLimit = 0;
  // Winboard "level".
  int levelMoves = 40;  // 0: the whole game
  double levelMinutes = 5.0;
  std::int64_t wbIncrement = 0;
  // UCI "go".
  int movestogo = 0;
  std::int64_t winc = 0;
  std::int64_t binc = 0;
  int uciDepthCap = 0;          // "depth" beside a clock: whichever limit comes first
  std::uint64_t nodeLimit = 0;  // "nodes"; 0: none
};

// Time kept back for the round trip to the front end and the clock's
// granularity; the plan is made from what remains.
constexpr std::int64_t ClockReserve = 75;
// What each move costs besides thinking, taken off each target.
constexpr std::int64_t MoveOverhead = 10;

// The time target for one move. Never plans past the time left.
std::int64_t calcTimeTarget(std::int64_t movesToGo, std::int64_t increment, std::int64_t timeLeft,
                            bool ponderingAllowed, bool trace);

// Winboard: moves to go from the level and the plies played so far.
std::int64_t wbTimeTarget(const TimeControl& tc, std::size_t pliesPlayed, bool ponderingAllowed, bool trace);

// UCI: the increment of the side to move.
std::int64_t uciTimeTarget(const TimeControl& tc, Color side, bool ponderingAllowed, bool trace);

// The extension the search may add when its root move fails high or low.
std::int64_t xtraTime(const TimeControl& tc, Color side, bool uci);

// "movetime" and "st": the time the search may use so that its move still
// arrives within the given time.
std::int64_t fixedTimeBudget(std::int64_t givenMs);

// "st" seconds to milliseconds: a tenth of the time, at most 100 ms, stays
// in reserve. Empty (negative) when the value is not above 0.
std::int64_t stTime(double seconds);

}  // namespace ostrel
