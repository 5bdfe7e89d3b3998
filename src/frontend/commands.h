#pragma once
// The command dispatcher: one input line in, the handler of its command run.
#include <string>
#include <string_view>

namespace ostrel {

class Board;

struct CommandContext {
  const std::string& line;  // the whole line
  std::string_view args;    // after the command word, leading blanks removed
  Board& board;             // the board the command acts on
};

using CommandHandler = bool (*)(CommandContext&);  // false: the program ends

enum class Match { Line, Word };

struct CommandEntry {
  const char* text;
  Match match;
  bool uciOnly;
  CommandHandler handler;
};

struct DispatchResult {
  const CommandEntry* entry;  // null: the line is a move
  std::string_view args;      // for a move: the move text
};

// Finds the handler of a line: entries are tried in table order, UCI-only
// ones only in UCI mode; a line matching none is a move ("usermove X" or the
// whole line). `line` must outlive the result.
DispatchResult findCommand(const std::string& line, bool uci);

// Executes one line; false means that the program is to end.
bool do_command(const std::string& line, Board& board);

}  // namespace ostrel
