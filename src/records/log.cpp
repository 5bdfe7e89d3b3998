/*
 * Keeps the moves of the current game in memory and mirrors them as text lines to an optional
 * file. current_ counts the moves in force: addMove stores at that index and advances it, while
 * dropLast only steps it back. All file output passes through emit, whose mutex covers the write
 * but not the entries.
 */
#include "records/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <utility>

#include "core/files.h"
#include "core/lines.h"
#include "movegen/movegen.h"

namespace ostrel {

Log::Log() = default;

Log::Log(bool enabled, bool append, const std::string& path, std::ostream& errors) {
  if (!enabled) return;
  // Both modes keep O_APPEND; replacing only empties the file at the start.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (append ? 0 : O_TRUNC), 0644);
  if (fd_ >= 0)
    enabled_ = true;
  else
    errors << "Can't open log file.  Game moves will not be saved.\n" << std::flush;
}

Log::~Log() {
  if (fd_ >= 0) ::close(fd_);
}

void Log::emit(const std::string& text) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> guard(mutex_);
  // The exchange runs only after a failed write; it sets the flag and returns its old value, so
  // later failures return silently.
  if (appendRecord(fd_, text) || std::exchange(writeFailed_, true)) return;
  writeErrorLine("Warning: cannot write log file. Log lines were lost.");
}

void Log::start() {
  clear();
  writeHeader();
}

void Log::clear() {
  emit("\n");
  entries_.clear();
  current_ = 0;
}

void Log::writeHeader() {
  emit("Ostrel version Vireo game log\n   move          time     depth\tnodes\tvalue\tpredicted\n");
}

namespace {

// Plays the move on a copy. Without the check test a stalemate, which also leaves no legal reply,
// would pass as mate.
bool givesMate(const Board& before, Move move) {
  Board after(before);
  after.doMove(move);
  if (!after.inCheck()) return false;
  MoveGenerator generator(after);
  Move moves[MoveGenerator::MaxMoves];
  return generator.generateLegal(moves) == 0;
}

}  // namespace

// Negative times count as zero, and hours do not wrap: 3725000 ms gives " 1: 2: 5".
std::string logElapsedText(std::int64_t ms) {
  std::int64_t seconds = ms < 0 ? 0 : ms / 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%2lld:%2lld:%2lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

void Log::addMove(const Board& board, Move move, const std::string& moveText, const LogSearchResult* result,
                  std::int64_t elapsedMs) {
  if (!entries_.empty()) entries_.back().result.clear();
  LogEntry entry;
  entry.stateBefore = board.state();
  entry.move = move;
  entry.moveText = moveText;
  if (result) {
    entry.fromBook = result->fromBook;
    entry.score = result->score;
    entry.depth = result->depth;
  }
  std::string line = std::to_string(board.moveNumber) + ". " + moveText;
  // Pads short moves so the columns line up; longer text is kept whole.
  if (line.size() < 15) line.resize(15, ' ');
  if (result) {
    if (result->nodes > 0) {
      line += "\t" + logElapsedText(elapsedMs) + "     " + std::to_string(result->depth) + "\t" +
              std::to_string(result->nodes) + "\t" + result->scoreText;
      // The predicted reply is the second word: "e4 e5 Nf3" gives "e5", and a single move adds
      // nothing.
      if (auto blank = result->pvText.find(' '); blank != std::string::npos) {
        std::string rest = result->pvText.substr(blank + 1);
        std::string predicted = rest.substr(0, rest.find(' '));
        if (!predicted.empty()) line += "\t" + predicted;
      }
    } else {
      line += " (book)";
    }
    Color mover = board.sideToMove;
    if (result->state == LogStalemate) {
      line += " stalemate";
      entry.result = "1/2-1/2";
    } else if (result->state == LogDraw) {
      line += " draw";
      entry.result = "1/2-1/2";
    } else if (result->state == LogResigns) {
      line += " resigns";
      // The side that resigns loses, whereas a mate below wins for the mover.
      entry.result = mover == Black ? "1-0" : "0-1";
    } else if (move != NullMove && givesMate(board, move)) {
      line += " mate";
      entry.result = mover == White ? "1-0" : "0-1";
    }
  }
  // After take-backs the slot still holds a dropped move. With 5 entries and two dropped, current_
  // is 3: index 3 is overwritten and the resize to 4 discards the rest.
  if (current_ < entries_.size())
    entries_[current_] = std::move(entry);
  else
    entries_.push_back(std::move(entry));
  ++current_;
  entries_.resize(current_);
  emit(line + "\n");
}

// Does nothing while no move is in force.
void Log::setResult(const std::string& text) {
  if (current_ > 0) entries_[current_ - 1].result = text;
}

void Log::writeLine(const std::string& text) { emit(text + "\n"); }

// The entry itself stays until the next addMove or clear, so entries() can be longer than
// current().
void Log::dropLast() {
  if (current_ > 0) --current_;
}

}  // namespace ostrel
