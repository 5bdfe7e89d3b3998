#pragma once
// "eval FILE": what the tablebases, the KPK bitbase, the static draw rules
// and the evaluation say about the position in FILE and its colour twin.

#include "session/command.h"

namespace ostrel {

// Leaves the colour-mirrored position on the command's board.
bool evalCommand(CommandContext& context);

}  // namespace ostrel
