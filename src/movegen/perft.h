#pragma once
// Perft: the number of leaf nodes of the legal move tree, the standard check
// of move generation and make/undo. The last ply is counted without making
// its moves.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "core/board.h"

namespace ostrel {

// The deepest perft counted: the search's ply limit (deeper ones would never
// end, and far deeper ones would overflow the stack).
constexpr int MaxPerftDepth = 61;

// Leaf count to `depth` plies (depth 0 counts the position itself, a
// negative depth counts like 1); depths above MaxPerftDepth count nothing.
// Once `stop` is set (from another thread) the count ends early and is
// partial: the caller tells by the flag.
std::uint64_t perft(Board& board, int depth, const std::atomic<bool>* stop = nullptr);

struct PerftDivision {
  Move move;
  std::uint64_t count;
};
// The count below each legal move of the position, in generation order; the
// same depths and stop as perft (after a stop the last count is partial and
// later moves are missing).
std::vector<PerftDivision> perftDivide(Board& board, int depth, const std::atomic<bool>* stop = nullptr);

// One position of a `.perft` file: blocks of "id NAME", "epd FEN" (four
// fields) and "perft DEPTH COUNT" lines; '#' starts a comment.
struct PerftCase {
  std::string id;
  std::string fen;
  std::vector<std::pair<int, std::uint64_t>> counts;  // (depth, expected)
};
std::vector<PerftCase> readPerftSuite(std::istream& in);

}  // namespace ostrel
