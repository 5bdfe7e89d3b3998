#pragma once
// The clock as the protocols set it: a depth limit, a fixed time per move,
// or the engine's clock. All times are milliseconds, 64-bit. The time
// manager of the search makes the plan from it.
#include <cstddef>
#include <cstdint>

#include "core/types.h"
#include "search/limits.h"

namespace ostrel {

struct TimeControl {
  TimeControlKind kind = ClockLimit;
  std::int64_t timeLeft = 0;  // the engine's clock
  std::int64_t oppTime = 0;   // the opponent's clock
  std::int64_t timeTarget = 0;
  std::int64_t lastTimeTarget = UnlimitedTime;  // of the last timed search
  std::int64_t fixedTime = 0;
  // The ms "st" held back from the time it was given; -1: none (UCI
  // movetime), the search's own reserve applies.
  std::int64_t fixedTimeReserve = -1;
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

// The limits of a fixed time per move with one reserve: st's own (or the
// move overhead when that is larger), or the one a search needs to answer
// within the time.
SearchLimits fixedTimeLimits(const TimeControl& tc, std::int64_t moveOverhead);

// Clock limits for a search: UCI gives each side's increment and the moves
// to go; Winboard one increment and a level repeating from the plies played.
SearchLimits clockLimits(const TimeControl& tc, bool uci, std::size_t pliesPlayed);

}  // namespace ostrel
