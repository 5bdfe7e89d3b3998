/*
 * Plays random legal games from one seeded generator and records the FEN after each move, so the
 * initial position itself is not in the list.
 */
#include "support/sample_positions.h"

#include <random>

#include "core/board.h"
#include "movegen/root_moves.h"

namespace ostrel {

std::vector<std::string> randomGamePositions(std::uint64_t seed, int games, int maxPlies) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> fens;
  for (int g = 0; g < games; ++g) {
    Board board;
    for (int ply = 0; ply < maxPlies; ++ply) {
      RootMoveGenerator legal(board);
      if (legal.rootMoves.empty()) break;
      const auto& moves = legal.rootMoves;
      // The upper bound is inclusive, hence size - 1; the empty list was ruled out above.
      const Move move = moves[std::uniform_int_distribution<size_t>(0, moves.size() - 1)(rng)].move;
      board.doMove(move);
      fens.push_back(board.fen());
      // Tested after the position is stored, so the bare kings are still part of the list.
      if (board.allOccupied == (board.kingBit(White) | board.kingBit(Black))) break;
    }
  }
  return fens;
}

}  // namespace ostrel
