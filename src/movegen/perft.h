#pragma once
// Perft: the number of leaf nodes of the legal move tree, the standard check
// of move generation and make/undo. The last ply is counted without making
// its moves.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "core/board.h"

namespace ostrel {

std::uint64_t perft(Board& board, int depth);

struct PerftDivision {
  Move move;
  std::uint64_t count;
};
// The count below each legal move of the position, in generation order.
std::vector<PerftDivision> perftDivide(Board& board, int depth);

// One position of a `.perft` file: blocks of "id NAME", "epd FEN" (four
// fields) and "perft DEPTH COUNT" lines; '#' starts a comment.
struct PerftCase {
  std::string id;
  std::string fen;
  std::vector<std::pair<int, std::uint64_t>> counts;  // (depth, expected)
};
std::vector<PerftCase> readPerftSuite(std::istream& in);

}  // namespace ostrel
