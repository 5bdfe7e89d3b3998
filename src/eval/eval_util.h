#pragma once
// Attack helpers of the pawn and piece terms.
#include "eval/eval_common.h"

namespace ostrel::evalutil {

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
