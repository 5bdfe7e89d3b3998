#pragma once
// The root move list of the search.
#include <span>
#include <vector>

#include "movegen/movegen.h"

namespace ostrel {

struct RootMove {
  Move move;
  int score;
};

// Legal moves of the root position with one score each; the root search
// writes the scores and the list is reordered between iterations.
class RootMoveGenerator : public MoveGenerator {
 public:
  RootMoveGenerator(Board& board, const SearchContext* searchState = nullptr, Move hashMove = NullMove);

  Move nextMove(int& ordinal) override;
  ~RootMoveGenerator() override = default;
  Move nextEvasion(int& ordinal) override { return nextMove(ordinal); }
  bool moreMoves() const override { return batchIndex < int(rootMoves.size()); }

  // initial: rescore from scratch (hash move, exchange values). Shallow
  // iterations re-sort by the scores the search assigned; deeper ones only
  // bring the hash move to the front.
  void reorder(Move hashMove, int depth, bool initial);
  void resetAndSort();
  // Marks every move whose low 48 bits are not in `allowed`; returns how many.
  int excludeMovesNotIn(std::span<const Move> allowed);

  std::vector<RootMove> rootMoves;

 private:
  void clearSkipMarks();
  void stableSortByScore();
};

}  // namespace ostrel
