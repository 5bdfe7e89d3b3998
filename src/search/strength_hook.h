#pragma once
// Playing-strength limiting as seen by the search. The default form does
// nothing, which is full strength; the strength code installs its own
// through the controller.
#include <cstdint>

#include "core/types.h"
#include "search/limits.h"

namespace ostrel {

class RootMoveGenerator;

// Settings the hook may change when a search starts.
struct StrengthSetup {
  int strength = 100;                      // 0..100
  bool background = false;                 // pondering or analysis
  std::int64_t timeLimit = UnlimitedTime;  // ms
  int legalRootMoves = 0;
  bool trace = false;
  int maxIterations = MaxSearchIterations;  // may be lowered
  int depthAdjust = 0;                      // quarter plies added to each iteration
  int rootMoveDelay = 0;                    // ms to pause after each root move
  int timeCheckInterval = 256;              // may be raised... or lowered, at least 1
  int strengthLevel = 0;                    // drawn once per search
  int nonPawnUnits = 62;                    // both sides' pieces in pawn units (3/3/5/9), each side capped at 31
};

class StrengthHook {
 public:
  virtual ~StrengthHook() = default;
  virtual void setUp(StrengthSetup& /*setup*/) {}
  // At the end of a thread's iterative deepening with completed depth below
  // 4: may pick a lesser root move instead of `best` (scores in the root
  // move list). Returns the move to play.
  virtual Move chooseMove(const RootMoveGenerator& /*root*/, Move best, Score /*bestScore*/,
                          const StrengthSetup& /*setup*/, int /*threadIndex*/) {
    return best;
  }
};

}  // namespace ostrel
