#include "search/statistics.h"

#include <cinttypes>
#include <cstdio>

namespace ostrel {

Statistics& Statistics::operator=(const Statistics& o) {
  if (this == &o) return *this;
  state = o.state;
  value = o.value;
  displayValue = o.displayValue;
  tbValue = o.tbValue;
  linesDone = o.linesDone;
  lineCount = o.lineCount;
  failHigh = o.failHigh;
  failLow = o.failLow;
  int i = 0;
  for (; i < MaxVariation - 1 && o.bestLine[i] != NullMove; ++i) bestLine[i] = o.bestLine[i];
  bestLine[i] = NullMove;
  bestLineText = o.bestLineText;
  depth = o.depth;
  completedDepth = o.completedDepth;
  rootMoves = o.rootMoves;
  movesLeft = o.movesLeft;
  tbProbes = o.tbProbes;
  tbHits.store(o.tbHits.load(std::memory_order_relaxed), std::memory_order_relaxed);
  nodes.store(o.nodes.load(std::memory_order_relaxed), std::memory_order_relaxed);
  endOfGame = o.endOfGame;
  for (int k = 0; k < MaxPvLines; ++k) lines[k] = o.lines[k];
  elapsedMs = o.elapsedMs;
  busyAverage = o.busyAverage;
  return *this;
}

void Statistics::clear() {
  state = NoState;
  value = 0;
  displayValue = INVALID_SCORE;
  tbValue = INVALID_SCORE;
  linesDone = 0;
  lineCount = 1;
  failHigh = failLow = false;
  for (Move& m : bestLine) m = NullMove;
  bestLineText.clear();
  depth = completedDepth = rootMoves = movesLeft = 0;
  tbProbes = 0;
  tbHits.store(0, std::memory_order_relaxed);
  nodes.store(0, std::memory_order_relaxed);
  endOfGame = false;
  for (LineResult& l : lines) l = LineResult();
  elapsedMs = 0;
  busyAverage = 0;
}

std::string scoreText(Score s) {
  if (s <= -MATE_RANGE) return "-Mate" + std::to_string(-mateDistance(s));
  if (s >= MATE_RANGE) return "+Mate" + std::to_string(mateDistance(s));
  if (s == TABLEBASE_WIN) return "+TbWin";
  if (s == TABLEBASE_LOSS) return "-TbLoss";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%.2f", s >= 0 ? "+" : "", s / 128.0);
  return buf;
}

std::string uciScore(Score s) {
  if (mateDistance(s) != 0) return "mate " + std::to_string(mateDistance(s));
  return "cp " + std::to_string(s * 100 / 128);
}

std::string uciInfoLine(const UciInfo& i) {
  std::string line = "info multipv " + std::to_string(i.multipv ? i.multipv : 1);
  line += " depth " + std::to_string(i.depth);
  line += " score " + uciScore(i.score);
  if (i.lowerbound) line += " lowerbound";
  if (i.upperbound) line += " upperbound";
  line += " time " + std::to_string(i.timeMs);
  line += " nodes " + std::to_string(i.nodes);
  if (i.timeMs > 30) line += " nps " + std::to_string(i.nodes * 1000 / std::uint64_t(i.timeMs));
  if (i.tbHits) line += " tbhits " + std::to_string(i.tbHits);
  line += " hashfull " + std::to_string(i.hashFull);
  if (!i.pv.empty()) line += " pv " + i.pv;
  return line;
}

std::vector<std::string> uciInfoLines(const Statistics& s, std::int64_t elapsedMs, int hashFull, int multiPV) {
  std::vector<std::string> out;
  if (s.displayValue == INVALID_SCORE) return out;
  if (multiPV < 2) {
    UciInfo i;
    i.depth = s.depth;
    i.score = s.displayValue;
    i.lowerbound = s.failHigh;
    i.upperbound = s.failLow;
    i.timeMs = elapsedMs;
    i.nodes = s.nodes.load(std::memory_order_relaxed);
    i.tbHits = s.tbHits.load(std::memory_order_relaxed);
    i.hashFull = hashFull;
    i.pv = s.bestLineText;
    out.push_back(uciInfoLine(i));
    return out;
  }
  if (s.linesDone != s.lineCount || s.lineCount == 0) return out;
  for (int k = 0; k < s.lineCount && k < MaxPvLines; ++k) {
    const LineResult& l = s.lines[k];
    UciInfo i;
    i.multipv = k + 1;
    i.depth = l.depth;
    i.score = l.score;
    i.timeMs = l.time;
    i.nodes = l.nodes;
    i.tbHits = l.tbHits;
    i.hashFull = hashFull;
    i.pv = l.pvText;
    out.push_back(uciInfoLine(i));
  }
  return out;
}

std::string winboardPostLine(const Statistics& s, std::int64_t elapsedMs) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%2u%c %6d %6ld %8" PRIu64 " ", unsigned(s.depth), ' ', s.displayValue * 100 / 128,
                long(elapsedMs / 10), std::uint64_t(s.nodes.load(std::memory_order_relaxed)));
  return buf + s.bestLineText;
}

}  // namespace ostrel
