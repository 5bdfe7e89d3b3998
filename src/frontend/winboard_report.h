#pragma once
// The search's reports as Winboard text.
#include <string>

#include "core/board.h"
#include "search/report.h"

namespace ostrel {

// The thinking line ("%2u%c %6d %6ld %8llu PV": depth, score in
// centipawns, centiseconds, nodes, the variation in SAN), without the line
// end.
std::string winboardPostLine(const IterationReport& report, const Board& root);

}  // namespace ostrel
