#pragma once
// Move-ordering knowledge of one search thread: killers, history, counter
// moves and counter-move history. The searches update it; the move generator
// reads it to order quiet moves. Never shared between threads.
#include "core/types.h"

namespace ostrel {

class SearchContext {
 public:
  static constexpr int MaxPly = 62;

  SearchContext();  // allocates counterHistory and clears everything
  virtual ~SearchContext();
  SearchContext(const SearchContext&) = delete;
  SearchContext& operator=(const SearchContext&) = delete;

  void clear();
  void clearKillers();
  void setKiller(Move move, int ply);
  void setCounterMove(Move previous, Move move);

  // Read access for the move generator and the reductions.
  Move killerOne(int ply) const { return killer1[ply]; }
  Move killerTwo(int ply) const { return killer2[ply]; }
  int historyScore(Piece piece, Square to) const { return history[piece][to]; }
  Move counterMove(Move previous) const;
  int counterHistoryScore(Move previous, Move move) const;

  Move killer1[MaxPly];
  Move killer2[MaxPly];
  int history[16][64];
  Move counterMoves[16][64];
  int (*counterHistory)[64][6][64];  // [prev type - 1][prev to][type - 1][to]
};

}  // namespace ostrel
