// ostrel-tool eval: the static evaluation of positions, relative to the side
// to move, in internal units (128 per pawn): the hand-written one with its
// terms, and the network's raw output.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "eval_choice.h"
#include "nnue/accumulator.h"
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

struct Evaluators {
  Evaluator handWritten;
  const nnue::Network* network = nullptr;  // null: none available
  bool networkFirst = false;               // the one number is the network's
  nnue::AccumulatorStack accumulators;

  std::int32_t networkScore(const Board& board) {
    accumulators.reset(*network);
    return accumulators.evaluate(board);
  }
};

// Prints one evaluation; false for text that is not an evaluable position.
bool evalOne(Evaluators& e, const std::string& fen, bool terms) {
  Board board;
  if (!board.setFromFen(fen) || !evaluable(board)) {
    std::printf("invalid\n");
    std::fprintf(stderr, "ostrel-tool eval: not a valid position: %s\n", fen.c_str());
    return false;
  }
  EvalTerms t;
  const Score hand = e.handWritten.evaluate(board, t);
  std::printf("%d\n", e.networkFirst ? e.networkScore(board) : hand);
  if (!terms) return true;
  if (e.networkFirst) std::printf("  hand-written %d\n", hand);
  printTerms(t);
  if (e.network && !e.networkFirst) std::printf("  network %d (raw, side to move)\n", e.networkScore(board));
  return true;
}

int evalMain(const std::vector<std::string>& args) {
  bool terms = false, bad = false;
  std::string file, fen;
  EvalChoice choice;
  for (size_t i = 0; i < args.size() && !bad; ++i) {
    if (readEvalFlag(args, i, choice, bad)) {
      continue;
    } else if (args[i] == "--terms") {
      terms = true;
    } else if (args[i] == "--file" && i + 1 < args.size()) {
      file = args[++i];
    } else {
      fen += (fen.empty() ? "" : " ") + args[i];
    }
  }
  if (bad || file.empty() == fen.empty()) {
    std::fprintf(stderr, "usage: ostrel-tool eval [--terms] %s FEN | --file F\n", EvalChoice::Usage);
    return 2;
  }
  initSliderTables();
  initEvalTables();
  // The plain number stays the hand-written score unless the network is
  // asked for by name; --terms shows the other one as well.
  Evaluators evaluator;
  std::shared_ptr<const nnue::Network> network;
  SearchOptions options;
  options.useNnue = 1;  // the built-in network, where there is one, for --terms
  if (!resolveEvalChoice(choice, "eval", options, network)) return 1;
  evaluator.network = network.get();
  evaluator.networkFirst = network && choice.useNnue > 0;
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

ToolCommand evalCommand(
    "eval",
    "[--terms] [--eval hand|net] [--evalfile FILE] FEN | --file F: static evaluation for the side "
    "to move (hand-written unless the network is named; --terms shows both)",
    evalMain);

}  // namespace
}  // namespace ostrel::tool
