/*
 * Remembers which moves did well so that later nodes can try them earlier. updateHistory feeds the
 * two history tables, the setters record killers by ply and counter moves by the move they answer,
 * and the move picker reads them back.
 */
#include "movegen/ordering.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ostrel {

namespace {

// Field access on the move word; kept local so that this file needs nothing
// beyond the basic types.
constexpr Square moveTo(Move m) { return Square((m >> 8) & 0xFF); }
constexpr int moveType(Move m) { return int((m >> 16) & 0xFF); }
// Only the low 32 bits count, so marks higher up do not make two copies of a move differ.
constexpr bool sameMove(Move a, Move b) { return std::uint32_t(a) == std::uint32_t(b); }
constexpr bool isQuiet(Move m) { return ((m >> 24) & 0xFFFF) == 0; }  // no promotion, no capture

// A move that can index the per-piece tables (NullMove and garbage cannot).
constexpr bool indexable(Move m) {
  return moveType(m) >= Pawn && moveType(m) <= King && moveTo(m) < 64;
}

constexpr int CounterHistorySize = 6 * 64 * 6 * 64;

// Decays an entry by b/64 and adds (or subtracts) the bonus, within bounds.
inline void age(int& h, int b, int bonus, bool reward) {
  // For depth 40, b is 10 and the bonus 100: an entry of 640 shrinks to 640 * 10 / 64 = 100 and a
  // reward lifts it to 200. Below depth 4, b is 0 and the entry becomes 0.
  h = h * b / 64;
  h = reward ? std::min(h + bonus, SearchContext::HistoryLimit)
             : std::max(h - bonus, -SearchContext::HistoryLimit);
}

}  // namespace

SearchContext::SearchContext() : counterHistory(new int[6][64][6][64]) { clear(); }

SearchContext::~SearchContext() { delete[] counterHistory; }

void SearchContext::clearKillers() {
  std::fill(std::begin(killer1), std::end(killer1), NullMove);
  std::fill(std::begin(killer2), std::end(killer2), NullMove);
}

void SearchContext::clear() {
  clearKillers();
  std::memset(history, 0, sizeof history);
  std::fill(&counterMoves[0][0], &counterMoves[0][0] + 16 * 64, NullMove);
  std::memset(counterHistory, 0, CounterHistorySize * sizeof(int));
}

void SearchContext::setKiller(Move move, int ply) {
  if (!validPly(ply)) return;
  // Setting the same killer twice must not push it into both slots.
  if (!sameMove(move, killer1[ply])) killer2[ply] = killer1[ply];
  killer1[ply] = move;
}

void SearchContext::setCounterMove(Move previous, Move move) {
  // White and Black share an entry, as the key holds only piece type and target square.
  if (indexable(previous)) counterMoves[moveType(previous)][moveTo(previous)] = move;
}

Move SearchContext::counterMove(Move previous) const {
  return indexable(previous) ? counterMoves[moveType(previous)][moveTo(previous)] : NullMove;
}

int SearchContext::counterHistoryScore(Move previous, Move move) const {
  if (!indexable(previous) || !indexable(move)) return 0;
  return counterHistory[moveType(previous) - 1][moveTo(previous)][moveType(move) - 1][moveTo(move)];
}

void SearchContext::updateHistory(const Move* searched, int searchedCount, Move best, int depth,
                                  Color side, int ply, Move previous) {
  const int b = std::clamp(depth / 4, 0, 15);
  const int bonus = b * b;
  const bool withCounter = ply > 0 && indexable(previous);
  int (*counterRow)[64] = withCounter ? counterHistory[moveType(previous) - 1][moveTo(previous)] : nullptr;

  auto update = [&](Move m, bool reward) {
    if (!indexable(m)) return;
    age(history[makePiece(side, PieceType(moveType(m)))][moveTo(m)], b, bonus, reward);
    if (counterRow) age(counterRow[moveType(m) - 1][moveTo(m)], b, bonus, reward);
  };

  if (searchedCount <= 0) {
    update(best, true);
    return;
  }
  // The best move is rewarded only if it is in the list; the other quiet moves in it are marked
  // down, and captures and promotions are left alone.
  for (int i = 0; i < searchedCount; ++i)
    if (isQuiet(searched[i])) update(searched[i], sameMove(searched[i], best));
}

}  // namespace ostrel
