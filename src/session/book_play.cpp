/*
 * Ties a session's options to its opening book and its learning file. Book access goes through
 * bookLock, which each function here takes for itself, so callers must not already hold it.
 * Learning runs in two directions: a logged move may add a record to the file, and a callback
 * installed in the hash table feeds the records back after a clear.
 */
#include "session/book_play.h"

#include <mutex>
#include <sstream>

#include "book/learning.h"
#include "core/lines.h"
#include "search/tt.h"

namespace ostrel {

namespace {

BookSettings bookSettings(const Session& s) { return {s.options.book.selectivity, s.options.search.strength}; }

// Writes the book's error lines one line a write: on standard error, or
// where a UCI front end shows them.
void reportLines(const Session& s, const std::string& text) {
  const bool uci = s.uci.load(std::memory_order_relaxed);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) uci ? writeLine("info string " + line) : writeErrorLine(line);
}

// An empty name counts as the default book; only that case passes true to readableFile.
std::string bookPath(const Session& s) {
  const std::string& name = s.options.book.bookFile;
  if (name.empty() || name == DefaultBookName) return s.readableFile(DefaultBookName, true);
  return s.readableFile(name);
}

}  // namespace

void openBookIfEnabled(Session& s) {
  if (!s.options.book.bookEnabled) return;
  std::lock_guard<std::mutex> guard(s.bookLock);
  const std::string path = bookPath(s);
  // A changed path gets past this test, so a new book file setting takes effect on the next call.
  if (s.book.isOpen() && s.book.path() == path) return;
  std::ostringstream errors;
  s.book.open(path, errors);
  reportLines(s, errors.str());
}

void closeBook(Session& s) {
  std::lock_guard<std::mutex> guard(s.bookLock);
  s.book.close();
}

std::vector<BookCandidate> currentBookMoves(Session& s, const Board& board) {
  std::vector<BookCandidate> candidates;
  // The book's keys and moves know standard castling only.
  if (!s.options.book.bookEnabled || s.chess960) return candidates;
  std::ostringstream errors;
  {
    std::lock_guard<std::mutex> guard(s.bookLock);
    if (s.book.isOpen()) s.book.bookMoves(board, bookSettings(s), candidates, errors);
  }
  reportLines(s, errors.str());
  return candidates;
}

// The lock is taken twice, because currentBookMoves locks the non-recursive mutex itself.
// `announcement` stays untouched when NullMove is returned.
Move bookMoveFor(Session& s, const Board& board, std::string& announcement) {
  std::vector<BookCandidate> candidates = currentBookMoves(s, board);
  if (candidates.empty()) return NullMove;
  Move chosen;
  {
    std::lock_guard<std::mutex> guard(s.bookLock);
    chosen = s.book.pickMove(candidates);
  }
  if (chosen == NullMove) return NullMove;
  // The protocol writes the line's start in its own form.
  std::string text = bookAnnouncementText(board, candidates, chosen, BookAnnouncement::Uci);
  // Keeps what follows the first '('. Without one, npos + 1 wraps to 0 and the whole text is kept.
  announcement = text.substr(text.find('(') + 1);
  return chosen;
}

void learnFromMove(Session& s, const Board& before) {
  const Log& log = s.log();
  const LearningOptions& o = s.options.learning;
  // Learned keys do not tell the castling rooks' files apart.
  if (!o.positionLearning || s.chess960 || log.current() == 0 || s.learningPath.empty()) return;
  std::vector<LearningMove> moves;
  moves.reserve(log.current());
  for (std::uint32_t i = 0; i < log.current(); ++i) {
    const LogEntry& e = log.entries()[i];
    moves.push_back({e.score, e.depth, e.fromBook != 0});
  }
  const LearningSettings settings{true, o.threshold, o.minDepth};
  const LogEntry& last = log.last();
  // The key includes the repetition count, so a repeated position is learned apart from its first
  // occurrence.
  if (learnPosition(before, hashKey(before.hashCode, before.repCount()), last.move, moves, settings, s.learningPath))
    s.log().writeLine("learning position, score = " + scoreText(last.score) +
                      " depth = " + std::to_string(last.depth));
}

void installLearnedLoader(Session& s) {
  // Captures the session by reference, so it must outlive the installed loader. Options are read
  // at each call, so later changes count from the next clear.
  auto load = [&s](TranspositionTable& table) {
    if (!s.options.learning.positionLearning || s.chess960 || s.learningPath.empty()) return;
    // The limit is a 32nd of the entries: 1048576 entries admit 32768 records.
    loadLearnedFile(s.learningPath, table.learnedCapacity(), [&table](const LearnedRecord& r) {
      table.storeLearned(r.key, r.score, r.depth, r.from, r.to, r.promotion);
    });
  };
  s.controller().table().setLearnedLoader(load);
  // Installing only stores the callback, hence this direct call.
  load(s.controller().table());
}

}  // namespace ostrel
