#pragma once
// Standard input is read on a thread of its own so that commands can arrive
// while the engine searches. Complete lines are queued for the main loop.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/lines.h"

namespace ostrel {

// Wakes one waiter; a signal given while nobody waits is kept until the next
// wait, which then returns at once and clears it.
class AutoResetEvent {
 public:
  void signal();
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// Complete input lines, oldest first. Every access goes through withLock, so
// the lock is held only for list operations, never while a command runs.
class PendingCommandQueue {
 public:
  template <class F>
  decltype(auto) withLock(F&& f) {
    std::lock_guard<std::mutex> guard(mutex_);
    return f(lines_);
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;
};

// Both live for the whole process (never destroyed, so the input thread may
// still touch them while the process exits).
PendingCommandQueue& pendingCommands();
AutoResetEvent& inputEvent();

// Cuts a byte stream into lines. CR and LF end a line; a CR or LF directly
// after it in the same piece belongs to the same line end. Empty lines are
// dropped. The unfinished line is kept for the next piece. A line longer than
// MaxLine is dropped whole, with one warning on standard error, so that input
// without line ends cannot grow the buffer without bound.
class LineSplitter {
 public:
  static constexpr std::size_t MaxLine = std::size_t(1) << 20;  // far above any "position ... moves" line

  template <class OnLine>
  void feed(std::string_view piece, OnLine&& onLine) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      char c = piece[i];
      if (c != '\r' && c != '\n') {
        if (dropping_) continue;
        if (buffer_.size() == MaxLine) {
          writeErrorLine("Warning: input line longer than " + std::to_string(MaxLine) + " bytes ignored");
          buffer_.clear();
          dropping_ = true;
          continue;
        }
        buffer_.push_back(c);
        continue;
      }
      if (i + 1 < piece.size() && (piece[i + 1] == '\r' || piece[i + 1] == '\n')) ++i;
      dropping_ = false;
      if (!buffer_.empty()) {
        onLine(buffer_);
        buffer_.clear();
      }
    }
  }
  const std::string& unfinished() const { return buffer_; }
  std::string takeUnfinished() { return std::exchange(buffer_, std::string()); }

 private:
  std::string buffer_;
  bool dropping_ = false;  // inside an over-long line, up to its end
};

// Appends a line to the pending queue.
void addPending(const std::string& line);

// Decides what happens to one complete line: handed to the running search,
// acted on at once, or queued.
void routeLine(const std::string& line);

// Takes the oldest queued line; false when the queue is empty.
bool takePending(std::string& line);
bool pendingEmpty();

// Starts the thread that reads file descriptor 0. It is never joined: at
// shutdown the process simply ends, even while the thread waits in a read.
// End of input or a read error counts as "quit" once the queued lines have run.
void startInputThread();

}  // namespace ostrel
