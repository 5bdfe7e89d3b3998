#include "frontend/tablebase_setup.h"

#include <mutex>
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

// Commands that run during a search (a draw offer, "bk") come from the
// input thread, so the registry and the path it was built from are
// guarded; the search's own probes need no lock because the registry is
// never rebuilt while one runs.
std::mutex registryLock;
bool opened = false;
std::string openedPath;

bool judgeDrawWithTables(const Board& board, Score& score) {
  std::lock_guard<std::mutex> guard(registryLock);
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
  std::lock_guard<std::mutex> guard(registryLock);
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
