#pragma once
// Move lists for core tests, found without the move generator.
#include <cstdint>
#include <vector>

#include "core/board.h"

namespace ostrel {

// Legal moves found without the move generator: every origin/target pair
// (and each promotion piece) filtered by validMove and a king-attack test.
inline std::vector<Move> bruteLegalMoves(Board& b) {
  std::vector<Move> moves;
  const Color c = b.sideToMove;
  Bitboard own = b.occupied[c];
  while (own) {
    const Square from = popLsb(own);
    for (Square to = 0; to < 64; ++to) {
      for (PieceType promo : {Queen, Rook, Bishop, Knight}) {
        const Move m = b.createMove(from, to, promo);
        if (isNullMove(m) || !b.validMove(m)) break;
        const BoardState saved = b.state();
        b.doMove(m);
        if (!b.anyAttacks(b.kingSquare[c], b.sideToMove)) moves.push_back(m);
        b.undoMove(m, saved);
        if (!isPromotion(m)) break;
      }
    }
  }
  return moves;
}

inline std::uint64_t brutePerft(Board& b, int depth) {
  if (depth == 0) return 1;
  std::uint64_t n = 0;
  for (Move m : bruteLegalMoves(b)) {
    const BoardState saved = b.state();
    b.doMove(m);
    n += brutePerft(b, depth - 1);
    b.undoMove(m, saved);
  }
  return n;
}

}  // namespace ostrel
