#pragma once
// The "test" command: runs a suite of EPD positions through the search and
// reports, per position, the move found, whether it solves the position and
// how soon the search settled on a solution, then a table of solution times.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/board.h"
#include "search/controller.h"
#include "search/statistics.h"
#include "session/command.h"
#include "session/session.h"

namespace ostrel {

// More iterations than a search makes: "-x" not given, no early exit.
constexpr int NoEarlyExit = MaxSearchIterations + 1;

struct TestSettings {
  std::string file;
  int depth = 0;   // plies; 0: none
  int timeMs = 0;  // per search; 0: none
  int exitIterations = NoEarlyExit;
  int searchesPerPosition = 1;
  int verbose = 0;
  std::optional<std::string> outputFile;
};

// Reads "FILE switches..." of the command. Empty when the file name or the
// switches are missing ("invalid command"); complaints about single
// switches are appended to `errors` and the rest is still read.
std::optional<TestSettings> parseTestArguments(std::string_view args, std::vector<std::string>& errors);

// What a suite needs from the search; the engine's controller in play, a
// scripted stand-in in tests. `monitor` must be called with every report
// (nonzero ends the search), as the controller's post and monitor hooks do.
class TestSearch {
 public:
  using Monitor = std::function<int(const Statistics&)>;
  virtual ~TestSearch() = default;
  virtual Move search(const Board& board, const SearchLimits& limits, Statistics& out, const Monitor& monitor) = 0;
  virtual void clearHashTables() = 0;
  virtual std::int64_t elapsedMs() const = 0;
  // The suite is over: the search's usual listeners come back.
  virtual void endRun() {}
};

// One record's solution: the moves of "bm", or with `avoid` the first move
// is the one of "am" and every other move is correct.
struct EpdSolution {
  std::vector<Move> moves;
  bool avoid = false;
  std::string id, comment;

  bool accepts(Move move) const;
};

// Follows one search's reports; several search threads may report at once.
class TestProgress {
 public:
  struct Entry {
    Move move;
    Score score;
    std::int64_t elapsed;  // ms
    int depth;
    std::uint64_t nodes;
  };
  static constexpr std::size_t MaxEntries = 256;

  TestProgress(const EpdSolution& solution, int exitIterations)
      : solution_(solution), exitIterations_(exitIterations) {}
  void startSearch();  // solvedTime back to "not solved"
  // Returns nonzero once the solution held over enough deeper iterations.
  int record(const Statistics& report, std::int64_t elapsedMs);

  // Read after the search has returned.
  std::int64_t solvedTime() const { return solvedTime_; }
  std::uint64_t solvedNodes() const { return solvedNodes_; }
  void forgetSolution() { solvedTime_ = -1; }
  // The report at which the final correct run began, if it followed a wrong one.
  std::optional<Entry> settledAt() const;

 private:
  const EpdSolution& solution_;
  const int exitIterations_;
  mutable std::mutex lock_;
  std::vector<Entry> history_;
  int lastCountedDepth_ = -1;
  int stableIterations_ = 0;
  bool earlyExit_ = false;
  std::int64_t solvedTime_ = -1;
  std::uint64_t solvedNodes_ = 0;
};

// "987", "12.35K", "1.5M".
std::string countText(std::uint64_t n);

struct SuiteTotals {
  int positions = 0;
  int correct = 0;
  std::vector<std::int64_t> solutionTimes;  // ms, -1: not solved
  std::uint64_t nodesToSolution = 0;
  int depthToSolution = 0;
  std::uint64_t timeToSolution = 0;  // ms
};

// The closing table and averages.
void writeSummary(const SuiteTotals& totals, std::ostream& out);

// Runs every record of the file. Lines go to `out`, complaints to `err`.
void runTestSuite(Session& s, const TestSettings& settings, TestSearch& search, std::ostream& out, std::ostream& err);

// The whole command: switches, output file, book and learning off for the
// run and restored afterwards. `newGame` performs "new".
void runTestCommand(Session& s, std::string_view args, TestSearch& search, const std::function<void()>& newGame);

// "test" on the engine's search controller, for the command table.
bool testCommand(CommandContext& context);

}  // namespace ostrel
