// ostrel-tool bench: the node-count signature. Every position of the fixed
// list runs with cleared tables; the total must not change unless the
// engine's behaviour does.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "movegen/generate.h"
#include "support/bench_positions.h"
#include "tool.h"

namespace ostrel::tool {

namespace {

constexpr int Depth = 3;

// Until there is a search: the perft nodes to Depth, and a 16-bit checksum
// of the evaluations of the nodes above the leaves, so that a change to the
// generator or to the evaluation both move the total.
struct Walk {
  Evaluator& eval;
  std::uint64_t nodes = 0;
  std::uint32_t checksum = 0;

  void run(Board& board, int depth) {
    ++nodes;
    if (evaluable(board)) checksum = (checksum * 31 + std::uint32_t(eval.evaluate(board))) & 0xFFFF;
    Move moves[MaxMoves];
    const int n = generateLegal(board, moves);
    if (depth == 1) {
      nodes += std::uint64_t(n);
      return;
    }
    const BoardState saved = board.state();
    for (int i = 0; i < n; ++i) {
      board.doMove(moves[i]);
      run(board, depth - 1);
      board.undoMove(moves[i], saved);
    }
  }
};

struct BenchResult {
  std::uint64_t nodes;
  std::uint32_t checksum;
};

// The work of one position, with cleared tables.
BenchResult benchPosition(Board& board, Evaluator& eval) {
  eval.clearCaches();
  Walk walk{eval};
  walk.run(board, Depth);
  return {walk.nodes, walk.checksum};
}

int benchMain(const std::vector<std::string>&) {
  initSliderTables();
  initEvalTables();
  Evaluator eval;
  std::uint64_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  int index = 0;
  for (const BenchPosition& p : benchPositions()) {
    Board board;
    if (!board.setFromFen(p.fen)) {
      std::printf("bad position %s: %s\n", p.name, p.fen);
      return 1;
    }
    const BenchResult r = benchPosition(board, eval);
    total += r.nodes + r.checksum;
    std::printf("Position %2d %-16s nodes %9llu  eval checksum %5u\n", ++index, p.name,
                static_cast<unsigned long long>(r.nodes), r.checksum);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The closing two lines are read by scripts: keep their form.
  std::printf("Nodes searched: %llu\n", static_cast<unsigned long long>(total));
  std::printf("Nodes/second: %.0f\n", seconds > 0 ? total / seconds : 0.0);
  return 0;
}

ToolCommand command("bench", "node-count signature over a fixed set of positions", benchMain);

}  // namespace

}  // namespace ostrel::tool
