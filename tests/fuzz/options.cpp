// The option file (ostrel.rc) read into a record of its own, then handed to
// what takes its values: the search (a short one per input) and the
// learning rule. Whatever the file says, none of them may
// fail. Two values are held down for speed only: the table size (the table
// is no parser) and the threads (one).
#include "session/options.h"

#include <sstream>
#include <string>

#include "book/learning.h"
#include "core/attacks.h"
#include "eval/evaluator.h"
#include "fuzz_support.h"
#include "movegen/generate.h"
#include "search/controller.h"

using namespace ostrel;
using ostrel::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initSliderTables();
  initEvalTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  std::istringstream in{std::string(ostrel::fuzz::textOf(data, size))};
  Options read;
  std::ostringstream warnings;
  loadOptionStream(in, read, warnings);
  check(read.search.ncpus >= 1 && read.search.ncpus <= 64, "a thread count outside 1..64");
  check(read.search.strength >= 0 && read.search.strength <= 100, "a strength outside 0..100");

  SearchOptions search = read.search;
  search.hashTableSize = 256 << 10;
  search.ncpus = 1;
  search.useTablebases = 0;  // the table target covers them
  SearchController& c = ostrel::fuzz::quietSearchController();
  c.setOptions(search);
  Board board;
  board.setFromFen("r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 1 5");
  Statistics stats;
  const Move best = c.findBestMove(board, SearchLimits::depthLimit(1), stats);
  check(isLegalMove(board, best), "the search returns an illegal move");

  // The learning rule after a jump in the score.
  const LearningSettings learning{read.learning.positionLearning != 0, read.learning.threshold,
                                  read.learning.minDepth};
  const LearningMove log[] = {{0, 10, false}, {0, 10, false}, {5, 10, false}, {0, 10, false}, {900, 12, false}};
  worthLearning(log, learning);
  return 0;
}
