// ostrel-tool perftsuite FILE [--max-depth D] [--step N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/attacks.h"
#include "core/board.h"
#include "movegen/perft.h"
#include "tool.h"

namespace ostrel::tool {

namespace {

// Returns 2 for bad usage or an unreadable file, 1 when at least one check failed and 0 otherwise,
// so a script can go by the exit code.
int perftSuiteMain(const std::vector<std::string>& args) {
  std::string file;
  int maxDepth = 1000;
  long step = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--max-depth" && i + 1 < args.size())
      maxDepth = std::atoi(args[++i].c_str());
    else if (args[i] == "--step" && i + 1 < args.size())
      step = std::atol(args[++i].c_str());
    else if (file.empty())
      file = args[i];
  }
  // Text that is not a number reads as step 0 and is refused here. The step is also the loop
  // increment below, so it must be at least 1 for the loop to advance.
  if (file.empty() || step < 1) {
    std::fprintf(stderr, "usage: ostrel-tool perftsuite FILE [--max-depth D] [--step N]\n");
    return 2;
  }
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "perftsuite: cannot open %s\n", file.c_str());
    return 2;
  }
  initSliderTables();
  int passed = 0, failed = 0;
  std::uint64_t nodes = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::vector<PerftCase> cases = readPerftSuite(in);
  // With a step of 10 the cases 0, 10, 20 and so on are run, which samples the whole file.
  for (size_t i = 0; i < cases.size(); i += size_t(step)) {
    const PerftCase& c = cases[i];
    Board board;
    const bool valid = board.setFromFen(c.fen);
    for (const auto& [depth, expected] : c.counts) {
      // Depths above the limit count as neither passed nor failed.
      if (depth > maxDepth) continue;
      // An invalid position fails once for each depth within the limit, so passed plus failed
      // still equals the number of counts looked at.
      if (!valid) {
        std::printf("%s: invalid position \"%s\"\n", c.id.c_str(), c.fen.c_str());
        ++failed;
        continue;
      }
      const std::uint64_t got = perft(board, depth);
      nodes += got;
      if (got == expected) {
        ++passed;
      } else {
        ++failed;
        std::printf("%s: perft %d = %llu, expected %llu (%s)\n", c.id.c_str(), depth,
                    static_cast<unsigned long long>(got), static_cast<unsigned long long>(expected), c.fen.c_str());
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A run too short for the clock to measure prints a rate of 0 instead of dividing by zero.
  std::printf("%d passed, %d failed (%llu nodes in %.1f s, %.0f nodes/s)\n", passed, failed,
              static_cast<unsigned long long>(nodes), seconds, seconds > 0 ? double(nodes) / seconds : 0.0);
  return failed ? 1 : 0;
}

ToolCommand command("perftsuite", "FILE [--max-depth D] [--step N]: check the perft counts of every N-th position",
                    perftSuiteMain);

}  // namespace

}  // namespace ostrel::tool
