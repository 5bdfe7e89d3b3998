#pragma once
// Small helpers shared by the evaluation files.
#include <cstdlib>

#include "core/attacks.h"
#include "core/bitboard.h"
#include "core/board.h"

namespace ostrel::evalutil {

inline Bitboard pieceSet(const Board& b, Color c, PieceType t) { return b.pieces(t, c); }
// Rank 1..8 as seen from `c`; arithmetic rather than a table load, as it
// runs for nearly every man evaluated.
constexpr int relRank(Square s, Color c) { return (rankOf(s) ^ (7 * c)) + 1; }
// Chebyshev distance.
inline int distance(Square a, Square b) {
  int df = std::abs(fileOf(a) - fileOf(b)), dr = std::abs(rankOf(a) - rankOf(b));
  return df > dr ? df : dr;
}
// Square tables are written for White; Black reads them mirrored.
constexpr Square forWhite(Square s, Color c) { return s ^ (56 * c); }
// The pawn of `c` on this file nearest to c's back rank.
inline Square rearmost(Bitboard pawns, Color c) { return c == White ? lsb(pawns) : msb(pawns); }
inline Square mostAdvanced(Bitboard pawns, Color c) { return c == White ? msb(pawns) : lsb(pawns); }

}  // namespace ostrel::evalutil
