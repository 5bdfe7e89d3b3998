#pragma once
// The result record of a search. Each search thread keeps one; the
// controller copies the chosen thread's record, with the counters summed
// over all threads, into the caller's record.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/types.h"

namespace ostrel {

// Game states found by a search; the front end sets further values itself.
enum SearchState : int { NoState = 0, Checkmate = 3, Stalemate = 4, Draw = 5, Resigns = 6 };

constexpr int MaxPvLines = 10;
constexpr int MaxVariation = 62;

// One MultiPV line of a completed iteration.
struct LineResult {
  int depth = 0;
  Score score = INVALID_SCORE;
  std::int64_t time = 0;  // ms
  std::uint64_t nodes = 0;
  std::uint64_t tbHits = 0;
  Move pv[MaxVariation] = {NullMove};  // ends at the first NullMove

  Move bestMove() const { return pv[0]; }
  Move ponderMove() const { return pv[0] == NullMove ? NullMove : pv[1]; }
};

// Copies a variation that ends at its first NullMove.
void copyVariation(Move* to, const Move* from);

class Statistics {
 public:
  Statistics() { clear(); }
  Statistics(const Statistics& other) { *this = other; }
  Statistics& operator=(const Statistics& other);
  virtual ~Statistics() = default;

  void clear();

  int state = NoState;
  Score value = 0;
  Score displayValue = INVALID_SCORE;  // INVALID_SCORE: nothing found yet
  Score tbValue = INVALID_SCORE;       // INVALID_SCORE: root not resolved by tablebases
  int linesDone = 0;
  int lineCount = 1;
  bool failHigh = false;
  bool failLow = false;
  Move bestLine[MaxVariation];  // ends at the first NullMove
  int depth = 0;
  int completedDepth = 0;
  int rootMoves = 0;
  int movesLeft = 0;
  std::uint64_t tbProbes = 0;
  std::atomic<std::uint64_t> tbHits{0};
  std::atomic<std::uint64_t> nodes{0};
  bool endOfGame = false;
  LineResult lines[MaxPvLines];

  // Written by the controller at the end of a search.
  std::int64_t elapsedMs = 0;
  double busyAverage = 0;  // mean number of threads searching; 0 without samples

  Move bestMove() const { return bestLine[0]; }
  // The second move of the principal variation, NullMove if none.
  Move ponderMove() const { return bestLine[0] == NullMove ? NullMove : bestLine[1]; }
};

// "+1.25", "-Mate3", "+TbWin": the console and trace form of a score.
std::string scoreText(Score s);

}  // namespace ostrel
