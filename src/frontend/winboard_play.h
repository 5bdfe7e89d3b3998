#pragma once
// Winboard play: the move cycle with pondering, "go", analysis, hints, and
// the lines that arrive while a ponder, analysis or hint search runs.
#include <string>

#include "core/board.h"

namespace ostrel {

// The opponent's move `move` (legal, already read from `text`) arrived.
void handleUserMove(Board& board, Move move, const std::string& text);
// "go": the engine moves in the current position; no pondering follows.
void winboardGo(Board& board);
// "analyze": analyses until "exit" or "quit", restarting on every change of
// the position.
void analysisLoop(Board& board);
// "hint": the book, else the expected reply, else a short search.
void hint(Board& board);
// "bk".
void listBookMoves(Board& board);
// One half-move back ("undo"; "remove" takes two).
void takeBack(Board& board);
// ".": "stat01:" with the running search's figures.
void statusLine();

// A line during a ponder, analysis or hint search; true when the search is
// to stop.
bool winboardCheckCommand(const std::string& line);

// The input thread's routing of a Winboard line: to check_command while a
// ponder or analysis search runs or is about to, else to the queue.
void routeWinboardLine(const std::string& line);
bool backgroundRunning();

}  // namespace ostrel
