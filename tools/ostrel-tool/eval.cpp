// ostrel-tool eval: the static evaluation of positions, relative to the side
// to move, in internal units (128 per pawn).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "tool.h"

namespace ostrel::tool {
namespace {

// The first four whitespace-separated fields of a line.
std::string firstFourFields(const std::string& line) {
  std::istringstream in(line);
  std::string field, out;
  for (int i = 0; i < 4 && in >> field; ++i) out += (i ? " " : "") + field;
  return out;
}

void printTerms(const EvalTerms& t) {
  if (t.shortcut) {
    std::printf("  kpk bitbase decides\n");
    return;
  }
  std::printf("  material %d (side to move)\n", t.material);
  std::printf("  white mid %d end %d any %d\n", t.white.mid, t.white.end, t.white.any);
  std::printf("  black mid %d end %d any %d\n", t.black.mid, t.black.end, t.black.any);
  std::printf("  phase weight white %d black %d\n", t.whiteWeight, t.blackWeight);
  std::printf("  positional %d (white)\n", t.positional);
}

// Prints one evaluation; false for text that is not an evaluable position.
bool evalOne(Evaluator& evaluator, const std::string& fen, bool terms) {
  Board board;
  if (!board.setFromFen(fen) || !evaluable(board)) {
    std::printf("invalid\n");
    std::fprintf(stderr, "ostrel-tool eval: not a valid position: %s\n", fen.c_str());
    return false;
  }
  EvalTerms t;
  std::printf("%d\n", evaluator.evaluate(board, t));
  if (terms) printTerms(t);
  return true;
}

int evalMain(const std::vector<std::string>& args) {
  bool terms = false;
  std::string file, fen;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--terms") {
      terms = true;
    } else if (args[i] == "--file" && i + 1 < args.size()) {
      file = args[++i];
    } else {
      fen += (fen.empty() ? "" : " ") + args[i];
    }
  }
  if (file.empty() == fen.empty()) {
    std::fprintf(stderr, "usage: ostrel-tool eval [--terms] FEN | --file F\n");
    return 2;
  }
  initSliderTables();
  initEvalTables();
  Evaluator evaluator;
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in) {
      std::fprintf(stderr, "ostrel-tool eval: cannot open %s\n", file.c_str());
      return 1;
    }
    bool ok = true;
    for (std::string line; std::getline(in, line);) {
      const std::string fields = firstFourFields(line);
      if (fields.empty()) continue;
      ok = evalOne(evaluator, fields, terms) && ok;
    }
    return ok ? 0 : 1;
  }
  return evalOne(evaluator, firstFourFields(fen), terms) ? 0 : 1;
}

ToolCommand evalCommand("eval", "[--terms] FEN | --file F: static evaluation for the side to move", evalMain);

}  // namespace
}  // namespace ostrel::tool
