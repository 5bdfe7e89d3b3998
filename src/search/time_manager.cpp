#include "search/time_manager.h"

#include <algorithm>

#include "core/move.h"

namespace ostrel {

namespace {

std::int64_t planTarget(std::int64_t movesToGo, std::int64_t increment, std::int64_t timeLeft, bool pondering,
                        std::int64_t moveOverhead, bool& clipped) {
  // Front ends may send anything; a negative count or clock plans nothing.
  movesToGo = std::max<std::int64_t>(movesToGo, 0);
  increment = std::clamp<std::int64_t>(increment, 0, UnlimitedTime);
  timeLeft = std::clamp<std::int64_t>(timeLeft, 0, INT64_C(1) << 40);
  const std::int64_t t = std::max<std::int64_t>(timeLeft - ClockReserve, 0);
  const std::int64_t d = movesToGo == 0 ? 35 : movesToGo;
  std::int64_t target = t / d + increment * 9 / 10;
  if (pondering && d > 4) target = static_cast<std::int64_t>(static_cast<float>(target) * 1.3f);
  // The increment arrives only after the move: the plan must fit the clock.
  clipped = target >= t;
  if (clipped) target = t * 8 / 10;
  // Every move also costs the round trip to the front end and the search's
  // granularity; on a short clock that, not the thinking, empties it.
  target -= std::min(std::max<std::int64_t>(moveOverhead, 0), target / 2);
  // At least 10 ms, but on a nearly empty clock the minimum shrinks with it:
  // a fixed 10 ms per move would use up more than a small increment brings
  // back. An unknown clock (0) keeps the plain minimum.
  const std::int64_t floor = timeLeft <= 0 ? 10 : std::clamp<std::int64_t>(timeLeft / 100, 1, 10);
  return std::max(target, floor);
}

}  // namespace

std::int64_t TimeManager::clockTarget(std::int64_t movesToGo, std::int64_t increment, std::int64_t timeLeft,
                                      bool ponderingAllowed, std::int64_t moveOverhead) {
  bool clipped = false;
  return planTarget(movesToGo, increment, timeLeft, ponderingAllowed, moveOverhead, clipped);
}

std::int64_t TimeManager::clockExtension(std::int64_t target, std::int64_t increment, std::int64_t timeLeft) {
  std::int64_t extra = 0;
  if ((increment <= 0 && timeLeft > 10 * target) || (increment > 0 && timeLeft > 6 * target))
    extra = static_cast<std::int64_t>(static_cast<double>(target) * 2.5);
  // Target and extension together stay within an eighth of the clock.
  const std::int64_t room = (timeLeft - ClockReserve) / 8 - target;
  return std::clamp<std::int64_t>(extra, 0, std::max<std::int64_t>(room, 0));
}

TimePlan TimeManager::plan(const SearchLimits& limits, Color side) {
  TimePlan p;
  if (limits.type == FixedTime) p.optimum = limits.timeLimit;
  if (limits.type != ClockLimit) return p;
  const int session = limits.movesPerSession;
  p.movesToGo = session > 0 ? session - (std::max(limits.gamePly, 0) / 2) % session : limits.movesToGo;
  const std::int64_t increment = limits.increment[side];
  p.optimum =
      planTarget(p.movesToGo, increment, limits.timeLeft, limits.ponderingAllowed, limits.moveOverhead, p.clipped);
  p.extension = clockExtension(p.optimum, increment, limits.timeLeft);
  return p;
}

std::int64_t TimeManager::fixedTimeBudget(std::int64_t givenMs, std::int64_t moveOverhead) {
  if (givenMs >= UnlimitedTime) return UnlimitedTime;
  // A fifth of a short allowance, at most 50 ms of a long one, or the move
  // overhead when the user asks for more.
  const std::int64_t reserve = std::min<std::int64_t>(givenMs / 5, std::max<std::int64_t>(50, moveOverhead));
  return std::max<std::int64_t>(givenMs - reserve, 1);
}

std::int64_t TimeManager::fixedTimeFromSeconds(double seconds) {
  if (!(seconds > 0)) return -1;
  seconds = std::min(seconds, 1e7);
  const float x = static_cast<float>(seconds);
  const float reserve = std::min(static_cast<float>(static_cast<std::int64_t>(x * 100)), 100.0f);
  return std::max<std::int64_t>(static_cast<std::int64_t>(x * 1000 - reserve), 1);
}

TimeManager::TimeManager(std::function<void()> stop) : stop_(std::move(stop)) {}

TimeManager::~TimeManager() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    quit_ = true;
    wake_.notify_one();
  }
  if (watchdog_.joinable()) watchdog_.join();
}

void TimeManager::start(const SearchLimits& limits, Color side, Clock::time_point startTime) {
  const TimePlan p = plan(limits, side);
  std::lock_guard<std::mutex> guard(mutex_);
  side_ = side;
  start_ = startTime;
  running_ = true;
  kind_.store(limits.type, std::memory_order_relaxed);
  background_.store(limits.background, std::memory_order_relaxed);
  target_.store(p.optimum, std::memory_order_relaxed);
  givenTarget_.store(p.optimum, std::memory_order_relaxed);
  extension_.store(p.extension, std::memory_order_relaxed);
  added_.store(0, std::memory_order_relaxed);
  elapsed_.store(0, std::memory_order_relaxed);
  int interval = 256;
  if (limits.type == ClockLimit && p.optimum < 1000) interval = p.optimum < 100 ? 64 : 128;
  interval_.store(interval, std::memory_order_relaxed);
  depthCap_ = limits.type == DepthLimit ? 0 : limits.depthCap;
  failLowExtended_ = failHighExtended_ = false;
  easyMove_ = NullMove;
  easyChangedAt_ = 0;
  easyApplied_ = false;
  if (hitWaiting_) {
    hitWaiting_ = false;
    applyPonderHit(waitingHit_);
  } else if (limits.type != DepthLimit && p.optimum < UnlimitedTime) {
    arm(start_ + std::chrono::milliseconds(p.maximum()));
  }
}

void TimeManager::finish() {
  std::lock_guard<std::mutex> guard(mutex_);
  running_ = false;
  armed_ = false;
  wake_.notify_one();
}

void TimeManager::ponderHit(const SearchLimits& limits) {
  if (limits.type == DepthLimit) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (running_) {
    applyPonderHit(limits);
  } else {
    waitingHit_ = limits;
    hitWaiting_ = true;
  }
}

void TimeManager::cancelPonderHit() {
  std::lock_guard<std::mutex> guard(mutex_);
  hitWaiting_ = false;
}

void TimeManager::applyPonderHit(const SearchLimits& limits) {
  const TimePlan p = plan(limits, side_);
  // The clock kind keeps the root extensions; a fixed time stays fixed.
  target_.store(p.optimum, std::memory_order_relaxed);
  givenTarget_.store(p.optimum, std::memory_order_relaxed);
  extension_.store(p.extension, std::memory_order_relaxed);
  added_.store(0, std::memory_order_relaxed);
  kind_.store(limits.type == FixedTime ? FixedTime : ClockLimit, std::memory_order_relaxed);
  background_.store(false, std::memory_order_relaxed);
  // The target counts from the start of the ponder search, which may have
  // used it up already: then the watchdog ends it at once.
  arm(start_ + std::chrono::milliseconds(p.maximum()));
}

bool TimeManager::mayEndEarly() const {
  const TimeControlKind k = kind();
  return k != DepthLimit && !background() && !(k == FixedTime && unlimited());
}

bool TimeManager::outOfTime(std::int64_t t, bool rootFailingHigh) {
  const TimeControlKind k = kind();
  const std::int64_t target = optimum();
  if (k == FixedTime) return target < UnlimitedTime && t >= target;
  if (k != ClockLimit || target >= UnlimitedTime) return false;
  const std::int64_t extra = extension_.load(std::memory_order_relaxed);
  if (extra != 0 && added_.load(std::memory_order_relaxed) == 0 && rootFailingHigh)
    added_.store(extra, std::memory_order_relaxed);
  return target + added_.load(std::memory_order_relaxed) < t;
}

int TimeManager::tuneCheckInterval(std::uint64_t nodes) {
  const std::int64_t e = elapsed();
  if (e <= 200) return 0;
  std::int64_t interval = std::int64_t(nodes) * 20 / (e * 16);
  if (givenTarget_.load(std::memory_order_relaxed) - e < 100) interval /= 2;
  interval = std::clamp<std::int64_t>(interval, 1, 1 << 20);
  interval_.store(int(interval), std::memory_order_relaxed);
  return int(interval);
}

bool TimeManager::rootResolved(bool failLow, bool failHigh) {
  const bool lowResolved = failLowExtended_ && !failLow, highResolved = failHighExtended_ && !failHigh;
  if (!lowResolved && !highResolved) return false;
  added_.store(0, std::memory_order_relaxed);
  if (lowResolved) failLowExtended_ = false;
  if (highResolved) failHighExtended_ = false;
  return true;
}

void TimeManager::rootFailed(bool failHigh) {
  const std::int64_t extra = extension_.load(std::memory_order_relaxed);
  if (extra == 0 || unlimited()) return;
  added_.store(extra, std::memory_order_relaxed);
  (failHigh ? failHighExtended_ : failLowExtended_) = true;
}

void TimeManager::setEasyMove(Move move) { easyMove_ = move; }

bool TimeManager::iterationDone(int iteration, Move best) {
  if (iteration > 3 && easyMove_ != NullMove && !movesEqual(best, easyMove_)) easyChangedAt_ = iteration;
  const std::int64_t target = optimum();
  if (kind() != ClockLimit || background() || unlimited() || added_.load(std::memory_order_relaxed) != 0 ||
      easyApplied_ || elapsed() <= target / 3 || easyChangedAt_ > 3 || easyMove_ == NullMove ||
      !movesEqual(best, easyMove_))
    return false;
  easyApplied_ = true;
  target_.store(target / 3, std::memory_order_relaxed);
  return true;
}

void TimeManager::arm(Clock::time_point deadline) {
  if (!watchdog_.joinable()) watchdog_ = std::thread([this] { watch(); });
  deadline_ = deadline;
  armed_ = true;
  wake_.notify_one();
}

// The search checks the clock only every so many nodes, and a ponder search
// converted by a ponder hit keeps the long check interval of an endless
// search: on a nearly empty clock either can overrun. The watchdog ends the
// search at the latest moment the plan allows.
void TimeManager::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (!armed_) {
      wake_.wait(lock);
    } else if (Clock::now() < deadline_) {
      wake_.wait_until(lock, deadline_);
    } else {
      // Again every millisecond until the search has finished: a stop that
      // comes while the search is still setting up would be lost. Under the
      // lock, so that no stop reaches a search after finish().
      stop_();
      wake_.wait_for(lock, std::chrono::milliseconds(1));
    }
  }
}

}  // namespace ostrel
