#pragma once
// The pool of search threads. Thread 0 is the caller of findBestMove; the
// helpers are created once, sleep between searches and are woken for each.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace ostrel {

class Search;
class SearchController;
class ThreadPool;

// A latched wake-up: a signal sent before the wait is not lost.
class ThreadControl {
 public:
  virtual ~ThreadControl() = default;
  void signal();
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool signalled_ = false;
};

enum ThreadState : int { ThreadStarting = 0, ThreadIdle = 1, ThreadSearching = 2, ThreadTerminate = 3 };

class ThreadInfo : public ThreadControl {
 public:
  ThreadInfo(ThreadPool& pool, int index);
  ~ThreadInfo() override;

  std::atomic<int> state{ThreadStarting};
  std::unique_ptr<Search> work;
  ThreadPool& pool;
  std::thread handle;  // empty for thread 0
  int index;

 private:
  void run();
};

class ThreadPool {
 public:
  ThreadPool(SearchController& controller, int count);
  virtual ~ThreadPool();

  int count() const { return count_.load(std::memory_order_relaxed); }
  Search& search(int i) { return *threads_[i]->work; }
  // 1..64; other values change nothing. Not while a search runs.
  void resize(int n);

  // Wakes every helper for a search (their Search objects are prepared).
  void startHelpers();
  // Returns once no helper searches any more.
  void waitForHelpers();
  // Sets the stop flag of every thread's search (from any thread).
  void stopAll();
  void stopHelpers();
  // Threads currently searching.
  int busyCount() const;

  std::mutex lock;  // guards the thread array, the count and state changes

 private:
  friend class ThreadInfo;
  void finished(int index);

  SearchController& controller_;
  std::atomic<int> count_{0};
  std::unique_ptr<ThreadInfo> threads_[64];
  std::atomic<std::uint64_t> available_{0};
  std::atomic<std::uint64_t> active_{1};
  std::mutex doneMutex_;
  std::condition_variable doneCondition_;
};

}  // namespace ostrel
