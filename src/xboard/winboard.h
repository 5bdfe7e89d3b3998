#pragma once
// The Winboard/xboard protocol: its modes, its command handlers (entries of
// the dispatch table) and the clock commands' parsers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/command.h"

namespace ostrel {

// Clock commands. Empty when the arguments cannot be read.
struct LevelValues {
  int moves = 0;       // per period; 0: the whole game
  double minutes = 0;  // base time
  std::int64_t incrementMs = 0;
};
std::optional<LevelValues> parseLevel(std::string_view args);
// "st": seconds above 0.
std::optional<double> parseSeconds(std::string_view args);
// "sd", "time", "otim", "cores", "memory": a leading integer.
std::optional<long long> parseInteger(std::string_view args);

// The reply to "ping": its argument as given.
std::string pongText(std::string_view args);

// A move text without the characters before its first letter.
std::string moveTextFrom(std::string_view text);

// True for text shaped like a move in SAN or coordinates, legal or not: only
// such lines earn an "Illegal move" reply when they are not legal.
bool looksLikeMove(std::string_view text);

namespace wb {
bool newGame(CommandContext& c);
bool variant(CommandContext& c);
bool protover(CommandContext& c);
bool computer(CommandContext& c);
bool ping(CommandContext& c);
bool ics(CommandContext& c);
bool hint(CommandContext& c);
bool bk(CommandContext& c);
bool level(CommandContext& c);
bool st(CommandContext& c);
bool sd(CommandContext& c);
bool time(CommandContext& c);
bool otim(CommandContext& c);
bool post(CommandContext& c);
bool nopost(CommandContext& c);
bool result(CommandContext& c);
bool remove(CommandContext& c);
bool undo(CommandContext& c);
bool resign(CommandContext& c);
bool draw(CommandContext& c);
bool setboard(CommandContext& c);
bool loadgame(CommandContext& c);
bool edit(CommandContext& c);
bool analyze(CommandContext& c);
bool exit(CommandContext& c);
bool status(CommandContext& c);
bool go(CommandContext& c);
bool easy(CommandContext& c);
bool hard(CommandContext& c);
bool white(CommandContext& c);
bool black(CommandContext& c);
bool name(CommandContext& c);
bool force(CommandContext& c);
bool rating(CommandContext& c);
bool option(CommandContext& c);
bool cores(CommandContext& c);
bool memory(CommandContext& c);
bool egtpath(CommandContext& c);
// Dispatch's last entry: a line that is no command.
bool userMove(CommandContext& c);
}  // namespace wb

}  // namespace ostrel
