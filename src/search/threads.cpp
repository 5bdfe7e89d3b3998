/*
 * Keeps helper threads asleep until a search needs them. startHelpers marks each one active and
 * signals it; the helper runs its Search and reports to finished(), which clears its bit in
 * active_, and waitForHelpers returns when no helper bit is left. Index 0 stands for the caller
 * and has no thread of its own.
 */
#include "search/threads.h"

#include <bit>
#include <vector>

#include "search/search.h"

namespace ostrel {

void ThreadControl::signal() {
  std::lock_guard<std::mutex> guard(mutex_);
  signalled_ = true;
  condition_.notify_one();
}

void ThreadControl::wait() {
  std::unique_lock<std::mutex> guard(mutex_);
  condition_.wait(guard, [this] { return signalled_; });
  signalled_ = false;
}

ThreadInfo::ThreadInfo(ThreadPool& p, int i) : pool(p), index(i) {
  work = std::make_unique<Search>(pool.controller_, index);
  if (index == 0) {
    state.store(ThreadSearching);
  } else {
    handle = std::thread([this] { run(); });
  }
}

ThreadInfo::~ThreadInfo() {
  if (handle.joinable()) handle.join();
}

void ThreadInfo::run() {
  for (;;) {
    int expected = ThreadStarting;
    // Exchanged only from the expected state, so that a ThreadTerminate stored by resize in the
    // meantime is not overwritten.
    state.compare_exchange_strong(expected, ThreadIdle);
    wait();
    if (state.load() == ThreadTerminate) break;
    // The caller prepared our Search and marked us active before the signal.
    work->iterate();
    expected = ThreadSearching;
    state.compare_exchange_strong(expected, ThreadIdle);
    pool.finished(index);
  }
}

ThreadPool::ThreadPool(SearchController& controller, int n) : controller_(controller) {
  threads_[0] = std::make_unique<ThreadInfo>(*this, 0);
  count_.store(1);
  available_.store(1);
  resize(n);
}

ThreadPool::~ThreadPool() { resize(1); }

void ThreadPool::resize(int n) {
  if (n < 1 || n > 64) return;
  std::vector<std::unique_ptr<ThreadInfo>> ending;
  {
    std::lock_guard<std::mutex> guard(lock);
    int c = count();
    for (; c < n; ++c) threads_[c] = std::make_unique<ThreadInfo>(*this, c);
    for (; c > n; --c) {
      ThreadInfo& t = *threads_[c - 1];
      // Stored before the signal, since the thread reads the state on waking to decide whether to
      // end.
      t.state.store(ThreadTerminate);
      t.signal();
      ending.push_back(std::move(threads_[c - 1]));
    }
    count_.store(n);
    // Shifting a 64-bit value by 64 is undefined, so a full pool is a case of its own; n = 4 gives
    // 15.
    available_.store(n == 64 ? ~0ULL : (1ULL << n) - 1);
  }
  // Joined outside the lock: an ending thread may still want it.
  ending.clear();
  // New threads must be waiting before the first search signals them.
  for (int i = 1; i < n; ++i)
    while (threads_[i]->state.load() == ThreadStarting) std::this_thread::yield();
}

void ThreadPool::startHelpers() {
  std::lock_guard<std::mutex> guard(lock);
  for (int i = 1; i < count(); ++i) {
    ThreadInfo& t = *threads_[i];
    // Set before the signal, or a quick helper could clear its bit first and waitForHelpers would
    // then never return.
    active_.fetch_or(1ULL << i);
    t.state.store(ThreadSearching);
    t.signal();
  }
}

void ThreadPool::finished(int index) {
  std::lock_guard<std::mutex> guard(lock);
  const std::uint64_t left = active_.fetch_and(~(1ULL << index)) & ~(1ULL << index);
  if ((left & ~1ULL) == 0) {
    // Taking doneMutex_ keeps the notification from falling between a waiter's test and its sleep.
    std::lock_guard<std::mutex> done(doneMutex_);
    doneCondition_.notify_all();
  }
}

void ThreadPool::waitForHelpers() {
  std::unique_lock<std::mutex> guard(doneMutex_);
  doneCondition_.wait(guard, [this] { return (active_.load() & ~1ULL) == 0; });
}

void ThreadPool::stopAll() {
  std::lock_guard<std::mutex> guard(lock);
  for (int i = 0; i < count(); ++i) threads_[i]->work->stop();
}

void ThreadPool::stopHelpers() {
  std::lock_guard<std::mutex> guard(lock);
  for (int i = 1; i < count(); ++i) threads_[i]->work->stop();
}

int ThreadPool::busyCount() const {
  // Bit 0 is set from the start and finished() runs for helpers only, so the caller's thread is
  // counted as well.
  return std::popcount(available_.load(std::memory_order_relaxed) & active_.load(std::memory_order_relaxed));
}

}  // namespace ostrel
