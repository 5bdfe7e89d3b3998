#pragma once
// "eval FILE": what the tablebases, the KPK bitbase, the static draw rules
// and the evaluation say about the position in FILE and its colour twin.

#include "session/command.h"

namespace ostrel {

// Reads and evaluates a board of its own: the game is left alone.
bool evalCommand(CommandContext& context);

}  // namespace ostrel
