/*
 * Formats search reports as tab-separated console lines and a closing summary.
 */
#include "frontend/console_report.h"

#include <cstdio>

#include "movegen/notation.h"

namespace ostrel {

std::string consoleIterationLine(const IterationReport& r, const Board& root) {
  std::string move = " --";
  // An empty variation also shows " --", so pv[0] is read only when it exists.
  if (r.bound != ScoreBound::Upper && !r.pv.empty())
    move = moveText(root, r.pv[0], SanFormat) + (r.bound == ScoreBound::Lower ? "!" : "");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d\t%.2f\t", r.depth, double(r.timeMs) / 1000.0);
  return buf + move + "\t" + scoreText(r.score) + "\t" + std::to_string(r.nodes);
}

std::vector<std::string> consoleSummaryLines(const Statistics& stats) {
  std::vector<std::string> lines;
  const std::int64_t ms = stats.elapsedMs;
  // Without elapsed time the rate is left out, which avoids dividing by zero.
  if (ms > 0) {
    // Nodes per millisecond equal thousands per second: 3000000 nodes in 2000 ms give 1500, shown
    // as "1.50M".
    const double rate = double(stats.nodes.load()) / double(ms);
    char buf[96];
    if (rate >= 1000)
      std::snprintf(buf, sizeof buf, "%.2fM nodes/second.", rate / 1000);
    else
      std::snprintf(buf, sizeof buf, "%.2fk nodes/second.", rate);
    lines.emplace_back(buf);
  }
  lines.push_back(std::to_string(stats.tbProbes) + " tablebase probes, " + std::to_string(stats.tbHits.load()) +
                  " tablebase hits");
  return lines;
}

}  // namespace ostrel
