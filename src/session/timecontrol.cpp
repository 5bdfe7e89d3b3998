/*
 * Turns the stored clock settings into the limits one search runs under, either a fixed time per
 * move or a running clock with UCI or Winboard increments and session data.
 */
#include "session/timecontrol.h"

#include <algorithm>

#include "search/time_manager.h"

namespace ostrel {

SearchLimits fixedTimeLimits(const TimeControl& tc, std::int64_t moveOverhead) {
  if (tc.fixedTimeReserve < 0)
    return SearchLimits::fixedTime(TimeManager::fixedTimeBudget(tc.fixedTime, moveOverhead));
  // fixedTime already lacks the reserve, so only the overhead beyond it comes off: 1000 ms,
  // reserve 50 and overhead 80 give 970.
  const std::int64_t more = std::max<std::int64_t>(0, moveOverhead - tc.fixedTimeReserve);
  return SearchLimits::fixedTime(std::max<std::int64_t>(tc.fixedTime - more, 1));
}

SearchLimits clockLimits(const TimeControl& tc, bool uci, std::size_t pliesPlayed) {
  SearchLimits limits = SearchLimits::clock(tc.timeLeft);
  if (uci) {
    limits.increment[White] = tc.winc;
    limits.increment[Black] = tc.binc;
    limits.movesToGo = tc.movestogo;
  } else {
    limits.increment[White] = limits.increment[Black] = tc.wbIncrement;
    limits.movesPerSession = tc.levelMoves;
    limits.gamePly = static_cast<int>(pliesPlayed);
  }
  return limits;
}

}  // namespace ostrel
