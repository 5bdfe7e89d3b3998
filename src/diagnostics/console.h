#pragma once
// The console's own commands: "help" and "perft".
#include "session/command.h"

namespace ostrel {

bool helpCommand(CommandContext& context);
// Always counted from the initial position: the game is left alone.
bool perftCommand(CommandContext& context);

}  // namespace ostrel
