// ostrel-tool hash FEN: the position's hash code, as used by the book,
// the learning file and the transposition table.
#include <cinttypes>
#include <cstdio>

#include "core/board.h"
#include "tool.h"

namespace ostrel::tool {
namespace {

int hashMain(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: ostrel-tool hash FEN\n");
    return 2;
  }
  std::string fen;
  for (const std::string& a : args) fen += (fen.empty() ? "" : " ") + a;
  Board board;
  if (!board.setFromFen(fen)) {
    std::fprintf(stderr, "ostrel-tool hash: invalid FEN\n");
    return 1;
  }
  std::printf("0x%016" PRIX64 "\n", board.hashCode);
  return 0;
}

ToolCommand hashCommand("hash", "FEN: print the position's hash code", hashMain);

}  // namespace
}  // namespace ostrel::tool
