#pragma once
// Winboard play: the engine's move and its text, pondering, analysis,
// hints, and what moves and game ends do while a ponder or analysis search
// runs.
#include <string>

#include "core/board.h"
#include "session/command.h"
#include "session/session.h"

namespace ostrel {

// Thinking lines and book kibitzes in Winboard form.
void installWinboardReporter(Session& s);

// "move X" (or the console form) with draw claims and offers and the
// game-end texts that follow it.
void sendMove(Session& s, Board& board, Move move, Statistics& stats);

// The opponent's move `move` (legal, already read from `text`) arrived.
void handleUserMove(CommandContext& c, Move move, const std::string& text);
// "go": the engine moves in the current position; no pondering follows.
void winboardGo(CommandContext& c);
// Nothing waits: ponder after the engine's move, or analyse a position not
// analysed yet. False when there was nothing to do.
bool winboardIdle(Session& s);
// "hint": the book, else the expected reply, else a short search.
void hint(CommandContext& c);
// "bk".
void listBookMoves(Session& s);
// One half-move back ("undo"; "remove" takes two).
void takeBack(Session& s);
// ".": "stat01:" with the running search's figures.
void statusLine(Session& s);
// "Illegal move: X" for a move-shaped line that is not legal; the legal
// move, or NullMove.
Move readOrRefuse(Session& s, const std::string& line);

// A move while the engine ponders: the predicted one turns the ponder search
// into the engine's own search; any other stops it and waits.
During moveWhilePondering(CommandContext& c);
// A legal move changes the analysed position: the search stops for it.
During moveWhileAnalysing(CommandContext& c);
// "result" and "resign": the game ends, the ponder search's move is not sent.
During gameEndWhilePondering(CommandContext& c);

}  // namespace ostrel
