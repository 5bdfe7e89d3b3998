#pragma once
// The controller's state of the running search, shared by the search
// threads. Values that change while the helpers run are atomics.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "movegen/root_moves.h"
#include "nnue/network.h"
#include "search/controller.h"
#include "search/strength.h"
#include "search/tablebase_hook.h"
#include "search/threads.h"
#include "search/time_manager.h"

namespace ostrel {

class Search;

// Widths of the root window after each fail; the last one opens it fully.
constexpr int AspirationSteps[6] = {48, 96, 192, 384, 768, MATE};

struct SearchController::Impl {
  Impl(SearchController& c, int threads) : ctrl(c), time([&c] { c.terminateNow(); }), pool(c, threads) {
    limiter.setLineFunction([this](const std::string& line) { trace(line); });
  }

  // The steps of findBestMove. drawnRoot and noLegalMove answer in `out`
  // without a search; chooseThread may replace `best` by a helper's move.
  void takeLimits(const Board& board, const SearchLimits& limits, Statistics& out);
  bool drawnRoot(const SearchLimits& limits, Statistics& out);
  bool noLegalMove(const RootMoveGenerator& rootMoves, Statistics& out);
  void setUpStrength(const SearchLimits& limits, const RootMoveGenerator& rootMoves);
  void probeRootTables(const RootMoveGenerator& rootMoves);
  Move runThreads();
  const Statistics& chooseThread(Move& best);
  void completeResult(Move best, Statistics& out);

  // Thread 0 only: true when the search must stop now.
  bool checkTime(Search& search0);
  void reportProgress(Search& search0, std::int64_t elapsedMs);
  void trace(const std::string& text) const;
  std::string lineText(const Statistics& stats) const;  // for the trace
  std::int64_t now() const;                             // ms since the start of the search
  std::uint64_t totalNodes();
  void copyToCaller(const Statistics& from);

  SearchController& ctrl;
  SearchOptions opts;  // the settings of the running search
  // The running search's network; null: the hand-written evaluation.
  std::shared_ptr<const nnue::Network> network;
  Board rootBoard;
  TimeManager time;
  int maxIterations = MaxSearchIterations;
  bool judgeGameEnd = true, stopOnMate = true, reportInBackground = false;
  std::int64_t progressInterval = 0;
  std::atomic<bool> tracing{false};
  int multiPV = 1;
  std::uint64_t nodeLimit = 0;
  Statistics* outputStats = nullptr;
  Color rootSide = White;
  std::chrono::steady_clock::time_point startTime{};
  std::chrono::steady_clock::time_point lastInfoTime{};
  std::vector<Move> searchMoves, excludedMoves, rootTbMoves;
  bool rootTbResult = false;
  Score rootTbScore = INVALID_SCORE;
  std::uint64_t rootTbProbes = 0, rootTbHits = 0;
  int aspirationCenter = 0;
  StrengthSetup strength;
  std::atomic<std::uint64_t> busySamples{0}, busySum{0};
  int searchableRootMoves = 0;

  TablebaseProber noTables;
  TablebaseProber* prober = &noTables;
  StrengthLimiter limiter;
  StrengthHook* strengthHook = &limiter;

  ThreadPool pool;
};

}  // namespace ostrel
