#pragma once
// The search's reports as UCI text, and the search conventions of a UCI
// front end.
#include <cstdint>
#include <string>
#include <vector>

#include "core/board.h"
#include "eval/wdl.h"
#include "search/limits.h"
#include "search/report.h"

namespace ostrel {

// A UCI front end judges the game itself: it gets a move also from a drawn
// root and never a resignation, the search goes on past a proved mate
// unless on the clock, and it wants the lines of a ponder search and a
// progress line every two seconds.
void setUciConventions(SearchLimits& limits);

// "cp 97", "mate -2".
std::string uciScore(Score s);

// One "info" line, without the line end. `multipv` 0 is written as 1.
struct UciInfo {
  int multipv = 0;
  int depth = 0;
  Score score = 0;
  bool lowerbound = false;
  bool upperbound = false;
  bool showWdl = false;  // "wdl W D L" after the score
  WinDrawLoss wdl;
  std::int64_t timeMs = 0;
  std::uint64_t nodes = 0;
  std::uint64_t tbHits = 0;
  int hashFull = 0;
  std::string pv;
};
std::string uciInfoLine(const UciInfo& info);

// The info lines of an iteration report from a search of `root`: nothing
// while it holds no result, one line with a single PV, otherwise one per
// line once all lines of the iteration are complete. `chess960`: castling
// as the king taking its rook. `showWdl` adds each score's win, draw and
// loss chances.
std::vector<std::string> uciInfoLines(const IterationReport& report, const Board& root, bool chess960,
                                      bool showWdl = false);
// "info depth 7 currmove e2e4 currmovenumber 3".
std::string uciRootMoveLine(const RootMoveReport& report, const Board& root, bool chess960);
// "info nps 812345 nodes 1624690 hashfull 17" (nps once past 300 ms).
std::string uciProgressLine(const ProgressReport& report);

}  // namespace ostrel
