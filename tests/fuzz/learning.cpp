// The position-learning file: read as the engine reads ostrel.lrn (from its
// end, the newest records first) it must give what a plain reading from the
// start gives; every record written back must read the same; and the
// records go into the transposition table before a short search of the
// positions they may name (a learned move can be anything the file says,
// the search must cope). One input size in four gets so many other lines
// behind it that the loader's 64 KiB chunk edge falls in its middle.
#include "book/learning.h"

#include <algorithm>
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
      loadLearnedFile(learningFile().path(), table.learnedCapacity(), [&table](const LearnedRecord& r) {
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

// What the loader promises, read from the start: the latest good record of
// each of the newest `most` keys, oldest first. Lines longer than any record
// can be are passed over.
std::vector<LearnedRecord> plainReading(std::string_view text, std::size_t most) {
  std::vector<LearnedRecord> latest;  // in the order of their last line
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    LearnedRecord r;
    if (end - at <= 256 && parseLearnedRecord(text.substr(at, end - at), r)) {
      std::erase_if(latest, [&r](const LearnedRecord& e) { return e.key == r.key; });
      latest.push_back(r);
    }
    at = end + 1;
  }
  if (latest.size() > most) latest.erase(latest.begin(), latest.end() - std::ptrdiff_t(most));
  return latest;
}

bool sameRecord(const LearnedRecord& a, const LearnedRecord& b) {
  return a.key == b.key && a.inCheck == b.inCheck && a.score == b.score && a.depth == b.depth && a.from == b.from &&
         a.to == b.to && a.promotion == b.promotion;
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
  std::string text(ostrel::fuzz::textOf(data, size));
  if (size % 4 == 1) {
    // Few lines, each refused at its seventh word, so the reading stays cheap.
    const std::size_t filler = 65536 - (size + 1) / 2;
    std::string lines(filler, 'x');
    for (std::size_t at = 0; at < filler; at += 200) {
      for (std::size_t k = 1; k < 14 && at + k < filler; k += 2) lines[at + k] = ' ';
      lines[std::min(at + 199, filler - 1)] = '\n';
    }
    text += lines;
  }
  learningFile().write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());

  std::vector<LearnedRecord> records;
  for (std::size_t most : {std::size_t(1) + size % 5, std::size_t(1) << 20}) {
    records.clear();
    const std::size_t loaded =
        loadLearnedFile(learningFile().path(), most, [&records](const LearnedRecord& r) { records.push_back(r); });
    check(loaded == records.size(), "the loader's count is not the records handed over");
    const std::vector<LearnedRecord> expected = plainReading(text, most);
    check(records.size() == expected.size(), "the loader and a plain reading take different records");
    for (std::size_t i = 0; i < records.size(); ++i)
      check(sameRecord(records[i], expected[i]), "the loader and a plain reading take different records");
  }
  for (const LearnedRecord& r : records) {
    check(r.depth >= 1 && r.depth <= 62 && r.score >= -32000 && r.score <= 32000, "a record out of range");
    check((r.from == InvalidSquare) == (r.to == InvalidSquare), "a record with half a move");
    std::string line = learnedRecordLine(r.key, r.inCheck != 0, r.score, r.depth, recordMove(r));
    check(!line.empty() && line.back() == '\n', "a record line without its line end", line);
    line.pop_back();
    LearnedRecord again;
    check(parseLearnedRecord(line, again), "a written record does not read back", line);
    check(sameRecord(again, r), "a written record reads back differently", line);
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
