#pragma once
// The one object through which a search is run. It owns the transposition
// table, the thread pool and the limits of the current search; the caller
// (front end, tools, tests) hands it a board and plain limits and gets the
// best move and a filled Statistics record back. Progress goes out through
// callbacks the caller installs; the search never knows who listens.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/board.h"
#include "core/types.h"
#include "search/search_options.h"
#include "search/statistics.h"
#include "search/tt.h"

namespace ostrel {

namespace nnue {
class Network;
}

class ThreadPool;
class TablebaseProber;
class StrengthHook;

enum TimeControlKind : int { DepthLimit = 0, ClockLimit = 1, FixedTime = 2 };

// A time limit of this many ms means none (infinite, ponder, analysis).
constexpr std::int64_t UnlimitedTime = 9999999;
constexpr int MaxSearchIterations = 61;
constexpr int MaxThreads = 64;

struct SearchLimits {
  TimeControlKind type = DepthLimit;
  std::int64_t timeLimit = UnlimitedTime;  // ms from the start of the search
  std::int64_t extraTime = 0;              // ms the clock search may add on root trouble
  int depth = MaxSearchIterations;         // plies, for DepthLimit (capped at 61)
  std::uint64_t nodes = 0;                 // stop after about this many nodes (all threads); 0: none
  bool background = false;                 // pondering or analysis
  bool uciMode = false;                    // UCI texts (moves in UCI form, no root draw shortcut)
  int traceLevel = 0;                      // 3: "# " trace lines; 1: console lines
  std::vector<Move> excludedMoves;         // root moves not to search
  std::vector<Move> searchMoves;           // only these root moves; empty: all

  static SearchLimits depthLimit(int plies) {
    SearchLimits l;
    l.depth = plies;
    return l;
  }
  static SearchLimits fixedTime(std::int64_t ms) {
    SearchLimits l;
    l.type = FixedTime;
    l.timeLimit = ms;
    return l;
  }
  // Clock play: aim at `targetMs`, allow `extraMs` more on root fail high/low.
  static SearchLimits clock(std::int64_t targetMs, std::int64_t extraMs) {
    SearchLimits l;
    l.type = ClockLimit;
    l.timeLimit = targetMs;
    l.extraTime = extraMs;
    return l;
  }
  static SearchLimits infinite() { return fixedTime(UnlimitedTime); }
};

class SearchController {
 public:
  // Called with the caller's record each time a line is posted.
  using PostFunction = std::function<void(const Statistics&)>;
  // Polled during the search; nonzero stops it.
  using MonitorFunction = std::function<int(const Statistics&)>;
  // Receives every other text line of the search ("info depth .. currmove",
  // the periodic "info nps" line, "# " trace lines, console lines), without
  // the line end. Default: standard output, flushed.
  using LineFunction = std::function<void(const std::string&)>;

  explicit SearchController(const SearchOptions& options = SearchOptions());
  ~SearchController();
  SearchController(const SearchController&) = delete;
  SearchController& operator=(const SearchController&) = delete;

  // Runs a search on a copy of `board`. Returns the best move, or NullMove
  // when there is nothing to search (then `out.state` says why: checkmate,
  // stalemate or draw). Whenever the root has a legal move one is returned,
  // also after an early stop.
  Move findBestMove(const Board& board, const SearchLimits& limits, Statistics& out);

  // --- Controls that another thread may use while a search runs ---
  // Ends the running search soon; it still returns a legal move.
  void requestStop();
  void clearStopRequest() { stopRequested_.store(false, std::memory_order_relaxed); }
  bool stopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }
  // Turns a running infinite or ponder search into a timed one (ponder hit):
  // the new target counts from the start of the search; the search leaves
  // the background.
  void setTimeControl(TimeControlKind type, std::int64_t targetMs, std::int64_t extraMs);
  // Sets the stop flag of every thread's search at once.
  void terminateNow();
  // True while a search started through runBackground is running.
  bool searching() const { return searching_.load(std::memory_order_acquire); }
  // findBestMove with the searching indicator set around it (ponder,
  // analysis and hint searches).
  Move runBackground(const Board& board, const SearchLimits& limits, Statistics& out);
  // The caller's record is written under this lock; hold it to read the
  // record from another thread during a search.
  std::mutex& statisticsLock() { return statsLock_; }

  // --- Settings; applied when the next search starts if one is running ---
  void setOptions(const SearchOptions& options);
  const SearchOptions& options() const { return options_; }
  void setThreadCount(int n);  // 1..64; other values are ignored
  int threadCount() const;
  void setHashSize(std::uint64_t bytes);
  void setMultiPV(int lines);      // 1..10
  void setContempt(int contempt);  // score units; the draw score is -contempt for the root side
  int contempt() const { return contempt_.load(std::memory_order_relaxed); }
  // The network evaluated with while the options' useNnue is set; null
  // restores the one built into the binary.
  void setNetwork(std::shared_ptr<const nnue::Network> network);
  // What the next search evaluates with: the network, or null for the
  // hand-written evaluation (also when no network is available).
  std::shared_ptr<const nnue::Network> activeNetwork() const;

  void setPostFunction(PostFunction f) { postFunction_ = std::move(f); }
  void setMonitorFunction(MonitorFunction f) { monitorFunction_ = std::move(f); }
  void setLineFunction(LineFunction f) { lineFunction_ = std::move(f); }

  // Hooks; null restores the built-in ones (no tables; the strength limiter).
  // Neither may be changed while a search runs.
  void setTablebaseProber(TablebaseProber* prober);
  void setStrengthHook(StrengthHook* hook);

  // Transposition table and the ordering tables of every thread.
  TranspositionTable& table() { return table_; }
  void clearHashTables();
  int hashFull() const { return table_.hashFull(); }
  int age() const { return age_; }

  // Milliseconds since the current (or last) search started.
  std::int64_t elapsedMs() const;

 private:
  friend class Search;
  friend class ThreadPool;
  struct Impl;

  TranspositionTable table_;
  SearchOptions options_;
  SearchOptions pendingOptions_;
  bool optionsPending_ = false;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> searching_{false};
  std::atomic<bool> running_{false};
  std::atomic<int> contempt_{0};
  std::shared_ptr<const nnue::Network> network_;
  int age_ = 1;
  PostFunction postFunction_;
  MonitorFunction monitorFunction_;
  LineFunction lineFunction_;
  std::mutex statsLock_;
  mutable std::mutex settingsLock_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel
