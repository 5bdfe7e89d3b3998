/*
 * Turns one input line into a handler call. findCommand cuts the line at its first blank and scans
 * commandTable from the top, and the first entry that fits both the mode and the match rule wins.
 * do_command then runs that handler, or passes the text to the move handler when no entry fits.
 * The handler's result goes back to the main loop, where false ends the program.
 */
#include "frontend/commands.h"

#include <algorithm>
#include <sstream>

#include "core/board.h"
#include "frontend/epd_test.h"
#include "frontend/eval_command.h"
#include "frontend/gamecontrol.h"
#include "frontend/moveoutput.h"
#include "frontend/output.h"
#include "frontend/state.h"
#include "frontend/uci.h"
#include "frontend/winboard.h"
#include "movegen/perft.h"

namespace ostrel {

namespace {

// Does no cleanup itself: the main loop sets quitRequested when it sees false, and shutdown
// follows there.
bool endProgram(CommandContext&) { return false; }

// Recognised commands that change nothing.
bool accepted(CommandContext&) { return true; }

// Plain text with no link to commandTable, so a new command has to be entered in both places.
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

bool help(CommandContext&) {
  for (const char* line : helpLines) writeLine(line);
  return true;
}

// Always counted from the initial position: the game is left alone.
bool perftCommand(CommandContext& context) {
  std::istringstream in{std::string(context.args)};
  int depth = 0;
  // Fails for missing or non-numeric text and for a number that does not fit an int, while "5x"
  // reads as 5. The result is still true, because a usage mistake must not end the program.
  if (!(in >> depth)) {
    writeErrorLine("usage: perft <depth>");
    return true;
  }
  Board board;
  writeLine("perft " + std::to_string(depth) + " = " + std::to_string(perft(board, depth)));
  return true;
}

// Values for the uciOnly column: Any entries are tried in both modes, Uci entries are skipped
// outside UCI mode.
constexpr bool Any = false;
constexpr bool Uci = true;

// Order matters where a word occurs twice. In UCI mode "go depth 5" meets the Word entry for
// goCommand first; outside it that entry is skipped and a plain "go" reaches wb::go further down.
// A Line entry takes no arguments, so "new x" does not match "new" and would be tried as a move.
// The entries with the handler `accepted` keep their lines from being taken for moves. Handlers
// are plain function pointers, so a lambda in this table must not capture anything.
const CommandEntry commandTable[] = {
    {"uci", Match::Line, Any, uciCommand},
    {"quit", Match::Line, Any, endProgram},
    {"setoption", Match::Word, Uci, setoptionCommand},
    {"ucinewgame", Match::Line, Uci, ucinewgameCommand},
    {"isready", Match::Line, Uci, isreadyCommand},
    {"position", Match::Word, Uci, positionCommand},
    {"test", Match::Word, Any, [](CommandContext& c) { return testCommand(c.args, c.board); }},
    {"perft", Match::Word, Any, perftCommand},
    {"eval", Match::Word, Any, evalCommand},
    {"stop", Match::Line, Uci, stopCommand},
    {"go", Match::Word, Uci, goCommand},
    {"ponderhit", Match::Line, Uci, ponderhitCommand},
    {"help", Match::Line, Any, help},
    {"end", Match::Line, Any, endProgram},
    {"new", Match::Line, Any, wb::newGame},
    {"random", Match::Line, Any, accepted},
    {"variant", Match::Word, Any, accepted},
    {"protover", Match::Word, Any, wb::protover},
    {"computer", Match::Line, Any, wb::computer},
    {"ping", Match::Word, Any, wb::ping},
    {"ics", Match::Word, Any, wb::ics},
    {"hint", Match::Line, Any, wb::hint},
    {"bk", Match::Line, Any, wb::bk},
    {"depth", Match::Line, Any, accepted},
    {"level", Match::Word, Any, wb::level},
    {"st", Match::Word, Any, wb::st},
    {"sd", Match::Word, Any, wb::sd},
    {"time", Match::Word, Any, wb::time},
    {"otim", Match::Word, Any, wb::otim},
    {"post", Match::Line, Any, wb::post},
    {"nopost", Match::Line, Any, wb::nopost},
    {"result", Match::Word, Any, wb::result},
    {"savegame", Match::Line, Any, accepted},
    {"remove", Match::Line, Any, wb::remove},
    {"undo", Match::Line, Any, wb::undo},
    {"resign", Match::Line, Any, wb::resign},
    {"draw", Match::Line, Any, wb::draw},
    {"setboard", Match::Word, Any, wb::setboard},
    {"loadgame", Match::Word, Any, wb::loadgame},
    {"edit", Match::Line, Any, wb::edit},
    {"analyze", Match::Line, Any, wb::analyze},
    {"exit", Match::Line, Any, wb::exit},
    {".", Match::Line, Any, wb::status},
    {"go", Match::Line, Any, wb::go},
    {"easy", Match::Line, Any, wb::easy},
    {"hard", Match::Line, Any, wb::hard},
    {"white", Match::Line, Any, wb::white},
    {"black", Match::Line, Any, wb::black},
    {"name", Match::Word, Any, wb::name},
    {"bogus", Match::Line, Any, accepted},
    {"accepted", Match::Line, Any, accepted},
    {"force", Match::Line, Any, wb::force},
    {"rating", Match::Word, Any, wb::rating},
    {"option", Match::Word, Any, wb::option},
    {"cores", Match::Word, Any, wb::cores},
    {"memory", Match::Word, Any, wb::memory},
    {"egtpath", Match::Word, Any, wb::egtpath},
};

}  // namespace

// The views in the result point into `line`; nothing is copied.
DispatchResult findCommand(const std::string& line, bool uci) {
  std::string_view text(line);
  std::size_t blank = text.find(' ');
  // Without a blank, `blank` is npos and substr returns the whole line as the word.
  std::string_view word = text.substr(0, blank);
  std::string_view args;
  if (blank != std::string_view::npos) {
    args = text.substr(blank);
    // For "sd   8" the three blanks go and "8" is left. If only blanks follow the word,
    // find_first_not_of returns npos; the min reduces that to the size, since removing more
    // characters than the view holds is undefined.
    args.remove_prefix(std::min(args.find_first_not_of(' '), args.size()));
  }
  for (const CommandEntry& entry : commandTable) {
    if (entry.uciOnly && !uci) continue;
    if (entry.match == Match::Line ? text == entry.text : word == entry.text) return {&entry, args};
  }
  // "usermove e2e4" gives "e2e4" as the move text, and a bare "e2e4" gives itself.
  return {nullptr, word == "usermove" ? args : text};
}

bool do_command(const std::string& line, Board& board) {
  trace("# do_command: " + line);
  if (debugTrace.load(std::memory_order_relaxed) && uciMode.load(std::memory_order_relaxed))
    gameLog().writeLine(line);
  DispatchResult found = findCommand(line, uciMode.load(std::memory_order_relaxed));
  // Holds a reference to the line and a view into it, so a handler must not keep the context after
  // it returns.
  CommandContext context{line, found.args, board};
  return found.entry ? found.entry->handler(context) : wb::userMove(context);
}

}  // namespace ostrel
