/*
 * Turns a search thread's result record into the plain report a SearchReporter receives, copying
 * each move line up to its NullMove end or MaxVariation.
 */
#include "search/report.h"

namespace ostrel {

namespace {

std::vector<Move> variation(const Move* moves) {
  std::vector<Move> pv;
  for (int i = 0; i < MaxVariation && moves[i] != NullMove; ++i) pv.push_back(moves[i]);
  return pv;
}

}  // namespace

IterationReport iterationReport(const Statistics& s, std::int64_t timeMs, int hashFull, int multiPV) {
  IterationReport r;
  r.depth = s.depth;
  r.score = s.displayValue;
  r.value = s.value;
  r.bound = s.failHigh ? ScoreBound::Lower : s.failLow ? ScoreBound::Upper : ScoreBound::Exact;
  r.timeMs = timeMs;
  r.nodes = s.nodes.load(std::memory_order_relaxed);
  r.tbHits = s.tbHits.load(std::memory_order_relaxed);
  r.hashFull = hashFull;
  r.pv = variation(s.bestLine);
  r.multiPV = multiPV;
  // Lines are attached only once the iteration has finished every one: with 2 of 3 done the list
  // stays empty.
  if (multiPV < 2 || s.linesDone != s.lineCount) return r;
  for (int k = 0; k < s.lineCount && k < MaxPvLines; ++k) {
    const LineResult& l = s.lines[k];
    r.lines.push_back({l.depth, l.score, l.time, l.nodes, l.tbHits, variation(l.pv)});
  }
  return r;
}

}  // namespace ostrel
