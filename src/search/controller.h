#pragma once
// The one object through which a search is run. It owns the transposition
// table, the thread pool and the limits of the current search; the caller
// (front end, tools, tests) hands it a board and plain limits and gets the
// best move and a filled Statistics record back. Progress goes out as plain
// records through the reporter the caller installs (search/report.h); the
// search never knows who listens, nor writes a protocol's text.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/board.h"
#include "core/types.h"
#include "search/limits.h"
#include "search/report.h"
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

constexpr int MaxThreads = 64;

class SearchController {
 public:
  // Polled by thread 0 after each root search with its own record;
  // nonzero stops the search.
  using MonitorFunction = std::function<int(const Statistics&)>;
  // Receives the "# " trace lines of searches with SearchLimits::trace,
  // without the line end: from thread 0, the watchdog, or whoever stops the
  // search. Default: standard output, flushed.
  using TraceFunction = std::function<void(const std::string&)>;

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
  // The flag requestStop sets, for the caller's own long work (perft) that
  // is to stop with it.
  const std::atomic<bool>* stopFlag() const { return &stopRequested_; }
  // Ponder hit: turns the running search, or the next one if it has not
  // started yet, into a timed one under `limits` (a clock or a fixed time,
  // counted from the search's start); the search leaves the background.
  void ponderHit(const SearchLimits& limits);
  // Drops a ponder hit that no search has taken yet.
  void cancelPonderHit();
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
  // The network given to setNetwork; null: the built-in one.
  std::shared_ptr<const nnue::Network> network() const;

  // Not while a search runs; null: nobody listens.
  void setReporter(SearchReporter* reporter) { reporter_ = reporter; }
  void setMonitorFunction(MonitorFunction f) { monitorFunction_ = std::move(f); }
  void setTraceFunction(TraceFunction f) { traceFunction_ = std::move(f); }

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
  // Options set during the last search take effect now.
  void takePendingSettings();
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
  SearchReporter* reporter_ = nullptr;
  MonitorFunction monitorFunction_;
  TraceFunction traceFunction_;
  std::mutex statsLock_;
  mutable std::mutex settingsLock_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel
