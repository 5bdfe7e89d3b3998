/*
 * Runs a fixed list of chess positions through one search controller and prints a node count and
 * score for each, then the total and the speed. runBench builds the controller from the settings,
 * names the evaluation in use, then sets up a board from each FEN and passes it to benchPosition.
 * The controller is shared by the whole run, so the clearing done there is what keeps one
 * position's hash entries out of the next search.
 */
#include "diagnostics/bench.h"

#include <chrono>
#include <cstdio>
#include <ostream>

#include "core/board.h"
#include "nnue/network.h"

namespace ostrel {

namespace {

// Openings, middlegames, endgames, positions in check and with promotions.
constexpr BenchPosition Positions[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"},
    {"e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3"},
    {"sicilian", "rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -"},
    {"ruy-lopez", "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq -"},
    {"queens-gambit", "rnbqkbnr/ppp1pppp/8/3p4/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3"},
    {"kings-indian", "rnbq1rk1/ppp1ppbp/3p1np1/8/2PPP3/2N2N2/PP2BPPP/R1BQK2R b KQ -"},
    {"french", "rnbqkbnr/ppp2ppp/4p3/3pP3/3P4/8/PPP2PPP/RNBQKBNR b KQkq -"},
    {"caro-kann", "rn1qkbnr/pp2pppp/2p5/5b2/3PN3/8/PPP2PPP/R1BQKBNR w KQkq -"},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"},
    {"middlegame-1", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -"},
    {"middlegame-2", "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ -"},
    {"middlegame-3", "2rq1rk1/pp1bppbp/3p1np1/4n3/3NP3/1BN1BP2/PPPQ2PP/2KR3R w - -"},
    {"middlegame-4", "r2q1rk1/1b2bppp/p2ppn2/1p6/3BPP2/2NB4/PPPQ2PP/2KR3R w - -"},
    {"middlegame-5", "r1b2rk1/2q1bppp/p2ppn2/1p6/3NPP2/2N1B3/PPP1B1PP/R3QRK1 w - -"},
    {"open-center", "r2qr1k1/pb3ppp/1pn2n2/2b5/2P5/P1N1PN2/1B2BPPP/R2Q1RK1 w - -"},
    {"tactics-1", "2r3k1/pp3ppp/1qn1p3/3pP3/3P1P2/1Q3N2/P5PP/3R2K1 b - -"},
    {"tactics-2", "r1b1k2r/ppppnppp/2n2q2/2b5/3NP3/2P1B3/PP3PPP/RN1QKB1R w KQkq -"},
    {"tactics-3", "6k1/5p1p/p3p1p1/1p1q4/3P4/P4QP1/1P3P1P/6K1 w - -"},
    {"attack", "r1bq1r1k/pp2nppp/4n3/2ppP3/5P2/2PB1N2/PP4PP/R1BQ1RK1 w - -"},
    {"fools-mate", "rnb1kbnr/pppp1ppp/8/4p3/5PPq/8/PPPPP2P/RNBQKBNR w KQkq -"},
    {"white-in-check", "rnbqk1nr/pppp1ppp/8/4p3/1b2P3/3P4/PPP2PPP/RNBQKBNR w KQkq -"},
    {"black-in-check", "rnbqkbnr/ppp2ppp/8/1B1pp3/4P3/8/PPPP1PPP/RNBQK1NR b KQkq -"},
    {"fork", "r1bqkb1r/pppp1Npp/2n2n2/4p3/2B1P3/8/PPPP1PPP/RNBQK2R b KQkq -"},
    {"double-check", "4r1k1/8/8/8/8/3n4/8/4K3 w - -"},
    {"en-passant", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6"},
    {"castling-rights", "r3k2r/pppq1ppp/2npbn2/2b1p3/2B1P3/2NPBN2/PPPQ1PPP/R3K2R w KQkq -"},
    {"promotions", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -"},
    {"promote-both", "1r5k/P5pp/8/8/8/8/p5PP/1R5K w - -"},
    {"underpromotion", "8/1P6/8/8/8/4k3/6p1/4K2R b K -"},
    {"pawn-race", "8/5p2/8/8/2k5/8/P7/6K1 w - -"},
    {"kpk", "8/8/8/4k3/8/8/4P3/4K3 w - -"},
    {"rook-endgame", "8/5pk1/6p1/R7/5P2/r5P1/5K2/8 b - -"},
    {"lucena", "1K1k4/1P6/8/8/8/8/r7/2R5 w - -"},
    {"philidor", "4k3/8/8/3PK3/8/8/r7/6R1 b - -"},
    {"bishops", "8/4kp2/2b3p1/1p1pP3/1P1P2P1/2B2K2/8/8 w - -"},
    {"knight-vs-pawns", "8/8/3k4/p1p5/P1P5/3N4/5K2/8 w - -"},
    {"queen-endgame", "6k1/5pp1/7p/8/3Q4/6P1/q4P1P/6K1 w - -"},
    {"queen-vs-rook", "8/8/8/4k3/8/2r5/8/KQ6 w - -"},
    {"many-queens", "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - -"},
    {"stalemate-trap", "7k/5Q2/6K1/8/8/8/8/8 b - -"},
    {"mate-in-one", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -"},
    {"fortress", "8/8/8/8/5k2/8/5KBP/8 b - -"},
};

}  // namespace

// The span points into a constant array with static storage, so callers may keep it for the life
// of the program; its length follows the table.
std::span<const BenchPosition> benchPositions() { return Positions; }

// Must clear before it searches: entries left by an earlier call could cut work short and change
// the node count. The counters live in a Statistics made afresh here, so the result holds this
// search alone.
BenchResult benchPosition(SearchController& controller, const Board& board, int depth) {
  controller.clearHashTables();
  Statistics stats;
  controller.findBestMove(board, SearchLimits::depthLimit(depth), stats);
  return {stats.nodes.load(), stats.displayValue};
}

int runBench(const BenchSettings& settings, std::ostream& out) {
  SearchOptions options;
  // Megabytes to bytes: the default 16 becomes 16 * 1048576 = 16777216. Widening before the shift
  // matters, because 2048 << 20 no longer fits a 32-bit int.
  options.hashTableSize = std::uint64_t(settings.hashMb) << 20;
  options.ncpus = settings.threads;
  options.useNnue = settings.useNnue;
  SearchController controller(options);
  controller.setNetwork(settings.network);
  // Worked out here for the line printed below; the controller received the setting itself, which
  // may be null. A null result covers both useNnue being off and there being no built-in network.
  const std::shared_ptr<const nnue::Network> network =
      settings.useNnue ? (settings.network ? settings.network : nnue::builtinNetwork()) : nullptr;
  if (network)
    out << "Evaluation: network \"" << network->description() << "\" (" << network->hidden() << " hidden, "
        << network->buckets() << " buckets)\n";
  else
    out << "Evaluation: hand-written\n";
  std::uint64_t total = 0;
  // Started after the controller is built, so its set-up is not timed; the clearing before each
  // search is.
  const auto start = std::chrono::steady_clock::now();
  int index = 0;
  for (const BenchPosition& p : benchPositions()) {
    Board board;
    // An unreadable FEN ends the run before the closing totals, so a partial sum is not printed as
    // a signature.
    if (!board.setFromFen(p.fen)) {
      out << "bad position " << p.name << ": " << p.fen << std::endl;
      return 1;
    }
    const BenchResult r = benchPosition(controller, board, settings.depth);
    total += r.nodes;
    char line[120];
    std::snprintf(line, sizeof line, "Position %2d %-16s nodes %9llu  score %6d", ++index, p.name,
                  static_cast<unsigned long long>(r.nodes), r.score);
    out << line << '\n';
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The closing two lines are read by scripts: keep their form.
  out << "Nodes searched: " << total << '\n';
  // If the clock shows no time passed, the rate is printed as 0 instead of dividing by zero.
  out << "Nodes/second: " << static_cast<std::uint64_t>(seconds > 0 ? total / seconds : 0.0) << std::endl;
  return 0;
}

}  // namespace ostrel
