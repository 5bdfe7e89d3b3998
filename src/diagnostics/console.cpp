/*
 * Answers two typed commands, one by printing a fixed text and the other by counting move paths
 * from the starting position. The count runs as a job handed to the session and watches the
 * controller's stop flag, and only a finished count is printed as an answer.
 */
#include "diagnostics/console.h"

#include <sstream>
#include <string>

#include "core/board.h"
#include "core/lines.h"
#include "movegen/perft.h"

namespace ostrel {

namespace {

// Printed in this order, one writeLine each; the indented entries continue the one above, so they
// must stay next to it.
const char* const helpLines[] = {
    "analyze:         enter Winboard analyze mode",
    "black:           set computer to play Black",
    "bk:              show book moves",
    "computer:        used to indicate the opponent is a computer",
    "draw:            offer a draw",
    "easy:            disable pondering",
    "edit:            enter Winboard edit mode",
    "force:           disable computer moving",
    "go:              start searching",
    "hard:            enable pondering",
    "hint:            compute a hint for the current position",
    "ics <hostname>:  set the name of the ICS host",
    "level <a b c>:   set the time control:",
    "  a -> moves to time control",
    "  b -> minutes per game",
    "  c -> increment in seconds",
    "name <string>:   set the name of the opponent",
    "new:             start a new game",
    "nopost:          disable output during search",
    "otim <int>:      set opponent time remaining (in centiseconds)",
    "post:            show output during search",
    "quit:            terminate the program",
    "remove:          back up a full move",
    "resign:          resign the current game",
    "result <string>: set the game result (0-1, 1/2-1/2 or 1-0)",
    "sd <x>:          limit thinking to depth x",
    "setboard <FEN>:  set board to a specified FEN string",
    "st <x>:          limit thinking to x seconds",
    "test <epd_file> -d <depth> -t <sec/move> <-x iter> <-N pvs> <-v>:  run test suite",
    "time <int>:      set computer time remaining (in centiseconds)",
    "undo:            back up a half move",
    "white:           set computer to play White",
    "test <file> <-t seconds> <-x # moves> <-v> <-o outfile>: ",
    "   - run an EPD testsuite",
    "eval <file>:     evaluate a FEN position.",
    "perft <depth>:   compute perft value for a given depth",
};

}  // namespace

bool helpCommand(CommandContext&) {
  for (const char* line : helpLines) writeLine(line);
  return true;
}

bool perftCommand(CommandContext& context) {
  // Extraction stops at the first character that cannot belong to the number, so "5 x" gives 5,
  // while an empty or wordy argument fails and brings the usage line.
  std::istringstream in{std::string(context.args)};
  int depth = 0;
  if (!(in >> depth)) {
    writeErrorLine("usage: perft <depth>");
    // Bad input still returns true, as a finished run does: the error has been reported here.
    return true;
  }
  if (depth > MaxPerftDepth) {
    writeErrorLine("perft: depth " + std::to_string(depth) + " is beyond the limit of " +
                   std::to_string(MaxPerftDepth));
    return true;
  }
  Session& s = context.session;
  Board board;
  std::uint64_t count = 0;
  bool stopped = false;
  // The job writes count and stopped through references to these locals, so runSearch has to
  // finish it before returning; the lines below read both.
  s.runSearch(SearchKind::Perft, [&] {
    count = perft(board, depth, s.controller().stopFlag());
    // Taken inside the job, straight after the count, so it tells whether this count was
    // interrupted.
    stopped = s.controller().stopRequested();
  });
  // A count cut short is no answer.
  if (stopped)
    trace("# perft stopped");
  else
    writeLine("perft " + std::to_string(depth) + " = " + std::to_string(count));
  return true;
}

}  // namespace ostrel
