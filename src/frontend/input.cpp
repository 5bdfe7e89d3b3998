/*
 * Reads standard input on a detached thread, cuts it into lines and routes each one: a line that
 * routeDuringSearch does not take joins the pending queue for the main loop. Queue and wake-up
 * event are shared between the threads, and the queue's lock is held while deciding whether to
 * signal. When input ends, leftover text is routed before endOfInput.
 */
#include "frontend/input.h"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "frontend/output.h"
#include "frontend/search_input.h"
#include "frontend/state.h"

namespace ostrel {

void AutoResetEvent::signal() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = true;
  }
  // Notified after the lock is released, so the woken thread need not block on the mutex.
  cv_.notify_one();
}

void AutoResetEvent::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers spurious wake-ups and a signal that came before the wait. Several signals
  // before one wait count as one, so a wake-up does not tell how many lines are queued.
  cv_.wait(lock, [this] { return set_; });
  set_ = false;
}

PendingCommandQueue& pendingCommands() {
  static PendingCommandQueue* queue = new PendingCommandQueue;
  return *queue;
}

AutoResetEvent& inputEvent() {
  static AutoResetEvent* event = new AutoResetEvent;
  return *event;
}

namespace {

void wakeMainLoopIfIdle() {
  pendingCommands().withLock([](std::deque<std::string>& lines) {
    if (!lines.empty() && !backgroundSearchRunning()) inputEvent().signal();
  });
}

// One piece may hold several lines or none; all its complete lines are routed before the single
// wake-up check.
void processPiece(LineSplitter& splitter, std::string_view piece) {
  splitter.feed(piece, [](const std::string& line) { routeLine(line); });
  wakeMainLoopIfIdle();
  if (debugTrace.load(std::memory_order_relaxed) && !splitter.unfinished().empty()) {
    pendingCommands().withLock([&](std::deque<std::string>&) {
      const std::string& rest = splitter.unfinished();
      trace("# " + std::to_string(rest.size()) + " chars left in buffer: " + rest);
    });
  }
}

void pollInput() {
  trace("# starting poll thread");
  LineSplitter splitter;
  char buffer[1024];
  for (;;) {
    if (quitRequested.load(std::memory_order_relaxed)) {
      trace("input polling thread terminated");
      return;
    }
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // A read interrupted by a signal is retried; end of input (0) and other errors leave the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    processPiece(splitter, std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  trace("# read error from input pipe");
  trace("input polling thread terminated");
  // Nobody can send "quit" any more: end as if it had come, after the last
  // (possibly unterminated) line and everything queued before it. Last of
  // all, since the process may end as soon as the quit is queued.
  std::string rest = splitter.takeUnfinished();
  if (!rest.empty()) routeLine(rest);
  endOfInput();
  wakeMainLoopIfIdle();
}

}  // namespace

void addPending(const std::string& line) {
  pendingCommands().withLock([&](std::deque<std::string>& lines) {
    if (debugTrace.load(std::memory_order_relaxed))
      writeLine("# adding to pending list " + line + ", list size=" + std::to_string(lines.size()));
    lines.push_back(line);
  });
}

void routeLine(const std::string& line) {
  if (!routeDuringSearch(line)) addPending(line);
}

bool takePending(std::string& line) {
  return pendingCommands().withLock([&](std::deque<std::string>& lines) {
    if (lines.empty()) return false;
    line = std::move(lines.front());
    lines.pop_front();
    if (debugTrace.load(std::memory_order_relaxed)) writeLine("# got cmd (main): " + line);
    return true;
  });
}

bool pendingEmpty() {
  return pendingCommands().withLock([](std::deque<std::string>& lines) { return lines.empty(); });
}

void startInputThread() { std::thread(pollInput).detach(); }

}  // namespace ostrel
