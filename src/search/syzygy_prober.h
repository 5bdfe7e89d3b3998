#pragma once
// The search's tablebase hook backed by the Syzygy tables. It answers only
// what the registry currently holds: with nothing registered the search
// never probes. Loading the tables is the front end's business.
#include "search/tablebase_hook.h"

namespace ostrel {

class SyzygyProber final : public TablebaseProber {
 public:
  int maxPieces() const override;
  bool probeWdl(const Board& board, bool fiftyMoveRule, Score& score) override;
  // The root answer always judges with the fifty-move rule: the moves kept
  // are those that do not spoil the result the game can still reach.
  bool probeRoot(const Board& board, std::span<const Move> candidates, bool fiftyMoveRule, std::vector<Move>& moves,
                 Score& score) override;
};

// The process-wide instance the front end installs in its controller.
SyzygyProber& syzygyProber();

}  // namespace ostrel
