#pragma once
// What bounds one search: depth, time, nodes, the root moves to look at.
#include <cstdint>
#include <vector>

#include "core/types.h"

namespace ostrel {

enum TimeControlKind : int { DepthLimit = 0, ClockLimit = 1, FixedTime = 2 };

// A time limit of this many ms means none (infinite, ponder, analysis).
constexpr std::int64_t UnlimitedTime = 9999999;
constexpr int MaxSearchIterations = 61;

struct SearchLimits {
  TimeControlKind type = DepthLimit;
  std::int64_t timeLimit = UnlimitedTime;  // ms from the start of the search
  std::int64_t extraTime = 0;              // ms the clock search may add on root trouble
  int depth = MaxSearchIterations;         // plies, for DepthLimit (at most MaxSearchIterations)
  std::uint64_t nodes = 0;                 // stop after about this many nodes (all threads); 0: none
  bool background = false;                 // pondering or analysis
  bool uciMode = false;                    // UCI texts (moves in UCI form, no root draw shortcut)
  int traceLevel = 0;                      // 3: "# " trace lines; 1: console lines
  std::vector<Move> excludedMoves;         // root moves not to search
  std::vector<Move> searchMoves;           // only these root moves; empty: all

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
  // Clock play: aim at `targetMs`, allow `extraMs` more on root fail high/low.
  static SearchLimits clock(std::int64_t targetMs, std::int64_t extraMs) {
    SearchLimits l;
    l.type = ClockLimit;
    l.timeLimit = targetMs;
    l.extraTime = extraMs;
    return l;
  }
  static SearchLimits infinite() { return fixedTime(UnlimitedTime); }
};

}  // namespace ostrel
