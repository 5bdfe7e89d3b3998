#pragma once
// Move-ordering knowledge of one search thread: killers, history, counter
// moves and counter-move history. The searches update it; the move generator
// reads it to order quiet moves. Never shared between threads.
#include <memory>

#include "core/types.h"

namespace ostrel {

class SearchContext {
 public:
  static constexpr int MaxPly = 62;
  static constexpr int HistoryLimit = 65535;

  SearchContext();  // clears everything
  virtual ~SearchContext();
  SearchContext(const SearchContext&) = delete;
  SearchContext& operator=(const SearchContext&) = delete;

  void clear();
  void clearKillers();
  void setKiller(Move move, int ply);
  void setCounterMove(Move previous, Move move);

  // Rewards `best` and penalises the other quiet moves searched before or
  // after it at a node whose best move is quiet and whose side to move is not
  // in check. `searched`/`searchedCount` are the node's searched moves in
  // search order; a count of 0 (a table cutoff) rewards `best` alone.
  // `depth` is in quarter plies; `previous` is the move that led to the node
  // (NullMove after a null move), used for the counter-move history when
  // ply > 0.
  void updateHistory(const Move* searched, int searchedCount, Move best, int depth, Color side, int ply,
                     Move previous);

  // Read access for the move generator and the reductions. Plies outside the
  // table have no killers; a NullMove previous move has no counter entries.
  Move killerOne(int ply) const { return validPly(ply) ? killer1[ply] : NullMove; }
  Move killerTwo(int ply) const { return validPly(ply) ? killer2[ply] : NullMove; }
  int historyScore(Piece piece, Square to) const { return history[piece][to]; }
  Move counterMove(Move previous) const;
  int counterHistoryScore(Move previous, Move move) const;

  Move killer1[MaxPly];
  Move killer2[MaxPly];
  int history[16][64];
  Move counterMoves[16][64];
  std::unique_ptr<int[][64][6][64]> counterHistory;  // [prev type - 1][prev to][type - 1][to]

 private:
  static constexpr bool validPly(int ply) { return ply >= 0 && ply < MaxPly; }
};

}  // namespace ostrel
