// ostrel-tool perft DEPTH [FEN] [--divide] [--chess960]
#include "movegen/perft.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/attacks.h"
#include "core/board.h"
#include "movegen/notation.h"
#include "tool.h"

namespace ostrel::tool {

namespace {

int perftMain(const std::vector<std::string>& args) {
  bool divide = false, chess960 = false;
  std::string depthText, fen;
  // The flags may stand anywhere. The first other argument is the depth, and the rest are joined
  // as the FEN.
  for (const std::string& a : args) {
    if (a == "--divide")
      divide = true;
    else if (a == "--chess960")
      chess960 = true;
    else if (depthText.empty())
      depthText = a;
    else
      fen += (fen.empty() ? "" : " ") + a;
  }
  char* end = nullptr;
  const long depth = depthText.empty() ? 0 : std::strtol(depthText.c_str(), &end, 10);
  // The empty test has to come first: without a depth text strtol is not called and end is still
  // null, so *end must not be read.
  if (depthText.empty() || *end != '\0' || depth < 0 || depth > 20) {
    std::fprintf(stderr, "usage: ostrel-tool perft DEPTH [FEN] [--divide] [--chess960]\n");
    return 2;
  }
  initSliderTables();
  Board board;
  if (!fen.empty() && !board.setFromFen(fen)) {
    std::fprintf(stderr, "perft: invalid FEN: %s\n", fen.c_str());
    return 2;
  }
  std::uint64_t total = 0;
  // Depth 0 has no first move to divide by, so it takes the plain count even with --divide.
  if (divide && depth > 0) {
    for (const PerftDivision& d : perftDivide(board, int(depth))) {
      // chess960 changes only how castling is written here; the counting does not receive it.
      std::printf("%s: %llu\n", moveText(board, d.move, UciFormat, chess960).c_str(),
                  static_cast<unsigned long long>(d.count));
      // The total is summed from the parts, which saves walking the tree a second time.
      total += d.count;
    }
  } else {
    total = perft(board, int(depth));
  }
  std::printf("perft %ld = %llu\n", depth, static_cast<unsigned long long>(total));
  return 0;
}

ToolCommand command("perft",
                    "DEPTH [FEN] [--divide] [--chess960]: count leaf nodes of the move tree (--chess960: divide "
                    "writes castling as king takes rook)",
                    perftMain);

}  // namespace

}  // namespace ostrel::tool
