#include "session/timecontrol.h"

#include <algorithm>
#include <string>

#include "core/lines.h"

namespace ostrel {

std::int64_t calcTimeTarget(std::int64_t movesToGo, std::int64_t increment, std::int64_t timeLeft,
                            bool ponderingAllowed, bool trace) {
  if (trace) writeLine("# movestogo=" + std::to_string(movesToGo) + " time_left=" + std::to_string(timeLeft));
  // Front ends may send anything; a negative count or clock plans nothing.
  movesToGo = std::max<std::int64_t>(movesToGo, 0);
  increment = std::clamp<std::int64_t>(increment, 0, UnlimitedTime);
  timeLeft = std::clamp<std::int64_t>(timeLeft, 0, INT64_C(1) << 40);
  std::int64_t t = std::max<std::int64_t>(timeLeft - ClockReserve, 0);
  std::int64_t d = movesToGo == 0 ? 35 : movesToGo;
  std::int64_t target = t / d + increment * 9 / 10;
  if (ponderingAllowed && d > 4) target = static_cast<std::int64_t>(static_cast<float>(target) * 1.3f);
  // The increment arrives only after the move: the plan must fit the clock.
  if (target >= t) {
    if (trace) writeLine("# warning : time_target >= time_left");
    target = t * 8 / 10;
  }
  // Every move also costs the round trip to the front end and the search's
  // granularity; on a short clock that, not the thinking, empties it.
  target -= std::min(MoveOverhead, target / 2);
  // At least 10 ms, but on a nearly empty clock the minimum shrinks with it:
  // a fixed 10 ms per move would use up more than a small increment brings
  // back. An unknown clock (0) keeps the plain minimum.
  std::int64_t floor = timeLeft <= 0 ? 10 : std::clamp<std::int64_t>(timeLeft / 100, 1, 10);
  target = std::max(target, floor);
  return target;
}

std::int64_t wbTimeTarget(const TimeControl& tc, std::size_t pliesPlayed, bool ponderingAllowed, bool trace) {
  std::int64_t m = 0;
  if (tc.levelMoves > 0) m = tc.levelMoves - static_cast<std::int64_t>((pliesPlayed / 2) % tc.levelMoves);
  return calcTimeTarget(m, tc.wbIncrement, tc.timeLeft, ponderingAllowed, trace);
}

std::int64_t uciTimeTarget(const TimeControl& tc, Color side, bool ponderingAllowed, bool trace) {
  return calcTimeTarget(tc.movestogo, side == White ? tc.winc : tc.binc, tc.timeLeft, ponderingAllowed, trace);
}

std::int64_t xtraTime(const TimeControl& tc, Color side, bool uci) {
  std::int64_t inc = uci ? (side == Black ? tc.binc : tc.winc) : tc.wbIncrement;
  if (tc.kind == DepthLimit || tc.kind == FixedTime) return 0;
  std::int64_t extra = 0;
  if ((inc <= 0 && tc.timeLeft > 10 * tc.timeTarget) || (inc > 0 && tc.timeLeft > 6 * tc.timeTarget))
    extra = static_cast<std::int64_t>(static_cast<double>(tc.timeTarget) * 2.5);
  // Target and extension together stay within an eighth of the clock.
  std::int64_t room = (tc.timeLeft - ClockReserve) / 8 - tc.timeTarget;
  return std::clamp<std::int64_t>(extra, 0, std::max<std::int64_t>(room, 0));
}

std::int64_t fixedTimeBudget(std::int64_t givenMs) {
  if (givenMs >= UnlimitedTime) return UnlimitedTime;
  // A fifth of a short allowance, at most 50 ms of a long one.
  std::int64_t reserve = std::min<std::int64_t>(givenMs / 5, 50);
  return std::max<std::int64_t>(givenMs - reserve, 1);
}

std::int64_t stTime(double seconds) {
  if (!(seconds > 0)) return -1;
  seconds = std::min(seconds, 1e7);
  float x = static_cast<float>(seconds);
  float reserve = std::min(static_cast<float>(static_cast<std::int64_t>(x * 100)), 100.0f);
  return std::max<std::int64_t>(static_cast<std::int64_t>(x * 1000 - reserve), 1);
}

}  // namespace ostrel
