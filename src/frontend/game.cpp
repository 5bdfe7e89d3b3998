/*
 * Holds the move list and the single game board, which gameBoard() builds itself if
 * createGameBoard() has not run yet.
 */
#include "frontend/game.h"

#include <memory>

namespace ostrel {

std::vector<GameMove> gameMoves;

namespace {
std::unique_ptr<Board>& gameBoardStore() {
  static std::unique_ptr<Board> board;
  return board;
}
}  // namespace

void createGameBoard() {
  if (!gameBoardStore()) gameBoardStore() = std::make_unique<Board>();
}

Board& gameBoard() {
  createGameBoard();
  return *gameBoardStore();
}

}  // namespace ostrel
