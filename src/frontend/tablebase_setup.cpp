#include "frontend/tablebase_setup.h"

#include <string>

#include "frontend/gamecontrol.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/paths.h"
#include "search/controller.h"
#include "search/syzygy_prober.h"
#include "tablebases/syzygy.h"

namespace ostrel {

namespace {

// The path the registry was built from; only the command thread touches it.
bool opened = false;
std::string openedPath;

bool judgeDrawWithTables(const Board& board, Score& score) {
  score = probeWdlScore(board, true);
  return score != INVALID_SCORE;
}

}  // namespace

void installTablebases(SearchController& controller) {
  setTablebaseMessageSink(writeErrorLine);
  controller.setTablebaseProber(&syzygyProber());
  gameHooks.probeWdl = judgeDrawWithTables;
  gameHooks.tablebaseMen = largestTablebase;
}

void openTablebasesIfNeeded() {
  SearchOptions& s = options.search;
  if (!s.useTablebases) return;
  if (s.syzygyPath.empty()) s.syzygyPath = "syzygy";
  if (opened && s.syzygyPath == openedPath) return;
  // Rebuilding the registry under running probes would pull the tables
  // away from them.
  if (searchControllerExists() && searchController().searching()) return;
  const TablebaseSetup setup = initTablebases(s.syzygyPath, programRelativePath(""));
  opened = true;
  openedPath = s.syzygyPath;
  if (!setup.message.empty()) writeErrorLine(setup.message);
}

}  // namespace ostrel
