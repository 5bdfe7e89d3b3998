#pragma once
// The search's reports as console lines (verbose EPD runs and console
// play).
#include <string>
#include <vector>

#include "core/board.h"
#include "search/report.h"
#include "search/statistics.h"

namespace ostrel {

// "DEPTH<tab>SECONDS<tab>MOVE<tab>SCORE<tab>NODES"; the move is " --" on a
// fail low and ends in "!" on a fail high.
std::string consoleIterationLine(const IterationReport& report, const Board& root);
// After the search: the node rate and the tablebase counts.
std::vector<std::string> consoleSummaryLines(const Statistics& stats);

}  // namespace ostrel
