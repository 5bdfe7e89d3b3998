#pragma once
// What bounds one search: depth, the clock or a fixed time, nodes, the root
// moves to look at, and the conventions of the caller's protocol.
#include <cstdint>
#include <vector>

#include "core/types.h"

namespace ostrel {

enum TimeControlKind : int { DepthLimit = 0, ClockLimit = 1, FixedTime = 2 };

// A time limit of this many ms means none (infinite, ponder, analysis).
constexpr std::int64_t UnlimitedTime = 9999999;
constexpr int MaxSearchIterations = 61;
// What each move costs besides thinking (the round trip to the front end, a
// busy machine), kept back from every timed move unless the user says more.
constexpr std::int64_t DefaultMoveOverhead = 10;

struct SearchLimits {
  TimeControlKind type = DepthLimit;

  // ClockLimit: the engine's clock, from which the time manager plans the
  // move. All times in ms.
  std::int64_t timeLeft = 0;
  std::int64_t increment[2] = {0, 0};  // added after each move, by colour
  int movesToGo = 0;                   // to the next time control; 0: the rest of the game
  int movesPerSession = 0;             // a control repeating every N moves, counted from gamePly; 0: use movesToGo
  int gamePly = 0;                     // plies played before the root
  bool ponderingAllowed = false;       // the engine also thinks on the opponent's time: plan longer moves
  std::int64_t moveOverhead = DefaultMoveOverhead;  // ms kept back from each move's target

  // FixedTime: ms the search may take, from its start.
  std::int64_t timeLimit = UnlimitedTime;

  int depth = MaxSearchIterations;  // plies, for DepthLimit (at most MaxSearchIterations)
  int depthCap = 0;                 // other kinds: stop once this depth is complete; 0: none
  std::uint64_t nodes = 0;          // stop after about this many nodes (all threads); 0: none
  bool background = false;          // pondering or analysis
  bool trace = false;               // "# " trace lines

  // Conventions of the protocol the caller speaks.
  bool judgeGameEnd = true;           // a drawn root gets no search; a hopeless score resigns
  bool stopOnMate = true;             // a proved mate ends the search (a clock search always ends)
  bool reportInBackground = false;    // iterations are reported while pondering too
  std::int64_t progressInterval = 0;  // ms between progress reports; 0: none

  std::vector<Move> excludedMoves;  // root moves not to search
  std::vector<Move> searchMoves;    // only these root moves; empty: all

  static SearchLimits depthLimit(int plies) {
    SearchLimits l;
    l.depth = plies;
    return l;
  }
  static SearchLimits fixedTime(std::int64_t ms) {
    SearchLimits l;
    l.type = FixedTime;
    l.timeLimit = ms;
    return l;
  }
  static SearchLimits infinite() { return fixedTime(UnlimitedTime); }
  // Clock play with the same increment for both sides.
  static SearchLimits clock(std::int64_t timeLeftMs, std::int64_t incrementMs = 0, int movesToGo = 0) {
    SearchLimits l;
    l.type = ClockLimit;
    l.timeLeft = timeLeftMs;
    l.increment[White] = l.increment[Black] = incrementMs;
    l.movesToGo = movesToGo;
    return l;
  }
};

}  // namespace ostrel
