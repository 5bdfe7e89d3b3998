#pragma once
// The opening book and position learning as the games use them: the book
// moves of a game position, and the learning file written after the
// engine's moves and loaded into the table.
#include <string>
#include <vector>

#include "book/book.h"
#include "core/board.h"
#include "search/statistics.h"
#include "session/session.h"

namespace ostrel {

// Opens book.bin beside the executable when the book is enabled and not open
// yet (the lazy initialisation's book step). Failures go to standard error.
void openBookIfEnabled(Session& s);
void closeBook(Session& s);

// The book moves of `board` under the current options, best first; none when
// the book is disabled or not open, or in Chess960.
std::vector<BookCandidate> currentBookMoves(Session& s, const Board& board);

// The search's book step: a move for the board, or NullMove; `announcement`
// gets the moves with their percentages and the choice, as in
// "e4 60, d4 40), choosing e4".
Move bookMoveFor(Session& s, const Board& board, std::string& announcement);

// After the engine's move has been logged: records the position when the
// score moved enough (standard chess only). `before` is the game board
// before the move.
void learnFromMove(Session& s, const Board& before);

// Loads the learning file into the table at every clear (while learning is
// on and the game is standard chess), and once now into the table as it
// stands.
void installLearnedLoader(Session& s);

}  // namespace ostrel
