// The position-learning file: read as the engine reads ostrel.lrn, every
// record written back must read the same, and the records go into the
// transposition table before a short search of the positions they may name
// (a learned move can be anything the file says, the search must cope).
#include "book/learning.h"

#include <sstream>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "eval/evaluator.h"
#include "fuzz_support.h"
#include "movegen/generate.h"
#include "search/controller.h"
#include "search/tt.h"

using namespace ostrel;
using ostrel::fuzz::check;

namespace {

ostrel::fuzz::MemoryFile& learningFile() {
  static ostrel::fuzz::MemoryFile file("ostrel.lrn");
  return file;
}

// Roots of the search: the start and a few replies, where a learned record
// for an opening position would be found.
const char* const Roots[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
    "r3k2r/pppq1ppp/2n5/3pP3/8/5N2/PPP2PPP/R3K2R w KQkq d6 0 9",
    "8/P6k/8/8/8/8/6pK/8 w - - 0 1",
};

SearchController& controller() {
  static SearchController& c = []() -> SearchController& {
    SearchController& made = ostrel::fuzz::quietSearchController();
    made.table().setLearnedLoader([](TranspositionTable& table) {
      loadLearnedFile(learningFile().path(), [&table](const LearnedRecord& r) {
        table.storeLearned(r.key, r.score, r.depth, r.from, r.to, r.promotion);
      });
    });
    return made;
  }();
  return c;
}

// Table keys of each root and of the positions after its moves: a record
// with one of them takes part in that root's search.
const std::vector<std::vector<std::uint64_t>>& rootKeys() {
  static const std::vector<std::vector<std::uint64_t>> keys = [] {
    std::vector<std::vector<std::uint64_t>> all;
    for (const char* fen : Roots) {
      Board board;
      board.setFromFen(fen);
      std::vector<std::uint64_t> k{hashKey(board.hashCode, 0)};
      Move moves[256];
      const int n = generateLegal(board, moves);
      for (int i = 0; i < n; ++i) {
        Board child(board);
        child.doMove(moves[i]);
        k.push_back(hashKey(child.hashCode, 0));
      }
      all.push_back(k);
    }
    return all;
  }();
  return keys;
}

Move recordMove(const LearnedRecord& r) {
  if (r.from == InvalidSquare) return NullMove;
  return makeMove(r.from, r.to, Pawn, r.promotion, Empty, r.promotion == Empty ? Normal : Promotion);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initSliderTables();
  initEvalTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  learningFile().write(data, size);

  std::vector<LearnedRecord> records;
  const std::size_t loaded =
      loadLearnedFile(learningFile().path(), [&records](const LearnedRecord& r) { records.push_back(r); });
  check(loaded == records.size(), "the loader's count is not the records handed over");
  for (const LearnedRecord& r : records) {
    check(r.depth >= 1 && r.depth <= 62 && r.score >= -32000 && r.score <= 32000, "a record out of range");
    check((r.from == InvalidSquare) == (r.to == InvalidSquare), "a record with half a move");
    std::string line = learnedRecordLine(r.key, r.inCheck != 0, r.score, r.depth, recordMove(r));
    check(!line.empty() && line.back() == '\n', "a record line without its line end", line);
    line.pop_back();
    LearnedRecord again;
    check(parseLearnedRecord(line, again), "a written record does not read back", line);
    check(again.key == r.key && again.inCheck == r.inCheck && again.score == r.score && again.depth == r.depth &&
              again.from == r.from && again.to == r.to && again.promotion == r.promotion,
          "a written record reads back differently", line);
  }
  if (records.empty()) return 0;

  SearchController& search = controller();
  search.table().clear();  // loads the file
  for (std::size_t i = 0; i < std::size(Roots); ++i) {
    bool named = false;
    for (const LearnedRecord& r : records)
      for (std::uint64_t key : rootKeys()[i]) named = named || r.key == key;
    if (!named) continue;
    Board board;
    board.setFromFen(Roots[i]);
    Statistics stats;
    const Move best = search.findBestMove(board, SearchLimits::depthLimit(1), stats);
    check(isLegalMove(board, best), "the search returns an illegal move after learning", Roots[i]);
  }
  return 0;
}
