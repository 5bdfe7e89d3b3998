/*
 * Records which moves did well, in tables indexed by ply or by piece and destination.
 * updateHistory adjusts up to two scores per move, the plain history and the counter-history row
 * chosen by the previous move, with the same decay rule. Moves that cannot index a piece table are
 * filtered out first, so callers may pass NullMove as the previous move.
 */
#include "movegen/search_context.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/move.h"

namespace ostrel {

namespace {

// A move that can index the per-piece tables (NullMove and garbage cannot).
constexpr bool indexable(Move m) { return movePiece(m) >= Pawn && movePiece(m) <= King && moveTo(m) < 64; }

constexpr int CounterHistorySize = 6 * 64 * 6 * 64;

// Decays an entry by b/64 and adds (or subtracts) the bonus, within bounds.
inline void decay(int& h, int b, int bonus, bool reward) {
  // With depth 32, b is 8 and the bonus 64: an entry of 640 shrinks to 80, then becomes 144 if
  // rewarded or 16 if penalised.
  h = h * b / 64;
  h = reward ? std::min(h + bonus, SearchContext::HistoryLimit) : std::max(h - bonus, -SearchContext::HistoryLimit);
}

}  // namespace

// The allocation leaves the integers uninitialised, so clear() must run before anything reads
// them.
SearchContext::SearchContext() : counterHistory(std::make_unique_for_overwrite<int[][64][6][64]>(6)) { clear(); }

SearchContext::~SearchContext() = default;

void SearchContext::clearKillers() {
  std::fill(std::begin(killer1), std::end(killer1), NullMove);
  std::fill(std::begin(killer2), std::end(killer2), NullMove);
}

void SearchContext::clear() {
  clearKillers();
  std::memset(history, 0, sizeof history);
  std::fill(&counterMoves[0][0], &counterMoves[0][0] + 16 * 64, NullMove);
  std::memset(counterHistory.get(), 0, CounterHistorySize * sizeof(int));
}

void SearchContext::setKiller(Move move, int ply) {
  if (!validPly(ply)) return;
  // Keeps the two slots different: A then B gives B, A, and a repeated B must not push A out.
  if (!movesEqual(move, killer1[ply])) killer2[ply] = killer1[ply];
  killer1[ply] = move;
}

void SearchContext::setCounterMove(Move previous, Move move) {
  if (indexable(previous)) counterMoves[movePiece(previous)][moveTo(previous)] = move;
}

Move SearchContext::counterMove(Move previous) const {
  return indexable(previous) ? counterMoves[movePiece(previous)][moveTo(previous)] : NullMove;
}

int SearchContext::counterHistoryScore(Move previous, Move move) const {
  if (!indexable(previous) || !indexable(move)) return 0;
  return counterHistory[movePiece(previous) - 1][moveTo(previous)][movePiece(move) - 1][moveTo(move)];
}

void SearchContext::updateHistory(const Move* searched, int searchedCount, Move best, int depth, Color side, int ply,
                                  Move previous) {
  const int b = std::clamp(depth / 4, 0, 15);
  const int bonus = b * b;
  const bool withCounter = ply > 0 && indexable(previous);
  int(*counterRow)[64] = withCounter ? counterHistory[movePiece(previous) - 1][moveTo(previous)] : nullptr;

  auto update = [&](Move m, bool reward) {
    if (!indexable(m)) return;
    // The move holds only a piece type; adding the side keeps White's and Black's history apart,
    // while the counter-history row is indexed by type alone.
    decay(history[makePiece(side, movePiece(m))][moveTo(m)], b, bonus, reward);
    if (counterRow) decay(counterRow[movePiece(m) - 1][moveTo(m)], b, bonus, reward);
  };

  if (searchedCount <= 0) {
    update(best, true);
    return;
  }
  // With a positive count, `best` is rewarded only when it is met in the list.
  for (int i = 0; i < searchedCount; ++i)
    if (isQuiet(searched[i])) update(searched[i], movesEqual(searched[i], best));
}

}  // namespace ostrel
