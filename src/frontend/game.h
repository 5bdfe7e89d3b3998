#pragma once
// The current game: its board and the moves played on it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/board.h"

namespace ostrel {

struct GameMove {
  Move move;
  std::uint64_t hashCode;  // after the move
  BoardState state;        // before the move, for taking it back
  std::string san;
  bool ponder = false;  // provisional: the reply predicted while pondering
};

extern std::vector<GameMove> gameMoves;

// The game board exists from start-up on (after the attack tables are built);
// one object for the whole run.
void createGameBoard();
Board& gameBoard();

}  // namespace ostrel
