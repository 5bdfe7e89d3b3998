#pragma once
// The opening book and position learning as the games use them: the one
// book of the process, the book moves of a game position, and the learning
// file written after the engine's moves and loaded into the table.
#include <string>
#include <vector>

#include "book/book.h"
#include "core/board.h"
#include "search/controller.h"
#include "search/statistics.h"

namespace ostrel {

// Opens book.bin beside the executable when the book is enabled and not open
// yet (the lazy initialisation's book step). Failures go to standard error.
void openBookIfEnabled();
void closeBook();

// The book moves of `board` under the current options, best first; none when
// the book is disabled or not open.
std::vector<BookCandidate> currentBookMoves(const Board& board);

// The search's book step: a move for the board, or NullMove; `announcement`
// gets the moves with their percentages and the choice, as in
// "e4 60, d4 40), choosing e4".
Move bookMoveFor(const Board& board, std::string& announcement);

void setLearningFilePath(const std::string& path);
const std::string& learningFilePath();

// After the engine's move has been logged: records the position when the
// score moved enough. `before` is the game board before the move.
void learnFromMove(const Board& before, const Statistics& stats);

// Loads the learning file into the table at every clear (while learning is
// on), and once now into the table as it stands.
void installLearnedLoader(SearchController& controller);

// Makes game control use the book, learning and the games file.
void installGameHooks();

}  // namespace ostrel
