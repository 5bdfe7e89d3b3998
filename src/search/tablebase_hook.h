#pragma once
// What the search needs from endgame tablebases. The default form has no
// tables (largest size 0), so the search never probes; the tablebase code
// installs a prober of its own through the controller.
#include <span>
#include <vector>

#include "core/types.h"

namespace ostrel {

class Board;

class TablebaseProber {
 public:
  virtual ~TablebaseProber() = default;

  // Men in the largest table found; 0 when there are none.
  virtual int maxPieces() const { return 0; }

  // Win/draw/loss of the position, as a search score (TABLEBASE_WIN,
  // TABLEBASE_LOSS, 0, or a small value for a result spoilt by the fifty-move
  // rule). False when the position is not in the tables.
  virtual bool probeWdl(const Board& /*board*/, bool /*fiftyMoveRule*/, Score& /*score*/) { return false; }

  // The root moves that keep the best tablebase result, taken from
  // `candidates` (all legal moves when empty), and the score of the position.
  // False when the root is not in the tables.
  virtual bool probeRoot(const Board& /*board*/, std::span<const Move> /*candidates*/, bool /*fiftyMoveRule*/,
                         std::vector<Move>& /*moves*/, Score& /*score*/) {
    return false;
  }
};

}  // namespace ostrel
