#pragma once
// The clock side of a search: how long a move may take and how that changes
// while the search runs (the root move failing high or low, an easy move, a
// ponder hit), and the watchdog that ends a search at its latest moment.
// The controller owns one; the static plan functions also serve front ends
// that show or log the plan.
//
// Threads: start, finish and the updates come from the search's thread 0;
// the readers from every search thread; ponderHit and cancelPonderHit from
// any thread; the stop function from the watchdog's own thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "core/types.h"
#include "search/limits.h"

namespace ostrel {

// Time kept back for the round trip to the front end and the clock's
// granularity; the plan is made from what remains.
constexpr std::int64_t ClockReserve = 75;

struct TimePlan {
  std::int64_t optimum = UnlimitedTime;  // ms the search aims at
  std::int64_t extension = 0;            // ms it may add while the root move fails high or low
  std::int64_t movesToGo = 0;            // what the clock was shared by, as given (0: none given)
  bool clipped = false;                  // the plan reached the clock and was cut back
  std::int64_t maximum() const { return optimum + extension; }
};

class TimeManager {
 public:
  using Clock = std::chrono::steady_clock;

  // `stop` ends the running search; the watchdog calls it.
  explicit TimeManager(std::function<void()> stop);
  ~TimeManager();
  TimeManager(const TimeManager&) = delete;
  TimeManager& operator=(const TimeManager&) = delete;

  // The plan for `side`'s move: from the clock for ClockLimit (never past
  // the time left), the given time for FixedTime, none for DepthLimit.
  static TimePlan plan(const SearchLimits& limits, Color side);
  // Its parts: the target for one move on the clock, and the extension a
  // clock search may add while the root move fails high or low.
  static std::int64_t clockTarget(std::int64_t movesToGo, std::int64_t increment, std::int64_t timeLeft,
                                  bool ponderingAllowed, std::int64_t moveOverhead = DefaultMoveOverhead);
  static std::int64_t clockExtension(std::int64_t target, std::int64_t increment, std::int64_t timeLeft);
  // The part of a fixed time per move the search may use so that its move
  // still arrives within it.
  static std::int64_t fixedTimeBudget(std::int64_t givenMs, std::int64_t moveOverhead = DefaultMoveOverhead);
  // Seconds per move to ms, a tenth (at most 100 ms) kept in reserve;
  // negative when the value is not above 0.
  static std::int64_t fixedTimeFromSeconds(double seconds);

  // A search of `side`'s move begins or has ended. A ponder hit that came
  // before the start applies to this search.
  void start(const SearchLimits& limits, Color side, Clock::time_point startTime);
  void finish();

  // Turns the running search, or the next one if none runs yet, into a
  // timed search under `limits` (ClockLimit or FixedTime), counted from its
  // start; it leaves the background. A depth limit changes nothing.
  void ponderHit(const SearchLimits& limits);
  // Drops a ponder hit still waiting for its search.
  void cancelPonderHit();

  TimeControlKind kind() const { return kind_.load(std::memory_order_relaxed); }
  bool background() const { return background_.load(std::memory_order_relaxed); }
  bool unlimited() const { return optimum() >= UnlimitedTime; }
  // The current target, and the target with the extension granted so far.
  std::int64_t optimum() const { return target_.load(std::memory_order_relaxed); }
  std::int64_t maximum() const { return optimum() + added_.load(std::memory_order_relaxed); }
  // Nodes between two looks at the clock.
  int checkInterval() const { return interval_.load(std::memory_order_relaxed); }
  void setCheckInterval(int nodes) { interval_.store(nodes, std::memory_order_relaxed); }
  // A timed search in front: it may end as soon as the move is clear.
  bool mayEndEarly() const;
  bool depthCapReached(int completedDepth) const { return depthCap_ > 0 && completedDepth >= depthCap_; }

  // --- Thread 0, while the search runs ---
  // The search time as last read from the clock.
  void clockRead(std::int64_t elapsedMs) { elapsed_.store(elapsedMs, std::memory_order_relaxed); }
  std::int64_t elapsed() const { return elapsed_.load(std::memory_order_relaxed); }
  // True once the search must end. A root move failing high gets the
  // extension at once.
  bool outOfTime(std::int64_t elapsedMs, bool rootFailingHigh);
  // After each root search: the check interval from the node rate; 0 when
  // too early to tell.
  int tuneCheckInterval(std::uint64_t nodes);
  // After each root search: an extension for a fail that is now resolved
  // is taken back. True when that happened.
  bool rootResolved(bool failLow, bool failHigh);
  // The root failed high or low: the extension is granted.
  void rootFailed(bool failHigh);
  // The move found clearly best early on; NullMove: none.
  void setEasyMove(Move move);
  // After each iteration's first line: the best move now. True when the
  // easy move held long enough and the target was cut to a third.
  bool iterationDone(int iteration, Move best);

 private:
  void applyPonderHit(const SearchLimits& limits);  // under mutex_
  void arm(Clock::time_point deadline);             // under mutex_
  void watch();

  std::function<void()> stop_;
  std::atomic<TimeControlKind> kind_{DepthLimit};
  std::atomic<bool> background_{false};
  std::atomic<std::int64_t> target_{UnlimitedTime};
  std::atomic<std::int64_t> givenTarget_{UnlimitedTime};  // before an easy-move cut
  std::atomic<std::int64_t> extension_{0};
  std::atomic<std::int64_t> added_{0};
  std::atomic<std::int64_t> elapsed_{0};
  std::atomic<int> interval_{256};
  int depthCap_ = 0;
  bool failLowExtended_ = false, failHighExtended_ = false;
  Move easyMove_ = NullMove;
  int easyChangedAt_ = 0;
  bool easyApplied_ = false;

  // Guards the rest: the search's start and side, the waiting ponder hit
  // and the watchdog.
  std::mutex mutex_;
  Color side_ = White;
  Clock::time_point start_{};
  bool running_ = false;
  bool hitWaiting_ = false;
  SearchLimits waitingHit_;
  std::condition_variable wake_;
  std::thread watchdog_;
  Clock::time_point deadline_{};
  bool armed_ = false;
  bool quit_ = false;
};

}  // namespace ostrel
