/*
 * Copies and clears the search's result record and turns a score into text. The header's copy
 * constructor runs through the assignment here and its default constructor through clear(), so a
 * new field needs a line in both.
 */
#include "search/statistics.h"

#include <cstdio>

namespace ostrel {

// Cuts at 61 moves to leave room for the terminator; entries after it keep their old contents.
void copyVariation(Move* to, const Move* from) {
  int i = 0;
  for (; i < MaxVariation - 1 && from[i] != NullMove; ++i) to[i] = from[i];
  to[i] = NullMove;
}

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
  copyVariation(bestLine, o.bestLine);
  depth = o.depth;
  completedDepth = o.completedDepth;
  rootMoves = o.rootMoves;
  movesLeft = o.movesLeft;
  tbProbes = o.tbProbes;
  // Atomics cannot be assigned from one another, so each counter is loaded and stored by itself;
  // the two are no joint snapshot while a thread is still counting.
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
  // Negative numbers bring their own sign: 160 gives "+1.25", -64 gives "-0.50".
  std::snprintf(buf, sizeof buf, "%s%.2f", s >= 0 ? "+" : "", s / 128.0);
  return buf;
}

}  // namespace ostrel
