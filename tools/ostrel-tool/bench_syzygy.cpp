// bench-syzygy [--path DIRS] [--seconds S]: tablebase probe rate on one
// thread over random 3-4-man positions whose tables are already mapped:
// in-tree WDL probes (with their capture search) and root probes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/board.h"
#include "syzygy_positions.h"
#include "tablebases/syzygy.h"
#include "tool.h"

namespace ostrel::tool {
namespace {

using Clock = std::chrono::steady_clock;

template <typename Probe>
double rate(const std::vector<Board>& boards, double duration, Probe probe, long& answered) {
  const auto start = Clock::now();
  long n = 0;
  answered = 0;
  double elapsed = 0;
  while (elapsed < duration) {
    for (const Board& b : boards) answered += probe(b);
    n += long(boards.size());
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  answered = answered * long(boards.size()) / n;
  return double(n) / elapsed;
}

int benchMain(const std::vector<std::string>& args) {
  std::string path = "syzygy";
  double duration = 2;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--path") path = args[i + 1];
    if (args[i] == "--seconds") duration = std::atof(args[i + 1].c_str());
  }
  if (initTablebases(path, "").largest == 0) {
    std::fprintf(stderr, "bench-syzygy: no tables in %s (use --path)\n", path.c_str());
    return 1;
  }
  std::mt19937_64 rng(12345);
  TbPositionMix mix;
  mix.enPassant = false;
  mix.fiftyCounts = false;
  std::vector<Board> boards(4000);  // a board holds its 8 KiB history
  for (Board& b : boards) b.setFromFen(randomTbPosition(rng, mix));
  TablebaseRoot root;
  for (const Board& b : boards) probeRoot(b, root);  // maps every table the probes need

  long answered;
  const double wdl = rate(
      boards, duration, [](const Board& b) { return probeWdlScore(b, true) != INVALID_SCORE; }, answered);
  std::printf("WDL probes:  %10.0f per second (%ld of %zu positions answered)\n", wdl, answered, boards.size());
  std::vector<Board> few(boards.begin(), boards.begin() + 1000);
  const double rootRate = rate(
      few, duration, [&](const Board& b) { return probeRoot(b, root); }, answered);
  std::printf("root probes: %10.0f per second (%ld of %zu positions answered)\n", rootRate, answered, few.size());
  return 0;
}

ToolCommand benchCommand("bench-syzygy", "[--path DIRS] [--seconds S]: tablebase probes per second, one thread",
                         benchMain);

}  // namespace
}  // namespace ostrel::tool
