// EPD records with their operations, run through the "test" runner with a
// scripted search in place of the engine's: every position the runner hands
// to the search must be one the search can take, and what the runner prints
// of the records and the search's moves must not upset it.
#include <sstream>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "diagnostics/epd_runner.h"
#include "eval/evaluator.h"
#include "fuzz_support.h"
#include "movegen/generate.h"
#include "movegen/notation.h"

using namespace ostrel;
using ostrel::fuzz::check;

namespace {

// Plays the first legal move that is not excluded, reporting it once at
// depth 1 and once at depth 2, as a search's iterations would.
class ScriptedSearch : public TestSearch {
 public:
  Move search(const Board& board, const SearchLimits& limits, Statistics& out, const Monitor& monitor) override {
    check(board.consistent(), "the runner searches an inconsistent board");
    check(board.kingSquare[White] != InvalidSquare && board.kingSquare[Black] != InvalidSquare,
          "the runner searches a board without both kings", board.fen());
    const Color mover = board.sideToMove;
    check(!board.anyAttacks(board.kingSquare[opponent(mover)], mover),
          "the runner searches a position with the side not to move in check", board.fen());
    check(evaluable(board), "the runner searches a board the evaluation cannot take", board.fen());
    Move moves[256];
    const int n = generateLegal(board, moves);
    Move chosen = NullMove;
    for (int i = 0; i < n && isNullMove(chosen); ++i) {
      bool excluded = false;
      for (Move e : limits.excludedMoves) excluded = excluded || movesEqual(e, moves[i]);
      if (!excluded) chosen = moves[i];
    }
    if (isNullMove(chosen)) return NullMove;
    out.bestLine[0] = chosen;
    out.bestLine[1] = NullMove;
    out.value = out.displayValue = Score(n);
    for (int depth = 1; depth <= 2; ++depth) {
      out.depth = depth;
      out.nodes = std::uint64_t(depth * n);
      if (monitor(out)) break;
    }
    elapsed_ += 250;
    return chosen;
  }
  void clearHashTables() override {}
  std::int64_t elapsedMs() const override { return elapsed_; }

 private:
  std::int64_t elapsed_ = 0;
};

Session& session() {
  static Session* s = [] {
    auto* made = new Session;
    // The runner opens what the options ask for; nothing here.
    made->options.book.bookEnabled = false;
    made->options.search.useTablebases = 0;
    made->options.learning.positionLearning = false;
    return made;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initSliderTables();
  initEvalTables();
  session();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  static ostrel::fuzz::MemoryFile file("suite.epd");
  const std::string text(ostrel::fuzz::textOf(data, size));
  std::vector<std::string> errors;
  parseTestArguments(text.substr(0, text.find('\n')), errors);

  TestSettings settings;
  settings.file = file.write(data, size);
  settings.depth = 2;
  settings.exitIterations = 1;
  settings.searchesPerPosition = 2;
  ScriptedSearch search;
  std::ostringstream out, err;
  runTestSuite(session(), settings, search, out, err);
  check(out.str().find("correct : ") != std::string::npos || (size == 0 && out.str() == "Error reading EPD file.\n"),
        "a suite run without its summary");
  return 0;
}
