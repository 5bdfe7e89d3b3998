/*
 * Answers the search's tablebase questions by passing them to the Syzygy code and putting its
 * results into the hook's form, a bool with output arguments.
 */
#include "search/syzygy_prober.h"

#include <algorithm>

#include "core/move.h"
#include "tablebases/syzygy.h"

namespace ostrel {

int SyzygyProber::maxPieces() const { return largestTablebase(); }

bool SyzygyProber::probeWdl(const Board& board, bool fiftyMoveRule, Score& score) {
  score = probeWdlScore(board, fiftyMoveRule);
  return score != INVALID_SCORE;
}

// On false `moves` and `score` are left untouched. On true `moves` holds the allowed moves whose
// rootKey matches a candidate, in the order of the root record; it is empty if none matches.
bool SyzygyProber::probeRoot(const Board& board, std::span<const Move> candidates, bool /*fiftyMoveRule*/,
                             std::vector<Move>& moves, Score& score) {
  // Once per search, so the result record may live on the stack.
  TablebaseRoot root;
  if (!ostrel::probeRoot(board, root) || root.allowedCount == 0) return false;
  moves.clear();
  for (int i = 0; i < root.allowedCount; ++i) {
    const Move m = root.allowed[i];
    if (candidates.empty() ||
        std::any_of(candidates.begin(), candidates.end(), [m](Move c) { return rootKey(c) == rootKey(m); }))
      moves.push_back(m);
  }
  score = root.score;
  return true;
}

SyzygyProber& syzygyProber() {
  static SyzygyProber prober;
  return prober;
}

}  // namespace ostrel
