/*
 * Connects the one opening book of the process and the learning file to game play. A book query
 * gathers candidates under bookLock, releases it, and takes it again to pick one of them. Learning
 * goes both ways through the same path: learnFromMove passes the logged scores to learnPosition,
 * and the installed loader reads the file back into the transposition table. Game control reaches
 * the book and the learning step through the hooks that installGameHooks fills in.
 */
#include "frontend/book_play.h"

#include <mutex>
#include <sstream>

#include "book/learning.h"
#include "frontend/game_records.h"
#include "frontend/gamecontrol.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/paths.h"
#include "search/tt.h"

namespace ostrel {

namespace {

// "hint" and "bk" may run on the input thread during a ponder search; the
// book's read buffers and its generator are not shared without this.
std::mutex bookLock;

OpeningBook& book() {
  // Never destroyed: the exit handler may close it after static destruction began.
  static OpeningBook* instance = new OpeningBook;
  return *instance;
}

// Empty until a path is set; while it is empty nothing is learned or loaded.
std::string learningPath;

BookSettings bookSettings() { return {options.book.selectivity, options.search.strength}; }

// Writes the book's error lines through the console, one line a write.
void reportLines(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) writeErrorLine(line);
}

}  // namespace

// The lock is taken before the isOpen test, so two threads cannot both find the book closed and
// open it twice.
void openBookIfEnabled() {
  if (!options.book.bookEnabled) return;
  std::lock_guard<std::mutex> guard(bookLock);
  if (book().isOpen()) return;
  std::ostringstream errors;
  book().open(programRelativePath("book.bin"), errors);
  reportLines(errors.str());
}

void closeBook() {
  std::lock_guard<std::mutex> guard(bookLock);
  book().close();
}

std::vector<BookCandidate> currentBookMoves(const Board& board) {
  std::vector<BookCandidate> candidates;
  if (!options.book.bookEnabled) return candidates;
  std::lock_guard<std::mutex> guard(bookLock);
  if (book().isOpen()) book().bookMoves(board, bookSettings(), candidates);
  return candidates;
}

// currentBookMoves takes and releases bookLock itself. The mutex is not recursive, so the guard
// below may only start after that call has returned.
Move bookMoveFor(const Board& board, std::string& announcement) {
  std::vector<BookCandidate> candidates = currentBookMoves(board);
  if (candidates.empty()) return NullMove;
  Move chosen;
  {
    std::lock_guard<std::mutex> guard(bookLock);
    chosen = book().pickMove(candidates);
  }
  if (chosen == NullMove) return NullMove;
  // Game control writes the line's start in the protocol's form.
  std::string text = bookAnnouncementText(board, candidates, chosen, BookAnnouncement::Uci);
  // Drops everything up to and including the first "(", which search() writes again: "(e4 60, d4
  // 40), choosing e4" becomes "e4 60, d4 40), choosing e4". Without a "(", npos + 1 wraps to 0 and
  // the whole text stays.
  announcement = text.substr(text.find('(') + 1);
  return chosen;
}

void setLearningFilePath(const std::string& path) { learningPath = path; }
const std::string& learningFilePath() { return learningPath; }

// The move must already be in the log, since its last entry supplies the move, score and depth.
// The test for an empty log has to come before log.last().
void learnFromMove(const Board& before, const Statistics&) {
  const Log& log = gameLog();
  if (!options.learning.positionLearning || log.current() == 0 || learningPath.empty()) return;
  std::vector<LearningMove> moves;
  moves.reserve(log.current());
  for (std::uint32_t i = 0; i < log.current(); ++i) {
    const LogEntry& e = log.entries()[i];
    moves.push_back({e.score, e.depth, e.fromBook != 0});
  }
  const LearningSettings settings{true, options.learning.threshold, options.learning.minDepth};
  const LogEntry& last = log.last();
  if (learnPosition(before, hashKey(before.hashCode, before.repCount()), last.move, moves, settings, learningPath))
    gameLog().writeLine("learning position, score = " + scoreText(last.score) +
                        " depth = " + std::to_string(last.depth));
}

// The loader captures nothing and reads the option and the path each time it runs, so a path set
// later counts from the next load on.
void installLearnedLoader(SearchController& controller) {
  auto load = [](TranspositionTable& table) {
    if (!options.learning.positionLearning || learningPath.empty()) return;
    loadLearnedFile(learningPath, table.learnedCapacity(), [&table](const LearnedRecord& r) {
      table.storeLearned(r.key, r.score, r.depth, r.from, r.to, r.promotion);
    });
  };
  controller.table().setLearnedLoader(load);
  load(controller.table());
}

// search() and newGame() test their hooks first, so until this has run they play without a book
// and save no games.
void installGameHooks() {
  gameHooks.bookMove = bookMoveFor;
  gameHooks.learn = learnFromMove;
  gameHooks.saveGame = save_game;
}

}  // namespace ostrel
