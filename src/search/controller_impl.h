#pragma once
// The controller's state of the running search, shared by the search
// threads. Values that change while the helpers run are atomics.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "nnue/network.h"
#include "search/controller.h"
#include "search/strength.h"
#include "search/tablebase_hook.h"
#include "search/threads.h"

namespace ostrel {

class Search;

constexpr int AspirationSteps[6] = {48, 96, 192, 384, 768, 32000};

struct SearchController::Impl {
  Impl(SearchController& c, int threads) : ctrl(c), pool(c, threads) {
    limiter.setLineFunction([this](const std::string& line) { trace(line); });
  }

  // Thread 0 only: true when the search must stop now.
  bool checkTime(Search& search0);
  void trace(const std::string& text) const;
  void writeLine(const std::string& text) const;
  std::int64_t now() const;  // ms since the start of the search
  std::uint64_t totalNodes();
  void copyToCaller(const Statistics& from);
  bool unlimited() const { return timeTarget.load(std::memory_order_relaxed) >= UnlimitedTime; }

  SearchController& ctrl;
  SearchOptions opts;  // the settings of the running search
  // The running search's network; null: the hand-written evaluation.
  std::shared_ptr<const nnue::Network> network;
  Board rootBoard;
  std::atomic<int> searchType{DepthLimit};
  std::atomic<std::int64_t> givenTarget{UnlimitedTime};
  std::atomic<std::int64_t> timeTarget{UnlimitedTime};
  std::atomic<std::int64_t> timeAdded{0};
  std::atomic<std::int64_t> extraTime{0};
  int maxIterations = MaxSearchIterations;
  std::atomic<bool> background{false};
  bool uciMode = false;
  std::atomic<int> traceLevel{0};
  int multiPV = 1;
  std::uint64_t nodeLimit = 0;
  std::atomic<int> timeCheckInterval{256};
  Statistics* outputStats = nullptr;
  Color rootSide = White;
  std::chrono::steady_clock::time_point startTime{};
  std::chrono::steady_clock::time_point lastInfoTime{};
  std::atomic<std::int64_t> elapsed{0};
  std::vector<Move> searchMoves, excludedMoves, rootTbMoves;
  bool rootTbResult = false;
  Score rootTbScore = INVALID_SCORE;
  std::uint64_t rootTbProbes = 0, rootTbHits = 0;
  int aspirationCenter = 0;
  Move easyMove = NullMove;
  int easyScore = 0, easyChangedAt = 0;
  bool easyApplied = false;
  bool failHighExtended = false, failLowExtended = false;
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
