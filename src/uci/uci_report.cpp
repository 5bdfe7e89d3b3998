/*
 * Turns search reports into UCI text. uciInfoLines chooses which lines an iteration gives,
 * infoLine gathers one of them in a UciInfo together with its variation and chances, and
 * uciInfoLine writes the fields in a fixed order, leaving out the optional ones that are empty.
 */
#include "uci/uci_report.h"

#include "movegen/notation.h"

namespace ostrel {

void setUciConventions(SearchLimits& limits) {
  limits.judgeGameEnd = false;
  limits.stopOnMate = false;
  limits.reportInBackground = true;
  limits.progressInterval = 2000;
}

std::string uciScore(Score s) {
  if (s >= MATE_RANGE || s <= -MATE_RANGE) return "mate " + std::to_string(mateDistance(s));
  // A score of 128 is one pawn, or "cp 100". The division drops the fraction towards zero: 125
  // gives 97 and -125 gives -97.
  return "cp " + std::to_string(s * 100 / 128);
}

std::string uciInfoLine(const UciInfo& i) {
  std::string line = "info multipv " + std::to_string(i.multipv ? i.multipv : 1);
  line += " depth " + std::to_string(i.depth);
  line += " score " + uciScore(i.score);
  if (i.lowerbound) line += " lowerbound";
  if (i.upperbound) line += " upperbound";
  if (i.showWdl)
    line += " wdl " + std::to_string(i.wdl.win) + " " + std::to_string(i.wdl.draw) + " " + std::to_string(i.wdl.loss);
  line += " time " + std::to_string(i.timeMs);
  line += " nodes " + std::to_string(i.nodes);
  // The speed is left out for the first 30 ms, which also keeps a time of 0 out of the division.
  // 50000 nodes in 100 ms give 500000.
  if (i.timeMs > 30) line += " nps " + std::to_string(i.nodes * 1000 / std::uint64_t(i.timeMs));
  if (i.tbHits) line += " tbhits " + std::to_string(i.tbHits);
  line += " hashfull " + std::to_string(i.hashFull);
  if (!i.pv.empty()) line += " pv " + i.pv;
  return line;
}

namespace {

std::string infoLine(int multipv, const ReportedLine& l, ScoreBound bound, int hashFull, const Board& root,
                     bool chess960, bool showWdl) {
  UciInfo i;
  i.showWdl = showWdl;
  // The chances depend on the material of the root, not of the position at the end of the
  // variation.
  if (showWdl) i.wdl = winDrawLoss(l.score, wdlMaterial(root));
  i.multipv = multipv;
  i.depth = l.depth;
  i.score = l.score;
  i.lowerbound = bound == ScoreBound::Lower;
  i.upperbound = bound == ScoreBound::Upper;
  i.timeMs = l.timeMs;
  i.nodes = l.nodes;
  i.tbHits = l.tbHits;
  i.hashFull = hashFull;
  i.pv = variationText(root, l.pv.data(), int(l.pv.size()), UciFormat, chess960);
  return uciInfoLine(i);
}

}  // namespace

std::vector<std::string> uciInfoLines(const IterationReport& r, const Board& root, bool chess960, bool showWdl) {
  std::vector<std::string> out;
  if (r.score == INVALID_SCORE) return out;
  // With a single PV the report's own fields make the line, and it alone can carry a bound;
  // several lines are written as exact.
  if (r.multiPV < 2) {
    out.push_back(infoLine(1, {r.depth, r.score, r.timeMs, r.nodes, r.tbHits, r.pv}, r.bound, r.hashFull, root,
                           chess960, showWdl));
    return out;
  }
  for (std::size_t k = 0; k < r.lines.size(); ++k)
    out.push_back(infoLine(int(k) + 1, r.lines[k], ScoreBound::Exact, r.hashFull, root, chess960, showWdl));
  return out;
}

std::string uciRootMoveLine(const RootMoveReport& r, const Board& root, bool chess960) {
  return "info depth " + std::to_string(r.depth) + " currmove " + moveText(root, r.move, UciFormat, chess960) +
         " currmovenumber " + std::to_string(r.number);
}

std::string uciProgressLine(const ProgressReport& r) {
  std::string line = "info";
  // 1624690 nodes in 2000 ms give 812345; the test also excludes a division by 0.
  if (r.timeMs > 300) line += " nps " + std::to_string(r.nodes * 1000 / std::uint64_t(r.timeMs));
  return line + " nodes " + std::to_string(r.nodes) + " hashfull " + std::to_string(r.hashFull);
}

}  // namespace ostrel
