#pragma once
// Table files: registry, mapping and decoding of stored values. The probing
// code above it resolves captures, en passant and zeroing moves.
#include <cstdint>
#include <string_view>

#include "core/types.h"

namespace ostrel::tb {

constexpr int MaxMen = 6;

// The men of a position by engine colour and piece type (index 1..6).
struct Men {
  Bitboard bb[2][7];
  Color stm;
};

std::uint64_t materialKey(const Men& men);

// The stored WDL value (-2..2) of the position; kings alone are a draw.
bool tableWdl(const Men& men, int& value);

enum class DtzRead { Failed, Stored, NotStored };
// The table's DTZ in plies for a position whose WDL value is `wdl` (not 0).
// Callers serialise (the cache has no lock of its own).
DtzRead tableDtz(const Men& men, int wdl, int& dtz);

void report(std::string_view line);

}  // namespace ostrel::tb
