#pragma once
// Lines that arrive while a search runs or while a finished UCI search holds
// its move back, and the bookkeeping of the outstanding UCI "go": exactly
// one "bestmove" per "go", and no "stop" or "ponderhit" ever lost.
#include <string>

#include "core/board.h"

namespace ostrel {

// Routes a line in place of the queue; false when the line is simply to be
// queued. Runs on the input thread.
bool routeDuringSearch(const std::string& line);

// Standard input has ended: "quit" once the queued lines have run. A
// search nobody can stop any more (infinite, ponder) is stopped; a timed
// one finishes and sends its move.
void endOfInput();

// True while a ponder, analysis or hint search runs.
bool backgroundSearchRunning();

// The running background search's view of a line: true when it is to stop.
bool check_command(const std::string& line);

// Between searches (Winboard game control): runs queued commands up to a
// game end (1) or a move (2); 0 when the queue is empty.
int check_pending(Board& board);
// Runs every queued command: 2 at a "quit" (consumed), 1 when a "new" ran.
int do_all_pending(Board& board);

// The main thread's side of a UCI "go". beginGo returns the "ponderhit"s
// that arrived before the search started.
int beginGo(bool ponder, bool infinite);
enum class GoOutcome { Send, Hold, Discard };
// Decides under the queue lock what happens to the finished search's
// result; `ponder` searches are sent after a ponder hit or a stop, others
// unless `holdUnlessStopped` (infinite) and no stop came.
GoOutcome finishGo(bool ponder, bool holdUnlessStopped);

}  // namespace ostrel
