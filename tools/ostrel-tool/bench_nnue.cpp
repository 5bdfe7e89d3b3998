// bench-nnue: what the network costs. Nanoseconds per accumulator refresh,
// per incremental update and per output layer, and the search's speed on
// the bench positions with the network against the hand-written evaluation.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "diagnostics/bench.h"
#include "eval/evaluator.h"
#include "eval_choice.h"
#include "movegen/generate.h"
#include "movegen/movegen.h"
#include "nnue/accumulator.h"
#include "nnue/kernels.h"
#include "search/controller.h"
#include "support/nnue_nets.h"
#include "support/sample_positions.h"
#include "tool.h"

namespace ostrel::tool {
namespace {

using Clock = std::chrono::steady_clock;

// Measures the network in two ways: single accumulator and output-layer operations timed over many
// boards, then whole fixed-depth searches with and without it. The micro-benchmarks share one
// accumulator stack and run in a fixed order, since the update and output loops work on the entry
// that the refresh loop leaves behind. The searches use their own controllers and do not touch
// that stack.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct SearchFigures {
  std::uint64_t nodes = 0;
  double seconds = 0;
};

// A null network selects the hand-written evaluation, so both sides of the comparison run through
// the same code. The hash tables are cleared before each position so that entries from the
// previous one cannot shorten its search, and the clock starts after the clearing, which is
// therefore not counted. Positions whose FEN is refused add neither nodes nor time.
SearchFigures searchBench(const std::shared_ptr<const nnue::Network>& network, int depth) {
  SearchOptions options;
  options.hashTableSize = 16u << 20;
  options.useNnue = network != nullptr;
  SearchController controller(options);
  controller.setNetwork(network);
  SearchFigures f;
  for (const BenchPosition& p : benchPositions()) {
    Board board;
    if (!board.setFromFen(p.fen)) continue;
    controller.clearHashTables();
    Statistics stats;
    const auto start = Clock::now();
    controller.findBestMove(board, SearchLimits::depthLimit(depth), stats);
    f.seconds += secondsSince(start);
    f.nodes += stats.nodes.load();
  }
  return f;
}

int benchNnueMain(const std::vector<std::string>& args) {
  int depth = 12, passes = 200;
  EvalChoice choice;
  bool bad = false;
  for (std::size_t i = 0; i < args.size() && !bad; ++i) {
    if (readEvalFlag(args, i, choice, bad)) continue;
    if (args[i] == "--depth" && i + 1 < args.size())
      depth = std::atoi(args[++i].c_str());
    else if (args[i] == "--passes" && i + 1 < args.size())
      passes = std::atoi(args[++i].c_str());
    else
      bad = true;
  }
  // An explicit choice of the hand-written evaluation (useNnue 0) is refused, because the timings
  // below need a network.
  if (bad || choice.useNnue == 0 || depth < 1 || depth > MaxSearchIterations || passes < 1) {
    std::fprintf(stderr, "usage: ostrel-tool bench-nnue [--depth N] [--passes N] [--evalfile FILE]\n");
    return 2;
  }
  initSliderTables();
  initEvalTables();
  SearchOptions options;
  options.useNnue = 1;
  std::shared_ptr<const nnue::Network> network;
  if (!resolveEvalChoice(choice, "bench-nnue", options, network)) return 1;
  if (!network) {
    // The cost does not depend on the weights: a random network of a usual width stands in.
    std::string error;
    network = nnue::Network::fromBytes(randomNetwork(256, 8, nnue::Activation::SCReLU, 1).bytes(), error);
  }
  std::printf("network \"%s\": %d hidden, %d buckets, %s; output layer: %s\n", network->description().c_str(),
              network->hidden(), network->buckets(),
              network->activation() == nnue::Activation::SCReLU ? "SCReLU" : "CReLU", nnue::kernels::simdName());

  std::vector<Board> boards;
  std::vector<nnue::FeatureChanges> changes;
  for (const std::string& fen : randomGamePositions(0xACC, 40, 160)) {
    Board b;
    if (!b.setFromFen(fen)) continue;
    Move moves[MoveGenerator::MaxMoves];
    const int n = generateLegal(b, moves);
    if (n == 0) continue;
    boards.push_back(b);
    // The board was pushed just before, so size() is already one higher: the first board with 20
    // legal moves takes move 1 % 20 = 1, and later boards take other indices. Skipping boards
    // without moves avoids a modulo by zero and keeps changes[i] paired with boards[i].
    changes.push_back(nnue::featureChanges(b, moves[boards.size() % n]));
  }

  nnue::AccumulatorStack stack;
  stack.reset(*network);
  long long checksum = 0;
  auto start = Clock::now();
  for (int p = 0; p < passes; ++p)
    for (const Board& b : boards) {
      // Reading one value into the printed checksum keeps the work from being optimised away. The
      // modulo holds the index in range for any pass count: with 256 hidden values, pass 300 reads
      // index 44.
      stack.refresh(b);
      checksum += stack.values(b, White)[p % network->hidden()];
    }
  // Seconds become nanoseconds per board: 0.5 s for 200 passes over 1000 boards is 2500 ns.
  const double refreshNs = secondsSince(start) * 1e9 / (double(passes) * boards.size());

  // One move's update from a computed parent: both perspectives.
  start = Clock::now();
  for (int p = 0; p < passes; ++p)
    for (std::size_t i = 0; i < boards.size(); ++i) {
      // The pop at the end of each round takes this entry off again, so every update starts from
      // the same parent and the stack does not grow with the passes.
      stack.push(changes[i]);
      checksum += stack.values(boards[i], Black)[p % network->hidden()];
      stack.pop();
    }
  const double updateNs = secondsSince(start) * 1e9 / (double(passes) * boards.size());

  start = Clock::now();
  // Nothing is pushed or refreshed here, so the figure leaves that accumulator work out.
  for (int p = 0; p < passes; ++p)
    for (const Board& b : boards) checksum += stack.evaluate(b);
  const double outputNs = secondsSince(start) * 1e9 / (double(passes) * boards.size());

  std::printf("positions: %zu, passes: %d (checksum %lld)\n", boards.size(), passes, checksum);
  std::printf("full refresh:       %8.1f ns\n", refreshNs);
  std::printf("incremental update: %8.1f ns\n", updateNs);
  std::printf("output layer:       %8.1f ns\n", outputNs);

  // The two evaluations lead the search through different trees, so node counts differ at equal
  // depth and the speeds are compared per node: 1.5 million against 3 million nodes per second
  // prints 0.50.
  const SearchFigures hand = searchBench(nullptr, depth), net = searchBench(network, depth);
  const double handNps = hand.nodes / hand.seconds, netNps = net.nodes / net.seconds;
  std::printf("bench depth %d, hand-written: %llu nodes, %.0f nodes/second\n", depth,
              static_cast<unsigned long long>(hand.nodes), handNps);
  std::printf("bench depth %d, network:      %llu nodes, %.0f nodes/second\n", depth,
              static_cast<unsigned long long>(net.nodes), netNps);
  std::printf("network / hand-written speed: %.2f\n", netNps / handNps);
  return 0;
}

ToolCommand command("bench-nnue",
                    "[--depth N] [--passes N] [--evalfile FILE]: network cost (refresh, update, output layer) and "
                    "search speed against the hand-written evaluation",
                    benchNnueMain);

}  // namespace
}  // namespace ostrel::tool
