/*
 * Runs a chess test suite: EPD lines give positions with moves to find or avoid, and the search's
 * answers are scored against them. runTestCommand parses the arguments, may redirect standard
 * output, and switches book and learning off around runTestSuite, which hands each usable record
 * to runPosition. While a search runs, its reports reach TestProgress through a monitor, which
 * tracks when the right move appeared and whether to stop early. ControllerTestSearch ties this to
 * the real controller, and SuiteTotals gathers the results for the closing summary.
 */
#include "diagnostics/epd_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "core/files.h"
#include "core/lines.h"
#include "core/move.h"
#include "movegen/notation.h"
#include "session/console_report.h"
#include "session/game_control.h"

namespace ostrel {

namespace {

std::string general4(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", x);
  return text;
}

std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (true) {
    i = text.find_first_not_of(' ', i);
    if (i == std::string_view::npos) break;
    std::size_t end = std::min(text.find(' ', i), text.size());
    words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

// Digits after an optional sign, up to the first character that cannot
// continue the number; nothing readable gives 0.
int leadingInt(std::string_view word) {
  const long long v = parseLeadingInteger(word).value_or(0);
  return int(std::clamp<long long>(v, -1000000000, 1000000000));
}

}  // namespace

// The first word is the file and at least one more must follow, otherwise there is no result.
// Later trouble is only noted in errors, and what was read so far is still returned. Reading ends
// at a switch lacking its value, after -o, or at a word that is no switch.
std::optional<TestSettings> parseTestArguments(std::string_view args, std::vector<std::string>& errors) {
  const std::vector<std::string_view> words = splitWords(args);
  if (words.size() < 2) return std::nullopt;
  TestSettings s;
  s.file = std::string(words[0]);
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view w = words[i];
    const bool hasNext = i + 1 < words.size();
    if (w == "-d" || w == "-t" || w == "-x" || w == "-N") {
      if (!hasNext) {
        errors.push_back(w == "-N" ? "Expected number after -N" : "expected number after " + std::string(w));
        break;
      }
      // -t is given in seconds and stored in milliseconds: 5 becomes 5000. The product is taken in
      // long long and clamped again, so 2000000 seconds, or 2000000000 ms, is cut to 1000000000.
      const int value = leadingInt(words[++i]);
      if (w == "-d")
        s.depth = value;
      else if (w == "-t")
        s.timeMs = int(std::clamp<long long>(value * 1000LL, -1000000000, 1000000000));
      else if (w == "-x")
        s.exitIterations = value;
      else
        s.searchesPerPosition = value;
    } else if (w == "-v") {
      ++s.verbose;
    } else if (w == "-o") {
      if (hasNext)
        s.outputFile = std::string(words[i + 1]);
      else
        errors.push_back("Expected filename after -o");
      break;
    } else if (!w.empty() && w[0] == '-') {
      errors.push_back("unexpected switch: " + std::string(w));
    } else {
      break;
    }
  }
  return s;
}

// A bm record accepts any listed move; an am record accepts a move that differs from its first
// one. With no moves listed, am accepts everything and bm nothing.
bool EpdSolution::accepts(Move move) const {
  if (avoid) return moves.empty() || !movesEqual(move, moves[0]);
  return std::any_of(moves.begin(), moves.end(), [move](Move m) { return movesEqual(m, move); });
}

void TestProgress::startSearch() {
  std::lock_guard guard(lock_);
  solvedTime_ = -1;
}

// The result tells whether to stop early. A rejected move wipes the solve time and the stable
// count, so both describe the current unbroken run of right answers. A new depth counts once, and
// the first 200 ms count only with a mate score. With exitIterations_ at 2, right answers at depth
// 8 after 150 ms, depth 9 after 300 ms and depth 10 after 500 ms give counts 0, 1 and 2: the last
// returns true, and the solve time stays 150.
int TestProgress::record(const Statistics& report, std::int64_t elapsedMs) {
  std::lock_guard guard(lock_);
  const Move move = report.bestLine[0];
  if (!isNullMove(move) && history_.size() < MaxEntries)
    history_.push_back({move, report.value, elapsedMs, report.depth - 1, report.nodes.load()});
  if (!solution_.accepts(move)) {
    solvedTime_ = -1;
    stableIterations_ = 0;
    return earlyExit_;
  }
  if (report.depth > lastCountedDepth_) {
    // Early iterations come too fast to say anything, unless they see a mate.
    if (elapsedMs >= 200 || report.value > MATE_RANGE) ++stableIterations_;
    lastCountedDepth_ = report.depth;
  }
  if (stableIterations_ >= exitIterations_) earlyExit_ = true;
  if (solvedTime_ == -1) {
    solvedTime_ = elapsedMs;
    solvedNodes_ = report.nodes.load();
  }
  return earlyExit_;
}

// Searches the history backwards for the last rejected move and returns the entry after it, where
// the answer turned right and stayed so. For wrong, right, wrong, right, right the scan stops at
// index 2 and returns index 3, not the first hit at index 1.
std::optional<TestProgress::Entry> TestProgress::settledAt() const {
  std::lock_guard guard(lock_);
  for (std::size_t j = history_.size(); j-- > 0;) {
    if (solution_.accepts(history_[j].move)) continue;
    // A wrong last entry (a full history) leaves nothing to credit.
    if (j + 1 < history_.size()) return history_[j + 1];
    return std::nullopt;
  }
  return std::nullopt;
}

// 999 stays "999", 1234 gives "1.234K" and 1532000 gives "1.532M". Rounding to four digits comes
// after the unit is chosen, so 999999 prints as "1000K".
std::string countText(std::uint64_t n) {
  if (n < 1000) return std::to_string(n);
  if (n < 1000000) return general4(double(n) / 1000) + "K";
  return general4(double(n) / 1000000) + "M";
}

// Lays out the solve times ten to a row by position number. Numbers start at 1, so the first row
// opens with a blank cell for 0, position 10 starts the row labelled 1, and position 23 stands in
// row 2 under column 3. 1250 ms prints as 1.25, a negative time as stars.
void writeSummary(const SuiteTotals& t, std::ostream& out) {
  std::string text = "\nsolution times:\n         ";
  for (int d = 0; d <= 9; ++d) text += std::to_string(d) + "      ";
  text += '\n';
  char cell[32];
  for (std::size_t i = 0; i < t.solutionTimes.size(); ++i) {
    const std::size_t p = i + 1;
    if (i == 0) {
      std::snprintf(cell, sizeof cell, "% 4d |       ", 0);
      text += std::string("\n") + cell;
    } else if (p % 10 == 0) {
      std::snprintf(cell, sizeof cell, "% 4d |", int(p / 10));
      text += std::string("\n") + cell;
    }
    if (t.solutionTimes[i] < 0) {
      text += "  ***  ";
    } else {
      std::snprintf(cell, sizeof cell, "%6.2f ", double(t.solutionTimes[i]) / 1000);
      text += cell;
    }
  }
  text += "\n\ncorrect : " + std::to_string(t.correct) + "/" + std::to_string(t.positions) + "\n";
  if (t.correct > 0) {
    const std::string avg = t.correct > 1 ? "avg. " : "";
    const std::uint64_t nodes = t.nodesToSolution / std::uint64_t(t.correct);
    text += avg + "nodes to solution : " +
            (nodes > 1000000 ? general4(double(nodes) / 1000000) + "M" : general4(double(nodes) / 1000) + "K") + "\n";
    text += avg + "depth to solution : " + general4(double(t.depthToSolution) / t.correct) + "\n";
    text += avg + "time to solution  : " + general4(double(t.timeToSolution) / (t.correct * 1000.0)) + " sec.\n";
  }
  out << text << std::flush;
}

namespace {

void writeOut(std::ostream& out, const std::string& line) { out << line << '\n' << std::flush; }

// Solutions of one record; false when a record is to be skipped, with the
// reason written to `err`.
bool readSolution(const Board& board, const EpdRecord& record, EpdSolution& solution, std::ostream& err) {
  solution = EpdSolution();
  // Reported only after the loop, because the id operation that names the record may come after
  // the moves. One illegal move drops the record even when others were read.
  bool illegal = false;
  for (const auto& [opcode, operand] : record.operations) {
    if (opcode == "bm" || opcode == "am") {
      std::size_t start = 0;
      // Steps past single spaces: for "Nf3 d4" start goes 0, 4, 7 and the loop ends. The <= lets
      // an empty operand in once, so it is reported as an error; a doubled or trailing space ends
      // up there too.
      while (start <= operand.size()) {
        std::size_t end = std::min(operand.find(' ', start), operand.size());
        const std::string word = operand.substr(start, end - start);
        if (word.empty()) {
          writeOut(err, "error reading solution move " + operand);
          break;
        }
        const Move move = parseMove(board, board.sideToMove, SanFormat, word);
        if (isNullMove(move))
          illegal = true;
        else
          solution.moves.push_back(move);
        solution.avoid = opcode == "am";
        start = end + 1;
      }
    } else if (opcode == "id") {
      solution.id = operand;
    } else if (opcode == "c0") {
      solution.comment = operand;
    }
  }
  if (illegal) {
    writeOut(err, "illegal or invalid solution move(s) for EPD record " + solution.id);
    return false;
  }
  if (solution.moves.empty()) {
    writeOut(err, "no solution move(s) for EPD record " + solution.id);
    return false;
  }
  return true;
}

void runPosition(Session& s, const TestSettings& settings, const Board& board, const EpdSolution& solution,
                 TestSearch& search, SuiteTotals& totals, std::ostream& out) {
  TestProgress progress(solution, settings.exitIterations);
  s.game.testRunning = true;
  std::string header = solution.id + " ";
  if (!solution.comment.empty()) header += solution.comment + " ";
  if (solution.avoid) {
    header += "am " + moveText(board, solution.moves[0], SanFormat);
  } else {
    header += "bm";
    for (Move m : solution.moves) header.append(" ").append(moveText(board, m, SanFormat));
  }
  writeOut(out, header);
  ++totals.positions;

  // A depth takes precedence over a time when both are given. A timed search gets the iteration
  // limit as its depth, so that the clock is what should end it.
  SearchLimits limits =
      settings.depth != 0 ? SearchLimits::depthLimit(settings.depth) : SearchLimits::fixedTime(settings.timeMs);
  if (settings.depth == 0) limits.depth = MaxSearchIterations;
  const TestSearch::Monitor monitor = [&](const Statistics& s) { return progress.record(s, search.elapsedMs()); };

  // Each pass excludes the moves found by the earlier ones, so pass 2 looks for the best of the
  // remaining moves. Clearing the tables keeps an earlier pass from speeding up a later one. Only
  // the first pass adds to the solved totals.
  for (int i = 0; i < settings.searchesPerPosition; ++i) {
    search.clearHashTables();
    progress.startSearch();
    Statistics stats;
    const Move move = search.search(board, limits, stats, monitor);
    std::string line = i == 0 ? std::string("result:") : "result(" + std::to_string(i + 1) + "):";
    line.append("\t").append(moveText(board, move, SanFormat)).append("\tscore: ");
    // A drawn root is not searched: its score is the draw score.
    const bool drawn = stats.state == Draw && stats.displayValue == INVALID_SCORE;
    line.append(scoreText(drawn ? stats.value : stats.displayValue)).append("\t");
    if (isNullMove(move)) {
      writeOut(out, line);
      break;
    }
    limits.excludedMoves.push_back(move);
    // Reports may have held a solution that a later choice replaced.
    if (!solution.accepts(move)) progress.forgetSolution();
    const std::int64_t solved = progress.solvedTime();
    if (i == 0) {
      totals.solutionTimes.push_back(solved);
      if (solved >= 0) ++totals.correct;
    }
    if (solved < 0)
      line += "\t** not solved in " + general4(double(search.elapsedMs()) / 1000) + " secs. (" +
              countText(stats.nodes.load()) + " nodes)";
    else
      line += "\t++ solved in " + general4(double(solved) / 1000) + " sec. (" + countText(progress.solvedNodes()) +
              " nodes)";
    writeOut(out, line);
    writeOut(out, variationText(board, stats.bestLine, MaxVariation, SanFormat));
    if (i == 0 && solved >= 0) {
      if (const auto settled = progress.settledAt()) {
        totals.nodesToSolution += settled->nodes;
        totals.depthToSolution += settled->depth;
        totals.timeToSolution += std::uint64_t(std::max<std::int64_t>(0, settled->elapsed));
      }
    }
  }
}

bool isBlankLine(const std::string& line) { return line.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

void runTestSuite(Session& s, const TestSettings& settings, TestSearch& search, std::ostream& out,
                  std::ostream& err) {
  lazyInitialise(s);
  SuiteTotals totals;
  Board board;
  // A FIFO would block the engine.
  InputFile in(settings.file);
  if (!in.isOpen()) {
    writeOut(out, "Failed to open EPD file.");
    return;
  }
  // Makes the body run once even for an empty file, which then fails in getline and is reported
  // instead of passing as a suite of no positions.
  bool first = true;
  while (first || in.peek() != EOF) {
    first = false;
    std::string line;
    if (!std::getline(in, line)) {
      writeOut(out, "Error reading EPD file.");
      s.game.testRunning = false;
      return;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (isBlankLine(line)) continue;
    std::istringstream text(line);
    EpdRecord record;
    board.readEpd(text, record);
    if (!record.error.empty()) {
      writeOut(err, "error in EPD record : " + record.error);
      continue;
    }
    EpdSolution solution;
    if (readSolution(board, record, solution, err)) runPosition(s, settings, board, solution, search, totals, out);
  }
  writeSummary(totals, out);
  s.game.testRunning = false;
}

namespace {

// The run's standard output goes to a file; error lines stay on the terminal.
class OutputRedirect {
 public:
  // Swaps descriptor 1 itself, so whatever writes to standard output goes to the file. The input
  // is refused as output because O_TRUNC would empty it before it is read; equivalent() also finds
  // it under another spelling or a link, and with ec a missing output file does not throw. On
  // failure saved_ stays -1 and the destructor does nothing.
  OutputRedirect(const std::string& input, const std::string& output) {
    std::error_code ec;
    if (output == input || std::filesystem::equivalent(input, output, ec)) {
      std::cerr << "error: output file " << output << " is the EPD file; output stays on the console" << std::endl;
      return;
    }
    // A FIFO nobody reads is refused rather than waited on; one with a
    // reader is written as usual.
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      if (fd >= 0) ::close(fd);
      std::cerr << "error: cannot create output file " << output << std::endl;
      return;
    }
    // Text buffered before the switch belongs to the console, so it is flushed first.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ < 0 || ::dup2(fd, STDOUT_FILENO) < 0) {
      if (saved_ >= 0) ::close(saved_);
      saved_ = -1;
    }
    ::close(fd);
  }
  ~OutputRedirect() {
    if (saved_ < 0) return;
    // Both layers are emptied while descriptor 1 is still the file; otherwise the tail of the run
    // would appear on the console.
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  OutputRedirect(const OutputRedirect&) = delete;
  OutputRedirect& operator=(const OutputRedirect&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

void runTestCommand(Session& s, std::string_view args, TestSearch& search, const std::function<void()>& newGame) {
  std::vector<std::string> errors;
  const std::optional<TestSettings> settings = parseTestArguments(args, errors);
  if (!settings) {
    writeOut(std::cout, "invalid command");
    return;
  }
  for (const std::string& e : errors) writeOut(std::cerr, e);
  s.verboseReporting = settings->verbose;
  std::optional<OutputRedirect> redirect;
  if (settings->outputFile) redirect.emplace(settings->file, *settings->outputFile);
  if (settings->depth == 0 && settings->timeMs == 0) {
    writeOut(std::cerr, "error: time (-t) or depth (-d) must be specified");
    return;
  }
  newGame();
  // Copied after newGame() so that anything the new game sets in the options survives the restore.
  // Book and learning go off so that stored knowledge does not answer for the search.
  const Options saved = s.options;
  s.options.book.bookEnabled = 0;
  s.options.learning.positionLearning = 0;
  runTestSuite(s, *settings, search, std::cout, std::cerr);
  search.endRun();
  s.options = saved;
  writeOut(std::cout, "test complete");
}

namespace {

// The runner follows both the reported iterations and thread 0's checks
// after each root search. A verbose run shows the console lines.
class ControllerTestSearch : public TestSearch, public SearchReporter {
 public:
  explicit ControllerTestSearch(Session& s) : session_(s), controller_(s.controller()) {}
  Move search(const Board& board, const SearchLimits& limits, Statistics& out, const Monitor& monitor) override {
    // Stays so after the run, like after any fixed-time search of the front end.
    session_.clock.kind = FixedTime;
    monitor_ = &monitor;
    console_ = session_.verboseReporting.load() != 0;
    controller_.setReporter(this);
    controller_.setMonitorFunction(monitor);
    const Move move = controller_.findBestMove(board, limits, out);
    if (console_)
      for (const std::string& line : consoleSummaryLines(out)) writeLine(line);
    return move;
  }
  void clearHashTables() override { controller_.clearHashTables(); }
  std::int64_t elapsedMs() const override { return controller_.elapsedMs(); }
  // The controller was given a pointer to this object, which testCommand keeps on its stack, so
  // the session's hooks must be put back before the object goes away.
  void endRun() override { installSearchHooks(session_); }

  void started(const Board& root) override { root_ = root; }
  // Repacks the report as Statistics so that one monitor serves both paths. Its result is dropped
  // here; stopping early is left to the monitor passed to setMonitorFunction. An empty line
  // becomes NullMove, which record() keeps out of the history.
  void iteration(const IterationReport& report) override {
    if (console_) writeLine(consoleIterationLine(report, root_));
    Statistics seen;
    seen.bestLine[0] = report.pv.empty() ? NullMove : report.pv[0];
    seen.value = report.value;
    seen.depth = report.depth;
    seen.nodes = report.nodes;
    (*monitor_)(seen);
  }

 private:
  Session& session_;
  SearchController& controller_;
  const Monitor* monitor_ = nullptr;
  bool console_ = false;
  Board root_;
};

}  // namespace

bool testCommand(CommandContext& c) {
  ControllerTestSearch search(c.session);
  runTestCommand(c.session, c.args, search, [&c] { newGameCommand(c.session); });
  return true;
}

}  // namespace ostrel
