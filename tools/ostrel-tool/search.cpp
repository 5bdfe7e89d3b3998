// ostrel-tool search: one search of a position, printed as a UCI engine
// would (info lines, then bestmove).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "eval_choice.h"
#include "movegen/generate.h"
#include "movegen/notation.h"
#include "search/controller.h"
#include "tool.h"
#include "uci/uci_report.h"

namespace ostrel::tool {
namespace {

// Returns the exit code 2, so that callers can print the text and leave with one statement.
int usage() {
  std::fprintf(stderr,
               "usage: ostrel-tool search [--depth N | --movetime MS] [--threads N] [--hash MB] [--multipv N] "
               "[--searchmoves M1,M2..] [--eval hand|net] [--evalfile FILE] FEN\n");
  return 2;
}

// Reads the number after the flag at args[i] and moves i onto it, so the caller's loop goes on
// behind the value. The whole word must be a number within [lo, hi]: "12x" fails because strtol
// stops at the x. A failed range check still leaves the number in out, so callers must look at the
// result first.
bool readInt(const std::vector<std::string>& args, size_t& i, long& out, long lo, long hi) {
  if (i + 1 >= args.size()) return false;
  char* end = nullptr;
  out = std::strtol(args[++i].c_str(), &end, 10);
  return end && *end == 0 && out >= lo && out <= hi;
}

int searchMain(const std::vector<std::string>& args) {
  long depth = 0, movetime = 0, threads = 1, hash = 16, multipv = 1;
  std::string fen, searchMoves;
  EvalChoice eval;
  // Words that no flag claims are joined with single spaces, so a FEN may be given unquoted as
  // several arguments. A misspelt flag therefore becomes part of the FEN text.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool ok = true, bad = false;
    if (readEvalFlag(args, i, eval, bad))
      ok = !bad;
    else if (a == "--depth")
      ok = readInt(args, i, depth, 1, MaxSearchIterations);
    else if (a == "--movetime")
      ok = readInt(args, i, movetime, 1, UnlimitedTime);
    else if (a == "--threads")
      ok = readInt(args, i, threads, 1, 64);
    else if (a == "--hash")
      ok = readInt(args, i, hash, 1, 65536);
    else if (a == "--searchmoves" && i + 1 < args.size())
      searchMoves = args[++i];
    else if (a == "--multipv")
      ok = readInt(args, i, multipv, 1, 10);
    else
      fen += (fen.empty() ? "" : " ") + a;
    if (!ok) return usage();
  }
  // Zero means "not given" for both limits, because readInt accepts no value below 1 for them.
  // Giving both is refused.
  if (fen.empty() || (depth && movetime)) return usage();
  initSliderTables();
  initEvalTables();
  Board board;
  if (!board.setFromFen(fen) || !evaluable(board)) {
    std::fprintf(stderr, "ostrel-tool search: not a valid position: %s\n", fen.c_str());
    return 1;
  }
  SearchOptions options;
  options.ncpus = int(threads);
  // Megabytes to bytes: the default 16 becomes 16 * 1048576 = 16777216.
  options.hashTableSize = std::uint64_t(hash) << 20;
  options.multiPV = int(multipv);
  std::shared_ptr<const nnue::Network> network;
  // The evaluation choice is resolved into the options before the controller is constructed from
  // them.
  if (!resolveEvalChoice(eval, "search", options, network)) return 1;
  SearchController controller(options);
  controller.setNetwork(network);
  // Turns the controller's reports into UCI lines on standard output. It keeps its own copy of the
  // root position from started(), because the later reports are formatted against that position.
  struct Printer : SearchReporter {
    Board root;
    void started(const Board& r) override { root = r; }
    void iteration(const IterationReport& report) override {
      for (const std::string& line : uciInfoLines(report, root, false)) print(line);
    }
    void rootMove(const RootMoveReport& report) override { print(uciRootMoveLine(report, root, false)); }
    void progress(const ProgressReport& report) override { print(uciProgressLine(report)); }
    static void print(const std::string& line) {
      std::printf("%s\n", line.c_str());
      // Flushed line by line so that a program reading through a pipe sees each report as it is
      // made.
      std::fflush(stdout);
    }
  } printer;
  controller.setReporter(&printer);
  // A move time takes precedence; without either limit the search goes to depth 8.
  SearchLimits limits =
      movetime ? SearchLimits::fixedTime(movetime) : SearchLimits::depthLimit(depth ? int(depth) : 8);
  setUciConventions(limits);
  // Splits the list at commas. For "e2e4,d2d4" the first pass takes characters 0 to 3 and
  // continues at 5, the second takes the rest up to 9 and sets start to 10, which ends the loop.
  for (size_t start = 0; start < searchMoves.size();) {
    size_t end = searchMoves.find(',', start);
    if (end == std::string::npos) end = searchMoves.size();
    const Move m = parseMove(board, board.sideToMove, UciFormat, searchMoves.substr(start, end - start));
    // One move that cannot be parsed rejects the whole command, rather than searching a shorter
    // list than was asked for.
    if (m == NullMove) return usage();
    limits.searchMoves.push_back(m);
    start = end + 1;
  }
  Statistics stats;
  const Move best = controller.findBestMove(board, limits, stats);
  // Without a move to play, checkmate is reported as "mate 0" and every other state as "cp 0".
  // This still counts as a successful run.
  if (best == NullMove) {
    std::printf("info depth 0 score %s\nbestmove (none)\n", stats.state == Checkmate ? "mate 0" : "cp 0");
    return 0;
  }
  // The closing figures: a stopped iteration posts nothing itself.
  for (const std::string& info :
       uciInfoLines(iterationReport(stats, stats.elapsedMs, controller.hashFull(), 1), board, false))
    std::printf("%s\n", info.c_str());
  std::string line = "bestmove " + moveText(board, best, UciFormat);
  const Move ponder = stats.ponderMove();
  // The ponder move is a reply to the best move, so it is used only when the stored line really
  // begins with that move.
  if (ponder != NullMove && movesEqual(stats.bestLine[0], best)) {
    // The reply is tested and written in the position after the best move, since its legality and
    // its text depend on that board.
    Board after = board;
    after.doMove(best);
    if (after.validMove(ponder) && isLegalMove(after, ponder))
      line += " ponder " + moveText(after, ponder, UciFormat);
  }
  std::printf("%s\n", line.c_str());
  return 0;
}

ToolCommand searchCommand(
    "search",
    "[--depth N | --movetime MS] [--threads N] [--hash MB] [--multipv N] [--searchmoves M1,M2..] [--eval hand|net] "
    "[--evalfile FILE] FEN",
    searchMain);

}  // namespace
}  // namespace ostrel::tool
