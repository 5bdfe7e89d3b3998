// ostrel-tool bench-perft: perft speed, single thread.
#include <chrono>
#include <cstdio>

#include "core/attacks.h"
#include "core/board.h"
#include "movegen/perft.h"
#include "tool.h"

namespace ostrel::tool {

namespace {

// Runs perft on a few fixed positions, timing each one and comparing its node count with the
// expected count stored beside it, so a fast but wrong move generator is not mistaken for a good
// result. A mismatch is marked in its row and makes the command return 1, but the remaining
// positions still run.
struct BenchPosition {
  const char* name;
  const char* fen;
  int depth;
  std::uint64_t nodes;  // published count, checked on every run
};

const BenchPosition Positions[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 6, 119060324},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 5, 193690690},
    {"promotions", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 5, 89941194},
    {"middlegame", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 5, 164075551},
};

int benchPerftMain(const std::vector<std::string>&) {
  initSliderTables();
  std::uint64_t totalNodes = 0;
  double totalSeconds = 0;
  bool allRight = true;
  std::printf("%-12s %5s %12s %9s %12s\n", "position", "depth", "nodes", "seconds", "nodes/s");
  for (const BenchPosition& p : Positions) {
    Board board;
    board.setFromFen(p.fen);
    // The clock starts after the board is set up, so only perft itself is timed.
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t nodes = perft(board, p.depth);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    totalNodes += nodes;
    totalSeconds += seconds;
    std::printf("%-12s %5d %12llu %9.3f %12.0f%s\n", p.name, p.depth, static_cast<unsigned long long>(nodes), seconds,
                nodes / seconds, nodes == p.nodes ? "" : "  WRONG COUNT");
    // One wrong count keeps this false for the rest of the run.
    allRight = allRight && nodes == p.nodes;
  }
  // The total rate is all nodes over all seconds, not the mean of the rows: 100 nodes in 1 s and
  // 100 in 4 s give 40 per second, not 62.5.
  std::printf("%-12s %5s %12llu %9.3f %12.0f\n", "total", "", static_cast<unsigned long long>(totalNodes),
              totalSeconds, totalNodes / totalSeconds);
  return allRight ? 0 : 1;
}

ToolCommand command("bench-perft", "perft speed on the start position and middlegames", benchPerftMain);

}  // namespace

}  // namespace ostrel::tool
