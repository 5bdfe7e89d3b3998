#pragma once
// Random tablebase positions shared by the syzygy subcommands.
#include <random>
#include <string>
#include <vector>

#include "core/board.h"

namespace ostrel::tool {

struct TbPositionMix {
  int maxMen = 4;
  bool enPassant = true;    // some KPvKP positions with an en passant right
  bool fiftyCounts = true;  // some fifty-move counts near 100
};

// A legal position of 3 to maxMen men without castling rights, as a FEN
// with its fifty-move count and move number.
std::string randomTbPosition(std::mt19937_64& rng, const TbPositionMix& mix);

}  // namespace ostrel::tool
