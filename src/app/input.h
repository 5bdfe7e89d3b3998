#pragma once
// Standard input is read on a thread of its own so that commands can arrive
// while the engine searches; it only cuts the input into lines and hands
// them to the executor.
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/executor.h"
#include "core/lines.h"

namespace ostrel {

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

// Reads file descriptor `fd` into the executor until the input ends (then
// the executor's end of input: "quit" once the lines before it have run) or
// until it is stopped.
class InputReader {
 public:
  InputReader(Executor& executor, int fd);
  ~InputReader();  // stops and joins
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

 private:
  void run();
  Executor& executor_;
  int fd_;
  int wake_[2] = {-1, -1};  // a pipe whose write end ends the reader
  std::thread thread_;
};

// xboard follows "quit" with SIGTERM at once: taken as a "quit" of its own
// that also stops a running search, so that the game in hand is still
// stored. blockTermination must come before the first thread starts (they
// inherit the mask); the watcher then takes the signal.
void blockTermination();

class TerminationWatcher {
 public:
  explicit TerminationWatcher(Executor& executor);
  ~TerminationWatcher();  // stops and joins
  TerminationWatcher(const TerminationWatcher&) = delete;
  TerminationWatcher& operator=(const TerminationWatcher&) = delete;

 private:
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace ostrel
