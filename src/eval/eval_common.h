#pragma once
// Small helpers shared by the evaluation files.
#include <bit>
#include <cstdlib>

#include "core/board.h"
#include "core/types.h"

namespace ostrel::evalutil {

inline Bitboard pieceSet(const Board& b, Color c, PieceType t) { return b.pieceBits[2 * (t - 1) + c]; }
inline int fileOf(Square s) { return s & 7; }
inline int rankOf(Square s) { return s >> 3; }
// Rank 1..8 as seen from `c`.
inline int relRank(Square s, Color c) { return c == White ? rankOf(s) + 1 : 8 - rankOf(s); }
// Chebyshev distance.
inline int distance(Square a, Square b) {
  int df = std::abs(fileOf(a) - fileOf(b)), dr = std::abs(rankOf(a) - rankOf(b));
  return df > dr ? df : dr;
}
inline int count(Bitboard b) { return std::popcount(b); }
inline Square lowest(Bitboard b) { return Square(std::countr_zero(b)); }
inline Bitboard bit(Square s) { return Bitboard(1) << s; }
// Square tables are written for White; Black reads them mirrored.
inline Square forWhite(Square s, Color c) { return c == White ? s : s ^ 56; }

constexpr Bitboard FileA = 0x0101010101010101ULL;
constexpr Bitboard FileH = FileA << 7;
constexpr Bitboard LightSquareSet = 0x55AA55AA55AA55AAULL;

}  // namespace ostrel::evalutil
