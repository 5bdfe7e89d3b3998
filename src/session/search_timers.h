#pragma once
// The deadlines of a running game search.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "search/controller.h"

namespace ostrel {

class SearchTimers {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SearchTimers(SearchController& controller) : controller_(controller) {}
  ~SearchTimers() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ending_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // A ponder hit computed while the search may not have stored its own
  // limits yet: the search's monitor applies it again once it runs.
  struct Retarget {
    std::atomic<bool> pending{false};
    std::atomic<int> type{ClockLimit};
    std::atomic<std::int64_t> target{0};
    std::atomic<std::int64_t> extra{0};
  } retarget;
  // "go depth N" beside a clock: the search ends at whichever comes first.
  std::atomic<int> depthCap{0};

  void searchStarting() { startNs_ = Clock::now().time_since_epoch().count(); }

  // The search checks the clock only every thousand nodes or so, and a
  // ponder search converted by a ponder hit keeps the long check interval of
  // an endless search: on a nearly empty clock either can overrun. The
  // watchdog ends the search `limitMs` after its start.
  void arm(std::int64_t limitMs) {
    Clock::time_point start{Clock::duration(startNs_.load())};
    std::lock_guard<std::mutex> guard(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    deadline_ = start + std::chrono::milliseconds(limitMs);
    armed_ = true;
    cv_.notify_one();
  }
  void disarm() {
    std::lock_guard<std::mutex> guard(mutex_);
    armed_ = false;
    cv_.notify_one();
  }
  // The search has ended: its deadline and an unapplied ponder hit go.
  void endOfSearch() {
    disarm();
    retarget.pending = false;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ending_) {
      if (!armed_) {
        cv_.wait(lock);
      } else if (Clock::now() < deadline_) {
        cv_.wait_until(lock, deadline_);
      } else {
        // Again every millisecond until the search has returned: a stop
        // that comes while the search is still setting up would be lost.
        controller_.terminateNow();
        cv_.wait_for(lock, std::chrono::milliseconds(1));
      }
    }
  }

  SearchController& controller_;
  std::atomic<Clock::rep> startNs_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  Clock::time_point deadline_;
  bool armed_ = false;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace ostrel
