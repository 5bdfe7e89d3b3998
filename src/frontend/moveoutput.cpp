/*
 * Turns a finished search into the text sent to the other side and decides on draws. sendMove
 * copies the result to lastSearchStats, then either claims a draw or logs and writes the move, and
 * after that come the server report and the game-end text. In Winboard mode it also makes the move
 * on the board; in UCI mode the board stays as it was. accept_draw judges an offer from the
 * clocks, the material, tablebases and game.lastScore.
 */
#include "frontend/moveoutput.h"

#include <cstdio>

#include "frontend/game.h"
#include "frontend/gamecontrol.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/state.h"
#include "frontend/timecontrol.h"
#include "movegen/movegen.h"
#include "movegen/notation.h"

namespace ostrel {

namespace {

constexpr Move MoveBits = (Move(1) << 48) - 1;  // without generator marks

// Generates on a copy because the board is const here. `moves` needs room for
// MoveGenerator::MaxMoves entries; the return value is how many were filled.
int legalMoves(const Board& board, Move* moves) {
  Board copy(board);
  MoveGenerator generator(copy);
  return generator.generateLegal(moves);
}

bool legalHere(const Board& board, Move move) {
  Move moves[MoveGenerator::MaxMoves];
  int n = legalMoves(board, moves);
  for (int i = 0; i < n; ++i)
    if ((moves[i] & MoveBits) == (move & MoveBits)) return true;
  return false;
}

// The check test comes first, so moves are generated only for a side in check.
bool checkmated(Board& board) {
  Move moves[MoveGenerator::MaxMoves];
  return board.inCheck() && legalMoves(board, moves) == 0;
}

std::string twoDecimals(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", x);
  return text;
}

// The score comes from lastSearchStats, not from `stats`, so sendMove has to fill that record
// before calling this.
void chessServerReport(const Statistics& stats, const std::string& pv) {
  if (!icsMode || timeControl.timeTarget < 3000 || lastSearchStats.displayValue == INVALID_SCORE) return;
  std::int64_t elapsed = stats.elapsedMs;
  std::string line = game.opponentIsComputer ? "tellics kibitz " : "tellics whisper ";
  line += "time=" + twoDecimals(static_cast<double>(elapsed) / 1000) +
          " sec. score=" + scoreText(lastSearchStats.displayValue) + " depth=" + std::to_string(stats.depth);
  if (elapsed > 0) line += " nps=" + nodeRateText(stats.nodes, elapsed);
  if (stats.tbHits != 0)
    line += " egtb=" + std::to_string(stats.tbHits.load()) + "/" + std::to_string(stats.tbProbes);
  if (options.search.ncpus > 1) line += " cpu=" + twoDecimals(stats.busyAverage * 100) + "%";
  if (!pv.empty() && !game.gameEnd) line += " pv: " + pv;
  writeLine(line);
}

// `mover` is the side that was to move before the engine's move, since the board may have changed
// by now. A value of at least MATE - 1 means the mover mates; the Checkmate state means the mover
// is mated, so the colours swap.
void announceGameEnd(Color mover, Statistics& stats) {
  Log& log = gameLog();
  if (stats.value >= MATE - 1) {
    trace("# last_score = mate");
    writeLine(mover == White ? "1-0 {White mates}" : "0-1 {Black mates}");
    log.setResult(mover == White ? "1-0" : "0-1");
    game.gameEnd = true;
  } else if (stats.state == Checkmate) {
    trace("# state = Checkmate");
    writeLine(mover == White ? "0-1 {Black mates}" : "1-0 {White mates}");
    log.setResult(mover == White ? "0-1" : "1-0");
    game.gameEnd = true;
  } else if (stats.state == Resigns) {
    if (timeControl.wbIncrement == 0 && timeControl.oppTime < 2000) {
      // Against a flag about to fall, play on.
      stats.endOfGame = false;
      game.gameEnd = false;
      log.setResult("");
      return;
    }
    // The side that resigns is the side to move.
    std::string text = mover == White ? "0-1 {White resigns}" : "1-0 {Black resigns}";
    writeLine(text);
    log.setResult(text);
    game.gameEnd = true;
  }
}

}  // namespace

std::string nodeRateText(std::uint64_t nodes, std::int64_t elapsedMs) {
  if (elapsedMs <= 0) return "0.00k";
  // Nodes per millisecond equal thousands of nodes per second: 2500000 nodes in 2000 ms give 1250,
  // shown as "1.25M".
  double x = static_cast<double>(nodes) / static_cast<double>(elapsedMs);
  return x >= 1000 ? twoDecimals(x / 1000) + "M" : twoDecimals(x) + "k";
}

// The tests run in order and the first match supplies the reason, which is cleared at the start so
// no old text survives.
bool drawClaimText(Board& board, const Statistics& stats, std::string& reason) {
  reason.clear();
  if (stats.state == Stalemate) {
    trace("# stalemate");
    reason = "Stalemate";
  } else if (stats.value < MATE - 1 && board.fiftyMoveCount >= 100 && !checkmated(board)) {
    // The count is in half-moves, so 100 is fifty moves by each side. A mate already on the board,
    // or one the search is about to give, takes precedence over this draw.
    trace("# 50 move draw");
    reason = "50 move draw";
  } else if (board.materialDraw()) {
    trace("# material draw");
    reason = "Insufficient material";
  } else if (board.repCount() >= 2) {
    trace("# repetition draw");
    reason = "Repetition";
  } else {
    return mainStats.state == Draw;
  }
  return true;
}

bool accept_draw(Board& board) {
  trace("# in accept_draw");
  // MATE is the initial value, so without a reported score the offer is declined.
  if (game.lastScore == MATE) return false;
  bool uci = uciMode.load(std::memory_order_relaxed);
  // In UCI mode this picks the increment of the side that is not to move.
  std::int64_t inc =
      uci ? (board.sideToMove == Black ? timeControl.winc : timeControl.binc) : timeControl.wbIncrement;
  if (!game.opponentIsComputer && inc == 0 && timeControl.oppTime < 6000 &&
      timeControl.oppTime < timeControl.timeLeft)
    return false;
  Color c = game.computerPlaysWhite ? White : Black;
  const Material& own = board.material[c];
  const Material& other = board.material[opponent(c)];
  if (own.count(Pawn) == 0) {
    if (own.value <= 4512) {
      trace("# no mating material, accept draw");
      return true;
    }
    // Pawnless on both sides, this needs near-equal material (a difference below 64) and a last
    // score of at most 127.
    if (other.count(Pawn) == 0 && own.pieceUnits <= 5 && std::abs(own.value - other.value) < 64 &&
        game.lastScore <= 127) {
      trace("# pawnless ending, accept draw");
      return true;
    }
  }
  if (options.search.useTablebases && gameHooks.probeWdl && gameHooks.tablebaseMen &&
      own.men + other.men <= gameHooks.tablebaseMen()) {
    trace("# checking tablebases ..");
    Score score = 0;
    if (gameHooks.probeWdl(board, score) && score >= -1 && score <= 1) {
      trace("# tablebase score says draw");
      return true;
    }
  }
  if (game.opponentRating == 0) return false;
  trace("# checking draw score ..");
  int contempt = searchController().contempt();
  // The draw score is seen from the engine's side, lowered by the contempt when the engine is to
  // move and raised by it otherwise. With contempt 20 and the engine to move it is -20, so a last
  // score of -53 accepts (33 > 32) while -52 declines.
  int d = contempt == 0 ? 0 : (c == board.sideToMove ? -contempt : contempt);
  if (debugTrace.load(std::memory_order_relaxed)) {
    writeLine("# rating_diff = " + std::to_string(game.opponentRating - game.computerRating));
    writeLine("# draw_score = " + std::to_string(d));
    writeLine("# last_score = " + std::to_string(game.lastScore.load()));
    writeLine("# threshold = 32");
  }
  return d - game.lastScore > 32;
}

void drawCommand(Board& board) {
  if (accept_draw(board))
    writeLine("offer draw");
  else
    trace("# draw declined");
}

void sendMove(Board& board, Move move, Statistics& stats) {
  // With several lines searched, the first line's move replaces the one passed in.
  if (stats.lineCount > 1 && stats.lines[0].bestMove() != NullMove) move = stats.lines[0].bestMove();
  game.lastMove = move;
  // Copied before the early return, so a terminated search is recorded too.
  lastSearchStats = stats;
  if (stats.state == TerminatedState) return;
  bool uci = uciMode.load(std::memory_order_relaxed);
  Color mover = board.sideToMove;
  std::string reason;
  // A claim replaces the move: nothing is logged or played, and the game is marked as ended.
  if (!uci && drawClaimText(board, stats, reason)) {
    trace("# claiming draw before move" + (reason.empty() ? "" : " (" + reason + ")"));
    writeLine("1/2-1/2 {" + reason + "}");
    ++game.drawClaimed;
    game.gameEnd = true;
    return;
  }
  // Built while the board still holds the position the line starts from; doMove below would
  // invalidate it.
  const std::string pv = variationText(board, stats.bestLine, MaxVariation, uci ? UciFormat : SanFormat);
  if (move == NullMove) {
    if (uci)
      writeLine("bestmove 0000");
    else
      trace("# warning : move is null");
  } else {
    lastMoveText = moveText(board, move, SanFormat);
    LogSearchResult logged;
    // No completed depth and no nodes means that no search produced the move.
    logged.fromBook = stats.completedDepth == 0 && stats.nodes == 0;
    logged.score = lastSearchStats.displayValue;
    logged.depth = lastSearchStats.completedDepth;
    logged.nodes = lastSearchStats.nodes;
    logged.scoreText = scoreText(lastSearchStats.displayValue);
    logged.pvText = pv;
    logged.state = stats.state;
    gameLog().addMove(board, move, lastMoveText, &logged, stats.elapsedMs);
    if (gameHooks.learn) gameHooks.learn(board, stats);
    if (uci) {
      std::string line = "bestmove " + moveText(board, move, UciFormat);
      Move reply = stats.ponderMove();
      if (!game.easy && reply != NullMove) {
        // The ponder move is tested for legality on a copy with the engine's move made, and left
        // out if it fails.
        Board after(board);
        after.doMove(move);
        if (legalHere(after, reply)) line += " ponder " + moveText(after, reply, UciFormat);
      }
      writeLine(line);
    } else {
      // The old state and the coordinate text must be taken before doMove; the history entry pairs
      // that state with the hash after the move.
      BoardState saved = board.state();
      std::string coordinate = moveText(board, move, CoordinateFormat);
      board.doMove(move);
      gameMoves.push_back({move, board.hashCode, saved, lastMoveText, false});
      game.ponderBoard = std::make_unique<Board>(board);
      std::string ignored;
      // Tested again on the position after the move, and the offer goes out ahead of the move
      // itself.
      if (drawClaimText(board, stats, ignored)) writeLine("offer draw");
      if (game.protoverSeen)
        writeLine("move " + coordinate);
      else
        writeLine(std::to_string(gameMoves.size() / 2) + ". ... " + coordinate);
    }
  }
  chessServerReport(stats, pv);
  if (!uci) announceGameEnd(mover, stats);
}

}  // namespace ostrel
