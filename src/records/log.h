#pragma once
// The game log: one entry per move of the current game line (enough to take
// the move back, its text and the engine's search figures), and optionally a
// readable text file with one line per move and the front end's trace lines.
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "core/board.h"

namespace ostrel {

class LogEntry {
 public:
  virtual ~LogEntry() = default;
  BoardState stateBefore{};
  Move move = NullMove;
  std::string moveText;
  std::uint8_t fromBook = 0;
  std::int32_t score = 0;
  std::int32_t depth = 0;
  std::string result;  // "1-0", "0-1", "1/2-1/2" or empty
};

// What the log needs from the search that chose the engine's move. The
// score text is the caller's (the search's report form).
struct LogSearchResult {
  bool fromBook = false;
  std::int32_t score = 0;  // displayed score
  std::int32_t depth = 0;  // completed depth
  std::uint64_t nodes = 0;
  std::string scoreText;
  std::string pvText;
  int state = 0;  // the search's game state: 4 stalemate, 5 draw, 6 resigns
};

constexpr int LogStalemate = 4;
constexpr int LogDraw = 5;
constexpr int LogResigns = 6;

class Log {
 public:
  // With `enabled`, opens `path` for appending or replacing; a file that
  // cannot be opened is reported once on `errors` and the log keeps its
  // entries without a file.
  Log(bool enabled, bool append, const std::string& path, std::ostream& errors);
  Log();  // no file
  virtual ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void start();  // at program start: entries cleared, header written
  void clear();  // new game: entries cleared (header left to the caller)
  void writeHeader();

  // `board` is the position before the move; `result` is null for the
  // opponent's moves.
  void addMove(const Board& board, Move move, const std::string& moveText, const LogSearchResult* result,
               std::int64_t elapsedMs);
  void setResult(const std::string& text);

  // A trace line (the line end is added). Every line goes out in one write
  // (appendRecord), so a kill never leaves half of one; the first that
  // fails says so on standard error.
  void writeLine(const std::string& text);

  bool enabled() const { return enabled_; }
  std::uint32_t current() const { return current_; }
  const std::vector<LogEntry>& entries() const { return entries_; }
  // The entry at current() - 1; the caller has checked current() > 0.
  const LogEntry& last() const { return entries_[current_ - 1]; }
  // Take-back: the caller undoes last() on its board first.
  void dropLast();

 private:
  void emit(const std::string& text);

  std::vector<LogEntry> entries_;
  std::uint32_t current_ = 0;
  bool enabled_ = false;
  int fd_ = -1;
  bool writeFailed_ = false;  // said once on standard error
  std::mutex mutex_;          // the input thread writes trace lines too
};

// "hh:mm:ss" with each field right-aligned in width 2 (65 s: " 0: 1: 5").
std::string logElapsedText(std::int64_t ms);

}  // namespace ostrel
