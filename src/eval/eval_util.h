#pragma once
// Small geometry helpers shared by the pawn and piece terms.
#include "core/board.h"

namespace ostrel::evalutil {

// Rank 1..8 as seen from `c`.
constexpr int relRank(Color c, Square sq) { return c == White ? (sq >> 3) + 1 : 8 - (sq >> 3); }
// The square a White-oriented table is read at (ranks mirrored for Black).
constexpr Square fromWhite(Color c, Square sq) { return c == White ? sq : sq ^ 56; }

// Squares attacked by the pawns `p` of colour `c`.
constexpr Bitboard pawnAttacks(Color c, Bitboard p) {
  return c == White ? shiftNorthWest(p) | shiftNorthEast(p) : shiftSouthWest(p) | shiftSouthEast(p);
}

// The men of `c` other than pawns that attack `sq`.
inline Bitboard pieceAttackers(const Board& b, Color c, Square sq) {
  const Bitboard occ = b.allOccupied;
  return (bishopAttacks(sq, occ) & b.bishopsQueens(c)) | (rookAttacks(sq, occ) & b.rooksQueens(c)) |
         (KnightAttacks[sq] & b.knights(c)) | (KingAttacks[sq] & b.kingBit(c));
}

}  // namespace ostrel::evalutil
