#include "session/tablebase_setup.h"

#include <mutex>
#include <string>

#include "core/lines.h"
#include "search/controller.h"
#include "search/syzygy_prober.h"
#include "tablebases/syzygy.h"

namespace ostrel {

namespace {

// The registry is the process's: a draw offer judged while a search runs
// must not meet a rebuild. The search's own probes need no lock because the
// registry is never rebuilt while one runs.
std::mutex registryLock;

}  // namespace

bool judgeDrawWithTables(const Board& board, Score& score) {
  std::lock_guard<std::mutex> guard(registryLock);
  score = probeWdlScore(board, true);
  return score != INVALID_SCORE;
}

int tablebaseMen() { return largestTablebase(); }

void installTablebases(Session& s) {
  setTablebaseMessageSink(writeErrorLine);
  s.controller().setTablebaseProber(&syzygyProber());
}

void openTablebasesIfNeeded(Session& s) {
  std::lock_guard<std::mutex> guard(registryLock);
  SearchOptions& o = s.options.search;
  if (!o.useTablebases) return;
  if (o.syzygyPath.empty()) o.syzygyPath = "syzygy";
  if (s.tablebasesOpened && o.syzygyPath == s.tablebasesPath) return;
  // Rebuilding the registry under running probes would pull the tables
  // away from them.
  if (s.controller().searching()) return;
  const TablebaseSetup setup = initTablebases(o.syzygyPath, s.programFolder());
  s.tablebasesOpened = true;
  s.tablebasesPath = o.syzygyPath;
  if (!setup.message.empty()) writeErrorLine(setup.message);
  // A path that names no tables is usually a typing error; say so where a
  // front end shows it.
  const bool uci = s.uci.load(std::memory_order_relaxed);
  for (const std::string& dir : setup.emptyDirectories)
    writeLine((uci ? "info string no Syzygy tablebases in directory " : "# no Syzygy tablebases in directory ") +
              dir);
}

}  // namespace ostrel
