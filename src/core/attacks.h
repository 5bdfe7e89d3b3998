#pragma once
// Global attack, ray and mask tables. The constant ones are compile-time data;
// the slider tables are filled by initSliderTables() and read-only afterwards.
#include <array>
#include <cstdint>

#include "core/bitboard.h"

namespace ostrel {

// Ray directions, in the order of the first index of Ray.
enum RayIndex : int { RayEast, RayWest, RayNorth, RaySouth, RayNorthWest, RaySouthEast, RayNorthEast, RaySouthWest };

// Maps a step (+1, -1, +8, -8, +7, -7, +9, -9) to its Ray index; -1 otherwise.
constexpr int rayIndex(int step) {
  switch (step) {
    case 1: return RayEast;
    case -1: return RayWest;
    case 8: return RayNorth;
    case -8: return RaySouth;
    case 7: return RayNorthWest;
    case -7: return RaySouthEast;
    case 9: return RayNorthEast;
    case -9: return RaySouthWest;
    default: return -1;
  }
}

// File masks with empty sentinels at -1 and 8, so neighbouring files need no bounds test.
struct FileMaskTable {
  Bitboard mask[10];
  constexpr Bitboard operator[](int file) const { return mask[file + 1]; }
};

using SquareTable = std::array<Bitboard, 64>;

extern const SquareTable KnightAttacks;
extern const SquareTable KingAttacks;
extern const std::array<std::array<Bitboard, 2>, 64> PawnAttackers;  // [square][color]
extern const std::array<SquareTable, 8> Ray;                         // [RayIndex][square]
extern const SquareTable RookLines;
extern const SquareTable BishopLines;
extern const SquareTable DiagonalA1H8;
extern const SquareTable DiagonalA8H1;
extern const FileMaskTable FileMask;
extern const std::array<Bitboard, 8> RankMask;
extern const std::array<Bitboard, 2> SeventhRank;
extern const std::array<std::array<Bitboard, 2>, 8> EnPassantNeighbours;  // [file][color that advanced]
extern const std::array<std::array<std::int32_t, 64>, 64> Direction;
extern const std::array<SquareTable, 64> Between;
extern const std::array<std::array<std::int32_t, 2>, 8> RelativeRank;  // [rank][color], 1-based

constexpr Bitboard LightSquares = 0x55AA55AA55AA55AAULL;
constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;
constexpr Bitboard QueensideFiles = 0x0F0F0F0F0F0F0F0FULL;
constexpr Bitboard KingsideFiles = 0xF0F0F0F0F0F0F0F0ULL;

inline Bitboard ray(int step, Square sq) { return Ray[rayIndex(step)][sq]; }

// Compressed slider attacks: one 16-bit entry per relevant occupancy, holding
// the attack set packed against the empty-board attacks.
struct SliderEntry {
  std::uint32_t offset;
  Bitboard relevantMask;
  Bitboard fullAttacks;
};

constexpr int SliderTableSize = 5248 + 102400;

extern SliderEntry BishopSlider[64];
extern SliderEntry RookSlider[64];
extern std::uint16_t SliderAttackTable[SliderTableSize];

// Builds the slider tables; safe to call more than once.
void initSliderTables();

inline Bitboard sliderAttacks(const SliderEntry& e, Bitboard occupancy) {
  return pdep(SliderAttackTable[e.offset + pext(occupancy, e.relevantMask)], e.fullAttacks);
}
inline Bitboard bishopAttacks(Square sq, Bitboard occupancy) { return sliderAttacks(BishopSlider[sq], occupancy); }
inline Bitboard rookAttacks(Square sq, Bitboard occupancy) { return sliderAttacks(RookSlider[sq], occupancy); }
inline Bitboard queenAttacks(Square sq, Bitboard occupancy) {
  return bishopAttacks(sq, occupancy) | rookAttacks(sq, occupancy);
}

}  // namespace ostrel
