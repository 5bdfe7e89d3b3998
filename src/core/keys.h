#pragma once
// Zobrist key tables. They bind stored data (opening book, learning file,
// classification table): never change a value.
#include <cstdint>

namespace ostrel {

extern const std::uint64_t PieceSquareKeys[64][16];  // [square][Piece code]
extern const std::uint64_t CastleKeys[2][6];         // [color][CastleStatus]
extern const std::uint64_t EnPassantKeys[64];        // [enPassantSq]; index 0 stands for "none"

}  // namespace ostrel
