#pragma once
// Square geometry and bit primitives. Bitboard bit n is square n (a1 = 0).
#include <bit>
#include <cassert>
#include <cstdint>

#if defined(__BMI2__)
#include <immintrin.h>
#endif

#include "core/types.h"

namespace ostrel {

constexpr int fileOf(Square sq) { return sq & 7; }
constexpr int rankOf(Square sq) { return sq >> 3; }
constexpr Square makeSquare(int file, int rank) { return Square(rank * 8 + file); }
// Rank 0..7 as seen from `c`'s side of the board.
constexpr int relativeRank(Square sq, Color c) { return c == White ? rankOf(sq) : 7 - rankOf(sq); }
constexpr bool isSquare(int sq) { return sq >= 0 && sq < 64; }

constexpr Bitboard squareBit(Square sq) {
  assert(isSquare(sq));
  return Bitboard(1) << sq;
}
constexpr bool testBit(Bitboard b, Square sq) {
  assert(isSquare(sq));
  return (b >> sq) & 1;
}
constexpr void setBit(Bitboard& b, Square sq) { b |= squareBit(sq); }
constexpr void clearBit(Bitboard& b, Square sq) { b &= ~squareBit(sq); }

// Callers guarantee b != 0 for the scans.
constexpr Square lsb(Bitboard b) { return Square(std::countr_zero(b)); }
constexpr Square msb(Bitboard b) { return Square(63 - std::countl_zero(b)); }
constexpr int popCount(Bitboard b) { return std::popcount(b); }
constexpr Square popLsb(Bitboard& b) {
  Square sq = lsb(b);
  b &= b - 1;
  return sq;
}
constexpr bool moreThanOne(Bitboard b) { return (b & (b - 1)) != 0; }

constexpr Bitboard FileA = 0x0101010101010101ULL;
constexpr Bitboard FileH = FileA << 7;
constexpr Bitboard Rank1 = 0xFFULL;
constexpr Bitboard Rank8 = Rank1 << 56;

// Shifts by one step; members that would wrap around an edge file are dropped.
constexpr Bitboard shiftNorth(Bitboard b) { return b << 8; }
constexpr Bitboard shiftSouth(Bitboard b) { return b >> 8; }
constexpr Bitboard shiftEast(Bitboard b) { return (b & ~FileH) << 1; }
constexpr Bitboard shiftWest(Bitboard b) { return (b & ~FileA) >> 1; }
constexpr Bitboard shiftNorthEast(Bitboard b) { return (b & ~FileH) << 9; }
constexpr Bitboard shiftNorthWest(Bitboard b) { return (b & ~FileA) << 7; }
constexpr Bitboard shiftSouthEast(Bitboard b) { return (b & ~FileH) >> 7; }
constexpr Bitboard shiftSouthWest(Bitboard b) { return (b & ~FileA) >> 9; }

// Portable parallel bit extract / deposit, used where BMI2 is missing and at
// compile time.
constexpr Bitboard pextPortable(Bitboard value, Bitboard mask) {
  Bitboard result = 0;
  for (Bitboard bit = 1; mask; bit <<= 1) {
    Bitboard low = mask & (0 - mask);
    if (value & low) result |= bit;
    mask &= mask - 1;
  }
  return result;
}

constexpr Bitboard pdepPortable(Bitboard value, Bitboard mask) {
  Bitboard result = 0;
  for (Bitboard bit = 1; mask; bit <<= 1) {
    Bitboard low = mask & (0 - mask);
    if (value & bit) result |= low;
    mask &= mask - 1;
  }
  return result;
}

inline Bitboard pext(Bitboard value, Bitboard mask) {
#if defined(__BMI2__)
  return _pext_u64(value, mask);
#else
  return pextPortable(value, mask);
#endif
}

inline Bitboard pdep(Bitboard value, Bitboard mask) {
#if defined(__BMI2__)
  return _pdep_u64(value, mask);
#else
  return pdepPortable(value, mask);
#endif
}

}  // namespace ostrel
