// ostrel-tool bench: the node-count signature. Every position of the fixed
// list is searched to a fixed depth from cleared tables on one thread, so
// the total changes only when the engine's behaviour does.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "eval_choice.h"
#include "search/controller.h"
#include "support/bench_positions.h"
#include "tool.h"

namespace ostrel::tool {

namespace {

// Deep enough for every part of the search to take part, shallow enough for
// a run of a few seconds.
constexpr int Depth = 12;

struct BenchResult {
  std::uint64_t nodes;
  Score score;
};

// The work of one position: a search from cleared tables and ordering.
BenchResult benchPosition(SearchController& controller, const Board& board, int depth) {
  controller.clearHashTables();
  Statistics stats;
  controller.findBestMove(board, SearchLimits::depthLimit(depth), stats);
  return {stats.nodes.load(), stats.displayValue};
}

int benchMain(const std::vector<std::string>& args) {
  int threads = 1, depth = Depth;
  EvalChoice eval;
  bool bad = false;
  for (size_t i = 0; i < args.size() && !bad; ++i) {
    if (readEvalFlag(args, i, eval, bad)) continue;
    if (i + 1 < args.size() && args[i] == "--threads")
      threads = std::atoi(args[++i].c_str());
    else if (i + 1 < args.size() && args[i] == "--depth")
      depth = std::atoi(args[++i].c_str());
    else
      bad = true;
  }
  if (bad || threads < 1 || threads > MaxThreads || depth < 1 || depth > MaxSearchIterations) {
    std::fprintf(stderr, "usage: ostrel-tool bench [--threads N] [--depth N] %s\n", EvalChoice::Usage);
    return 2;
  }
  initSliderTables();
  initEvalTables();
  SearchOptions options;
  options.hashTableSize = 16u << 20;
  options.ncpus = threads;
  std::shared_ptr<const nnue::Network> network;
  if (!resolveEvalChoice(eval, "bench", options, network)) return 1;
  SearchController controller(options);
  controller.setNetwork(network);
  if (network)
    std::printf("Evaluation: network \"%s\" (%d hidden, %d buckets)\n", network->description().c_str(),
                network->hidden(), network->buckets());
  else
    std::printf("Evaluation: hand-written\n");
  std::uint64_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  int index = 0;
  for (const BenchPosition& p : benchPositions()) {
    Board board;
    if (!board.setFromFen(p.fen)) {
      std::printf("bad position %s: %s\n", p.name, p.fen);
      return 1;
    }
    const BenchResult r = benchPosition(controller, board, depth);
    total += r.nodes;
    std::printf("Position %2d %-16s nodes %9llu  score %6d\n", ++index, p.name,
                static_cast<unsigned long long>(r.nodes), r.score);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The closing two lines are read by scripts: keep their form.
  std::printf("Nodes searched: %llu\n", static_cast<unsigned long long>(total));
  std::printf("Nodes/second: %.0f\n", seconds > 0 ? total / seconds : 0.0);
  return 0;
}

ToolCommand command("bench",
                    "[--threads N] [--depth N] [--eval hand|net] [--evalfile FILE]: node-count signature, "
                    "fixed-depth searches of fixed positions",
                    benchMain);

}  // namespace

}  // namespace ostrel::tool
