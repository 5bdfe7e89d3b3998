#pragma once
// What a running search tells its caller: plain records of moves and
// numbers, handed to the SearchReporter set on the controller. Turning them
// into a protocol's text is the caller's business.
//
// Every call comes from the thread that called findBestMove, while that
// call runs; the helper threads never report. A reporter must not start or
// change a search; it may ask the controller to stop.
#include <cstdint>
#include <vector>

#include "core/board.h"
#include "core/types.h"
#include "search/statistics.h"

namespace ostrel {

enum class ScoreBound : std::uint8_t { Exact, Lower, Upper };

// One principal variation of a completed iteration (MultiPV).
struct ReportedLine {
  int depth = 0;
  Score score = INVALID_SCORE;
  std::int64_t timeMs = 0;
  std::uint64_t nodes = 0;
  std::uint64_t tbHits = 0;
  std::vector<Move> pv;
};

// The root's result so far: after a fail high or low (with the bound), a
// new best move, or the end of an iteration.
struct IterationReport {
  int depth = 0;
  Score score = INVALID_SCORE;  // what to show; INVALID_SCORE: nothing found yet
  Score value = 0;              // the last root search's result, a bound after a fail
  ScoreBound bound = ScoreBound::Exact;
  std::int64_t timeMs = 0;  // since the search started
  std::uint64_t nodes = 0;  // all threads
  std::uint64_t tbHits = 0;
  int hashFull = 0;      // per mille
  std::vector<Move> pv;  // from the root
  int multiPV = 1;       // lines asked for
  // With multiPV above 1: every line of the iteration, best first, once all
  // are searched; empty until then.
  std::vector<ReportedLine> lines;
};

// The root move the search turns to (reported once the search has run for
// a while: early ones come too fast to be of use).
struct RootMoveReport {
  int depth = 0;
  Move move = NullMove;
  int number = 0;  // from 1, in search order
};

// Sent every SearchLimits::progressInterval ms.
struct ProgressReport {
  std::int64_t timeMs = 0;
  std::uint64_t nodes = 0;
  int hashFull = 0;
};

// The report a result record stands for; the controller sends the same for
// each record it posts.
IterationReport iterationReport(const Statistics& stats, std::int64_t timeMs, int hashFull, int multiPV);

class SearchReporter {
 public:
  virtual ~SearchReporter() = default;
  // The search of `root` begins (after the checks that need no search).
  virtual void started(const Board& /*root*/) {}
  virtual void iteration(const IterationReport& /*report*/) {}
  virtual void rootMove(const RootMoveReport& /*report*/) {}
  virtual void progress(const ProgressReport& /*report*/) {}
};

}  // namespace ostrel
