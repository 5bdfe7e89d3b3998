/*
 * Holds the decisions around the engine's move: whether to claim or accept a draw, which move goes
 * out, and what the log and a chess server are told. prepareEngineMove comes first, as it settles
 * the move and copies the search's statistics into s.lastSearchStats, from which logEngineMove and
 * serverReport take the score. logEngineMove then needs the board as it was before the move. The
 * draw answers rest on the score the last search left in the game state, together with the side it
 * was for.
 */
#include "session/judgement.h"

#include <cstdio>
#include <cstdlib>

#include "core/lines.h"
#include "movegen/movegen.h"
#include "movegen/notation.h"
#include "session/book_play.h"
#include "session/tablebase_setup.h"

namespace ostrel {

namespace {

// Both moves are masked with this before they are compared, so that marks in the higher bits do
// not make the same move look different.
constexpr Move MoveBits = (Move(1) << 48) - 1;  // without generator marks

int legalMoves(const Board& board, Move* moves) {
  // The caller's board is const, so the generator works on a copy.
  Board copy(board);
  MoveGenerator generator(copy);
  return generator.generateLegal(moves);
}

bool checkmated(Board& board) {
  Move moves[MoveGenerator::MaxMoves];
  // Having no legal move is mate when in check; without check it is stalemate, which must not
  // count here.
  return board.inCheck() && legalMoves(board, moves) == 0;
}

std::string twoDecimals(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", x);
  return text;
}

}  // namespace

bool legalHere(const Board& board, Move move) {
  Move moves[MoveGenerator::MaxMoves];
  int n = legalMoves(board, moves);
  for (int i = 0; i < n; ++i)
    if ((moves[i] & MoveBits) == (move & MoveBits)) return true;
  return false;
}

std::string nodeRateText(std::uint64_t nodes, std::int64_t elapsedMs) {
  // Avoids a division by zero for a search that took no measurable time.
  if (elapsedMs <= 0) return "0.00k";
  // Nodes per millisecond are thousands per second: 2500000 nodes in 2000 ms give 1250, shown as
  // "1.25M".
  double x = static_cast<double>(nodes) / static_cast<double>(elapsedMs);
  return x >= 1000 ? twoDecimals(x / 1000) + "M" : twoDecimals(x) + "k";
}

std::string engineVariation(Session& s, const Board& board, const Statistics& stats) {
  return variationText(board, stats.bestLine, MaxVariation, s.uci.load() ? UciFormat : SanFormat, s.chess960.load());
}

void serverReport(Session& s, const Statistics& stats, const std::string& pv) {
  const Statistics& last = s.lastSearchStats;
  // The score comes from the stored record, but time, depth and nodes come from stats, so the two
  // should belong to the same search; prepareEngineMove sees to that.
  if (!s.icsMode || s.clock.timeTarget < 3000 || last.displayValue == INVALID_SCORE) return;
  std::int64_t elapsed = stats.elapsedMs;
  std::string line = s.game.opponentIsComputer ? "tellics kibitz " : "tellics whisper ";
  line += "time=" + twoDecimals(static_cast<double>(elapsed) / 1000) + " sec. score=" + scoreText(last.displayValue) +
          " depth=" + std::to_string(stats.depth);
  if (elapsed > 0) line += " nps=" + nodeRateText(stats.nodes, elapsed);
  if (stats.tbHits != 0)
    line += " egtb=" + std::to_string(stats.tbHits.load()) + "/" + std::to_string(stats.tbProbes);
  if (s.options.search.ncpus > 1) line += " cpu=" + twoDecimals(stats.busyAverage * 100) + "%";
  if (!pv.empty() && !s.game.gameEnd) line += " pv: " + pv;
  writeLine(line);
}

bool drawClaimText(Session& s, Board& board, const Statistics& stats, std::string& reason) {
  reason.clear();
  // The order matters, as the first match names the reason. fiftyMoveCount counts single moves, so
  // 100 is fifty by each side; a mate on the board goes before that rule, and so does a score of
  // MATE - 1 or more. A repCount of 2 means the position has occurred twice before.
  if (stats.state == Stalemate) {
    trace("# stalemate");
    reason = "Stalemate";
  } else if (stats.value < MATE - 1 && board.fiftyMoveCount >= 100 && !checkmated(board)) {
    trace("# 50 move draw");
    reason = "50 move draw";
  } else if (board.materialDraw()) {
    trace("# material draw");
    reason = "Insufficient material";
  } else if (board.repCount() >= 2) {
    trace("# repetition draw");
    reason = "Repetition";
  } else {
    return s.mainStats.state == Draw;
  }
  return true;
}

bool acceptDraw(Session& s, Board& board) {
  trace("# in accept_draw");
  const GameState& game = s.game;
  const TimeControl& tc = s.clock;
  // search() sets MATE before it has a result, so there is no score to judge by yet.
  if (game.lastScore == MATE) return false;
  bool uci = s.uci.load(std::memory_order_relaxed);
  std::int64_t inc = uci ? (board.sideToMove == Black ? tc.winc : tc.binc) : tc.wbIncrement;
  // Against a human without increment who is short of time and has less than the engine, the game
  // goes on: 4000 against 9000 is a refusal.
  if (!game.opponentIsComputer && inc == 0 && tc.oppTime < 6000 && tc.oppTime < tc.timeLeft) return false;
  Color c = game.computerPlaysWhite ? White : Black;
  // The engine's view of the last score: that search was for the side it
  // names, which need not be the side to move now (the offer comes on the
  // opponent's turn).
  const Score last = game.lastScoreSide == c ? game.lastScore.load() : -game.lastScore.load();
  const Material& own = board.material[c];
  const Material& other = board.material[opponent(c)];
  // Without pawns the engine cannot promote, so these tests on material come before the tablebases
  // and the score.
  if (own.count(Pawn) == 0) {
    if (own.value <= 4512) {
      trace("# no mating material, accept draw");
      return true;
    }
    if (other.count(Pawn) == 0 && own.pieceUnits <= 5 && std::abs(own.value - other.value) < 64 && last <= 127) {
      trace("# pawnless ending, accept draw");
      return true;
    }
  }
  if (s.options.search.useTablebases && own.men + other.men <= tablebaseMen()) {
    trace("# checking tablebases ..");
    Score score = 0;
    // A failed probe does not decide anything; the score test below still follows. Scores of -1
    // and 1 count as draws as well as 0.
    if (judgeDrawWithTables(board, score) && score >= -1 && score <= 1) {
      trace("# tablebase score says draw");
      return true;
    }
  }
  if (game.opponentRating == 0) return false;
  trace("# checking draw score ..");
  // A draw is worth minus the contempt to the engine.
  const int d = -s.controller().contempt();
  if (debugTrace.load(std::memory_order_relaxed)) {
    writeLine("# rating_diff = " + std::to_string(game.opponentRating - game.computerRating));
    writeLine("# draw_score = " + std::to_string(d));
    writeLine("# last_score = " + std::to_string(last));
    writeLine("# threshold = 32");
  }
  // With a contempt of 20 a draw is worth -20: a last score of -60 gives 40 and the offer is
  // accepted, -50 gives 30 and it is declined.
  return d - last > 32;
}

int ratingContempt(int engineRating, int opponentRating) {
  if (engineRating == 0 || opponentRating == 0) return 0;
  // An engine 175 points stronger gets 64. The wider type keeps the subtraction and the product
  // from overflowing, and the division drops the fraction towards zero: -100 points give -36.
  return static_cast<int>(((static_cast<long long>(engineRating) - opponentRating) * 128) / 350);
}

void applyUciOpponent(Session& s) {
  if (!s.uciOpponentGiven) return;
  const UciOpponent& o = s.uciOpponent;
  GameState& game = s.game;
  game.opponentName = o.name;
  game.opponentIsComputer = o.computer;
  game.opponentRating = o.rating;
  game.computerRating = s.uciLimitStrength ? s.uciElo : 0;
  if (game.computerRating > 0 && o.rating > 0) s.controller().setContempt(ratingContempt(s.uciElo, o.rating));
}

bool prepareEngineMove(Session& s, Move& move, const Statistics& stats) {
  // The caller's move is replaced, so that the move played is the one shown in the first line. A
  // first line without a move leaves it as it was.
  if (stats.lineCount > 1 && stats.lines[0].bestMove() != NullMove) move = stats.lines[0].bestMove();
  s.game.lastMove = move;
  s.lastSearchStats = stats;
  // The records above are updated even when the game has ended; the caller has to heed the result
  // before it sends anything.
  return stats.state != TerminatedState;
}

void logEngineMove(Session& s, const Board& board, Move move, const Statistics& stats) {
  s.lastMoveText = moveText(board, move, SanFormat);
  const Statistics& last = s.lastSearchStats;
  LogSearchResult logged;
  // A book move comes with cleared statistics, so no search has completed a depth or counted a
  // node.
  logged.fromBook = stats.completedDepth == 0 && stats.nodes == 0;
  logged.score = last.displayValue;
  logged.depth = last.completedDepth;
  logged.nodes = last.nodes;
  logged.scoreText = scoreText(last.displayValue);
  logged.pvText = engineVariation(s, board, stats);
  logged.state = stats.state;
  s.log().addMove(board, move, s.lastMoveText, &logged, stats.elapsedMs);
  learnFromMove(s, board);
}

}  // namespace ostrel
