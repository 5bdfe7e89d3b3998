// ostrel-tool perftsuite FILE [--max-depth D]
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

int perftSuiteMain(const std::vector<std::string>& args) {
  std::string file;
  int maxDepth = 1000;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--max-depth" && i + 1 < args.size())
      maxDepth = std::atoi(args[++i].c_str());
    else if (file.empty())
      file = args[i];
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: ostrel-tool perftsuite FILE [--max-depth D]\n");
    return 2;
  }
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "perftsuite: cannot open %s\n", file.c_str());
    return 2;
  }
  initSliderTables();
  int passed = 0, failed = 0, skipped = 0;
  for (const PerftCase& c : readPerftSuite(in)) {
    Board board;
    const bool valid = board.setFromFen(c.fen);
    if (valid && !castlingMatchesPlacement(c.fen, board)) {
      std::printf("%s: skipped, castling rights need Chess960 placement (%s)\n", c.id.c_str(), c.fen.c_str());
      skipped += int(c.counts.size());
      continue;
    }
    for (const auto& [depth, expected] : c.counts) {
      if (depth > maxDepth) continue;
      if (!valid) {
        std::printf("%s: invalid position \"%s\"\n", c.id.c_str(), c.fen.c_str());
        ++failed;
        continue;
      }
      const std::uint64_t got = perft(board, depth);
      if (got == expected) {
        ++passed;
      } else {
        ++failed;
        std::printf("%s: perft %d = %llu, expected %llu (%s)\n", c.id.c_str(), depth,
                    static_cast<unsigned long long>(got), static_cast<unsigned long long>(expected), c.fen.c_str());
      }
    }
  }
  if (skipped)
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
  else
    std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}

ToolCommand command("perftsuite", "FILE [--max-depth D]: check the perft counts of a .perft file", perftSuiteMain);

}  // namespace

}  // namespace ostrel::tool
