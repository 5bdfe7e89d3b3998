// ostrel-tool suite: a quick tactical test of the search over an EPD file
// with "bm"/"am" operations, several positions at a time. The engine's own
// EPD runner is the front end's; this one is for measuring the search.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "frontend/uci_report.h"
#include "movegen/notation.h"
#include "search/controller.h"
#include "tool.h"

namespace ostrel::tool {
namespace {

// One EPD line ready for searching: the position, the moves that solve it and the moves that must
// not be played.
struct Problem {
  std::string line;
  Board board;
  std::vector<Move> best, avoid;
  std::string id;
};

// The text is a list of moves separated by blanks, or null when the record lacks the operation,
// which gives an empty list. Words that do not parse as a move in this position are dropped
// without a message.
std::vector<Move> parseMoves(const Board& board, const std::string* text) {
  std::vector<Move> out;
  if (!text) return out;
  std::istringstream in(*text);
  for (std::string word; in >> word;) {
    const Move m = parseMoveAnyNotation(board, word);
    if (m != NullMove) out.push_back(m);
  }
  return out;
}

// Loads all problems first, then lets the worker threads share the finished list. The exit code
// tells only whether the suite could run: failed problems do not change it.
int suiteMain(const std::vector<std::string>& args) {
  std::string file;
  long movetime = 1000, jobs = 1, hash = 16, nodes = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--movetime" && i + 1 < args.size())
      movetime = std::atol(args[++i].c_str());
    else if (args[i] == "--jobs" && i + 1 < args.size())
      jobs = std::atol(args[++i].c_str());
    else if (args[i] == "--nodes" && i + 1 < args.size())
      nodes = std::atol(args[++i].c_str());
    else if (args[i] == "--hash" && i + 1 < args.size())
      hash = std::atol(args[++i].c_str());
    else
      file = args[i];
  }
  if (file.empty() || movetime < 1 || jobs < 1 || hash < 1) {
    std::fprintf(stderr, "usage: ostrel-tool suite [--movetime MS | --nodes N] [--jobs N] [--hash MB] FILE\n");
    return 2;
  }
  initSliderTables();
  initEvalTables();
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "ostrel-tool suite: cannot open %s\n", file.c_str());
    return 1;
  }
  std::vector<Problem> problems;
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Problem p;
    p.line = line;
    std::istringstream text(line);
    EpdRecord record;
    // Lines that do not parse or cannot be evaluated are left out and do not count in the total.
    if (!p.board.readEpd(text, record) || !evaluable(p.board)) continue;
    p.best = parseMoves(p.board, record.find("bm"));
    p.avoid = parseMoves(p.board, record.find("am"));
    if (const std::string* id = record.find("id")) p.id = *id;
    // Without a usable "bm" or "am" move there is nothing to judge the answer by.
    if (p.best.empty() && p.avoid.empty()) continue;
    problems.push_back(std::move(p));
  }
  // The index of the next problem to hand out. fetch_add gives each index to exactly one worker,
  // so the list itself needs no lock.
  std::atomic<size_t> next{0};
  std::atomic<int> solved{0};
  std::mutex printLock;
  // Each worker builds its own controller with its own hash size, so --jobs 4 --hash 16 asks for
  // 64 MB in total. The lambda works on the locals of suiteMain by reference, which is why the
  // threads are joined before it returns.
  auto worker = [&] {
    SearchOptions options;
    options.hashTableSize = std::uint64_t(hash) << 20;
    SearchController controller(options);
    for (size_t i; (i = next.fetch_add(1)) < problems.size();) {
      Problem& p = problems[i];
      // Clearing the tables keeps an answer from depending on which problems this worker happened
      // to solve before.
      controller.clearHashTables();
      Statistics stats;
      // A node budget makes runs comparable on a busy machine.
      SearchLimits limits = nodes > 0 ? SearchLimits::infinite() : SearchLimits::fixedTime(movetime);
      // A negative node count becomes 0 here; converted directly it would turn into a huge
      // unsigned budget.
      limits.nodes = std::uint64_t(std::max(0L, nodes));
      setUciConventions(limits);
      const Move m = controller.findBestMove(p.board, limits, stats);
      // With "bm" moves the answer starts as wrong and one of them must match. With only "am"
      // moves it starts as right. In both cases a played "am" move then makes it wrong.
      bool ok = !p.best.empty() ? false : true;
      for (Move b : p.best) ok = ok || movesEqual(b, m);
      for (Move a : p.avoid) ok = ok && !movesEqual(a, m);
      if (ok) ++solved;
      // The lock keeps the lines of different workers whole. They appear in the order the searches
      // finish, not in file order.
      std::lock_guard<std::mutex> guard(printLock);
      std::printf("%s %s %s depth %d\n", ok ? "ok  " : "FAIL", p.id.c_str(),
                  m == NullMove ? "(none)" : moveText(p.board, m, SanFormat).c_str(), stats.completedDepth);
      std::fflush(stdout);
    }
  };
  std::vector<std::thread> pool;
  for (long j = 0; j < jobs; ++j) pool.emplace_back(worker);
  // All workers must be done before the solved count is final.
  for (std::thread& t : pool) t.join();
  std::printf("solved %d of %zu\n", solved.load(), problems.size());
  return 0;
}

ToolCommand suiteCommand(
    "suite", "[--movetime MS | --nodes N] [--jobs N] [--hash MB] FILE: solve the bm/am problems of an EPD file",
    suiteMain);

}  // namespace
}  // namespace ostrel::tool
