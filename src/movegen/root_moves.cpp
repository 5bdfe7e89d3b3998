/*
 * Keeps the legal root moves in a scored vector and hands them out by a running index. The
 * constructor fills the vector and orders it from the hash move and exchange values; later orders
 * use whatever scores stand in rootMoves. Both reorder and resetAndSort rewind the index, so a
 * call in mid-iteration starts the list again.
 */
#include "movegen/root_moves.h"

#include <algorithm>

#include "core/move.h"
#include "movegen/see.h"

namespace ostrel {

namespace {
constexpr int RootHashScore = 12800;
}  // namespace

RootMoveGenerator::RootMoveGenerator(Board& b, const SearchContext* state, Move hash)
    : MoveGenerator(b, state, 0, hash, NullMove) {
  const int n = generateLegal(moves);
  rootMoves.reserve(n);
  for (int i = 0; i < n; ++i) rootMoves.push_back({moves[i], 0});
  reorder(hashMove, 0, true);
}

Move RootMoveGenerator::nextMove(int& ordinalOut) {
  // At the end of the list ordinalOut is left untouched. Moves carrying ExcludedMark are still
  // returned, so the caller has to look at the mark.
  if (batchIndex >= int(rootMoves.size())) return NullMove;
  ordinalOut = ordinal++;
  return rootMoves[batchIndex++].move;
}

void RootMoveGenerator::clearSkipMarks() {
  for (RootMove& rm : rootMoves) rm.move &= ~SkipMark;
}

void RootMoveGenerator::stableSortByScore() {
  // Stability matters for ties: quiet moves all start at 0 and keep their generation order.
  std::stable_sort(rootMoves.begin(), rootMoves.end(),
                   [](const RootMove& a, const RootMove& b) { return a.score > b.score; });
}

void RootMoveGenerator::reorder(Move hash, int depth, bool initial) {
  batchIndex = 0;
  ordinal = 0;
  stage = Stage::Start;
  hashMove = hash;
  if (initial || depth < 4) {
    clearSkipMarks();
    if (initial) {
      for (RootMove& rm : rootMoves) {
        if (hash != NullMove && movesEqual(rm.move, hash)) {
          rm.move = withPhase(rm.move, PhaseHashMove);
          rm.score = RootHashScore;
        } else if (!isQuiet(rm.move)) {
          rm.score = see(board, rm.move);
          rm.move = withPhase(rm.move, rm.score < 0 ? PhaseLosingCapture : PhaseGoodCapture);
        } else {
          rm.move = withPhase(rm.move, PhaseQuiet);
          rm.score = 0;
        }
      }
    }
    stableSortByScore();
  } else if (hash != NullMove) {
    auto it = std::find_if(rootMoves.begin(), rootMoves.end(),
                           [hash](const RootMove& rm) { return movesEqual(rm.move, hash); });
    // Only one move changes its relative place: A B C D with hash move C becomes C A B D.
    if (it != rootMoves.end()) std::rotate(rootMoves.begin(), it, it + 1);
  }
}

void RootMoveGenerator::resetAndSort() {
  batchIndex = 0;
  ordinal = 0;
  stage = Stage::Start;
  clearSkipMarks();
  stableSortByScore();
}

int RootMoveGenerator::excludeMovesNotIn(std::span<const Move> allowed) {
  constexpr Move Low48 = (Move(1) << 48) - 1;
  int excluded = 0;
  for (RootMove& rm : rootMoves) {
    const bool found =
        std::any_of(allowed.begin(), allowed.end(), [&](Move a) { return ((a ^ rm.move) & Low48) == 0; });
    if (found) {
      // Clearing the mark lets a later call with another list readmit a move. An empty list
      // excludes everything.
      rm.move &= ~ExcludedMark;
    } else {
      rm.move |= ExcludedMark;
      ++excluded;
    }
  }
  return excluded;
}

}  // namespace ostrel
