/*
 * Plays, ponders and analyses for a Winboard front end. handleUserMove makes the opponent's move
 * and searches; sendMove then makes the answer on the game board, records and prints it and
 * announces a finished game. The ponderWanted flag lets the next call of winboardIdle think on the
 * opponent's time, and in analysis mode that same call starts a search for each new position.
 * While such a search runs, the handlers returning During decide whether a line stops it, waits or
 * is dealt with at once; they leave the game board alone, which changes between searches.
 */
#include "xboard/play.h"

#include <mutex>
#include <sstream>

#include "core/lines.h"
#include "movegen/notation.h"
#include "search/controller.h"
#include "session/book_play.h"
#include "session/game_control.h"
#include "session/judgement.h"
#include "xboard/winboard.h"
#include "xboard/winboard_report.h"

namespace ostrel {

namespace {

// Without a blank, find gives npos and the whole line is the word.
std::string commandWord(const std::string& line) { return line.substr(0, line.find(' ')); }

// The move text of a line: after "usermove", leading non-letters removed.
std::string moveTextOf(const std::string& line) {
  std::size_t blank = line.find(' ');
  return moveTextFrom(commandWord(line) == "usermove" && blank != std::string::npos ? line.substr(blank + 1) : line);
}

bool isMoveLine(const std::string& line) { return commandWord(line) == "usermove" || looksLikeMove(line); }

bool isGameEnd(const std::string& line) {
  // "result" is compared by its first word because the score follows it; the others must be the
  // whole line.
  return commandWord(line) == "result" || line == "new" || line == "quit" || line == "resign" || isEndOfInput(line);
}

// A game end ("result", "new", "quit", "resign") waits before the next move.
bool gameEndPending(const CommandContext& c, const Board& board) {
  if (!c.waiting) return false;
  for (const std::string& line : *c.waiting) {
    if (isGameEnd(line)) {
      trace("# game end signal in pending stack");
      return true;
    }
    // The look ahead ends at the next move, since a game end behind it comes after that move.
    // Other lines, such as "ping", are passed over.
    if (commandWord(line) == "usermove" || !isNullMove(readMoveText(board, line, c.session.chess960))) return false;
  }
  return false;
}

void announceGameEnd(Session& s, Color mover, Statistics& stats) {
  Log& log = s.log();
  GameState& game = s.game;
  // `mover` is the engine's colour. A value this high means its move has just mated, whereas the
  // state Checkmate means that the engine itself is mated; for White these give "1-0 {White
  // mates}" and "0-1 {Black mates}".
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
    // Without an increment and with less than two seconds on the opponent's clock the resignation
    // is withdrawn, so the flags marking the game as ended must be cleared again.
    if (s.clock.wbIncrement == 0 && s.clock.oppTime < 2000) {
      // Against a flag about to fall, play on.
      stats.endOfGame = 0;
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

void postThinkingLine(Session& s, const IterationReport& report, const Board& root) {
  if (s.verboseReporting.load(std::memory_order_relaxed)) return;
  const GameState& game = s.game;
  // Analysis always shows its thinking; a ponder search only once the
  // predicted move was played.
  if ((s.postThinking.load(std::memory_order_relaxed) || game.analyzeMode) &&
      (game.pondering.load(std::memory_order_relaxed) == 0 || game.ponderOk))
    writeLine(winboardPostLine(report, root));
}

bool mayPonder(const Session& s) {
  const GameState& game = s.game;
  // Pondering also needs a time target of at least 100, so it is left out in very fast play.
  return !game.forceMode && !game.analyzeMode && !game.gameEnd && game.drawClaimed == 0 && !game.easy &&
         s.clock.timeTarget >= 100;
}

// Thinks on the opponent's time after the engine's move, once; a correctly
// predicted reply makes the result the engine's next move.
void ponderOnce(Session& s) {
  GameState& game = s.game;
  Board& board = s.board;
  // Cleared before the search, so that just a hit reported while it runs counts;
  // moveWhilePondering sets it.
  game.ponderOk = false;
  const Move result = game.lastMove;
  ponder(s, board, result, s.mainStats.ponderMove(), false);
  s.controller().cancelPonderHit();
  // The predicted reply is made here rather than when it arrived, so that
  // the game board and its record change only between searches; it was
  // played even if the search is not to be used.
  const bool hit = game.ponderOk;
  if (hit) executeMove(s, board, game.predictedMove);
  if (!hit || isNullMove(game.ponderResult) || game.gameEnd || game.forceMode || game.analyzeMode) {
    trace("# ponder failed, exiting ponder loop");
    game.ponderResult = NullMove;
    return;
  }
  trace("# sending ponder move");
  // The ponder search now counts as the search of this move: sendMove reports from it, and the
  // next round takes its predicted reply from it.
  s.mainStats = s.ponderStats;
  Move move = game.ponderResult;
  game.ponderResult = NullMove;
  game.predictedMove = NullMove;
  postProgress(s, s.mainStats, board);
  sendMove(s, board, move, s.mainStats);
  s.winboard.ponderWanted = true;
}

void analyseOnce(Session& s) {
  WinboardState& wb = s.winboard;
  // Both are noted before any return below. Otherwise winboardIdle would start over on the same
  // position each time it is called, above all on an invalid one, where no search runs.
  wb.analysisRestart = false;
  wb.analysedHash = s.board.hashCode;
  s.lastSearchStats.clear();
  s.mainStats.clear();
  s.game.lastScore = MATE;
  trace("# entering analysis search");
  if (wb.positionInvalid) return;
  lazyInitialise(s);
  // A background search, so that strength limiting applies as to
  // pondering; unlike pondering it shows its lines, being there to be watched.
  SearchLimits limits = SearchLimits::infinite();
  limits.background = true;
  limits.reportInBackground = true;
  limits.trace = debugTrace.load(std::memory_order_relaxed);
  Move move = runGameSearch(s, SearchKind::Analysis, s.board, limits, s.mainStats);
  trace("# search done : move = " + moveDebugText(move));
  // hint looks here for the expected reply.
  s.lastSearchStats = s.mainStats;
  postProgress(s, s.mainStats, s.board);
  trace("# analysis mode: out of search");
}

}  // namespace

void installWinboardReporter(Session& s) {
  s.reporter.iteration = [&s](const IterationReport& report, const Board& root) {
    postThinkingLine(s, report, root);
  };
  // The reporter may still hold the callbacks of installUciReporter, so the ones not used here are
  // emptied.
  s.reporter.rootMove = nullptr;
  s.reporter.progress = nullptr;
  s.reporter.conventions = nullptr;
  s.reporter.bookMoves = [&s](const std::string& announcement) {
    // Book moves are announced on a chess server alone: by kibitz against a computer, otherwise by
    // whisper.
    if (s.icsMode)
      writeLine(std::string(s.game.opponentIsComputer ? "tellics kibitz" : "tellics whisper") + " book moves: (" +
                announcement);
  };
}

void sendMove(Session& s, Board& board, Move move, Statistics& stats) {
  if (!prepareEngineMove(s, move, stats)) return;
  GameState& game = s.game;
  // Taken before the move is made, because afterwards the other side is to move.
  Color mover = board.sideToMove;
  std::string reason;
  // A draw that can be claimed already ends the game here, with no move sent. The second test,
  // after the move, makes no claim and just adds a draw offer.
  if (drawClaimText(s, board, stats, reason)) {
    trace("# claiming draw before move" + (reason.empty() ? "" : " (" + reason + ")"));
    writeLine("1/2-1/2 {" + reason + "}");
    ++game.drawClaimed;
    game.gameEnd = true;
    return;
  }
  // The variation starts from the position before the move, so its text must be built before
  // doMove.
  const std::string pv = engineVariation(s, board, stats);
  if (move == NullMove) {
    trace("# warning : move is null");
  } else {
    logEngineMove(s, board, move, stats);
    // takeBack needs this state to undo the move.
    BoardState saved = board.state();
    std::string coordinate = moveText(board, move, CoordinateFormat);
    board.doMove(move);
    s.moves.push_back({move, board.hashCode, saved, s.lastMoveText, false});
    game.ponderBoard = std::make_unique<Board>(board);
    std::string ignored;
    if (drawClaimText(s, board, stats, ignored)) writeLine("offer draw");
    // Before "protover" was seen the move is numbered: with two moves recorded, "1. ... e7e5".
    if (game.protoverSeen)
      writeLine("move " + coordinate);
    else
      writeLine(std::to_string(s.moves.size() / 2) + ". ... " + coordinate);
  }
  serverReport(s, stats, pv);
  // Reached without a move as well, so that a mated engine still announces the result.
  announceGameEnd(s, mover, stats);
}

Move readOrRefuse(Session& s, const std::string& line) {
  std::string text = moveTextOf(line);
  // While an edited position is invalid, each move is refused, whatever its text.
  Move move = s.winboard.positionInvalid ? NullMove : readMoveText(s.board, text, s.chess960);
  // A line that does not look like a move gets no answer here; the null move tells the caller that
  // nothing was read.
  if (isNullMove(move) && isMoveLine(line)) writeLine("Illegal move: " + text);
  return move;
}

During moveWhilePondering(CommandContext& c) {
  Session& s = c.session;
  GameState& game = s.game;
  // Lines still waiting may change the position first, so the move cannot be judged on the present
  // board.
  if (c.linesWaiting()) return isMoveLine(c.line) ? During::Stop : During::Queue;
  Move move = readOrRefuse(s, c.line);
  if (isNullMove(move)) {
    if (!isMoveLine(c.line)) trace("# warning: move string not parsed");
    return During::Ignore;
  }
  trace("# predicted move = " + moveDebugText(game.predictedMove) + " last move = " + moveDebugText(move));
  if (game.forceMode || game.analyzeMode || game.pondering.load() == 0) return During::Stop;
  if (!movesEqual(move, game.predictedMove)) {
    trace("# ponder not ok");
    // ponderOnce sees the false flag after the search and drops its result.
    game.ponderOk = false;
    return During::Stop;
  }
  trace("# ponder ok");
  game.ponderOk = true;
  // The predicted reply is not on the game board yet, so the engine's colour is the opposite of
  // the side to move there.
  applyPonderHit(s, s.board.sideToMove == White ? Black : White, false, true);
  // The line must not be queued: ponderOnce makes the predicted move itself, and queueing would
  // play it twice.
  return During::Ignore;
}

During moveWhileAnalysing(CommandContext& c) {
  if (c.linesWaiting()) return During::Queue;
  // An illegal move leaves the analysis running; a legal one has to end it, because the board may
  // change just between searches.
  return isNullMove(readOrRefuse(c.session, c.line)) ? During::Ignore : During::Stop;
}

During gameEndWhilePondering(CommandContext& c) {
  // With other lines ahead the game is not marked as ended yet; the line takes effect in its turn.
  if (c.linesWaiting()) return During::Stop;
  Session& s = c.session;
  s.game.gameEnd = true;
  trace("# received_result: " + c.line);
  // The running search shares the statistics, so the state is written under their lock. While
  // pondering, the ponder search's statistics are in use, otherwise the main ones.
  std::lock_guard<std::mutex> guard(s.controller().statisticsLock());
  (s.game.pondering.load() ? s.ponderStats : s.mainStats).state = TerminatedState;
  return During::Stop;
}

void statusLine(Session& s) {
  SearchController& c = s.controller();
  std::lock_guard<std::mutex> guard(c.statisticsLock());
  const Statistics& stats = s.mainStats;
  // During a search the time comes from the controller. It is printed in hundredths of a second:
  // 1234 ms gives 123.
  const std::int64_t elapsed = c.searching() ? c.elapsedMs() : stats.elapsedMs;
  writeLine("stat01: " + std::to_string(elapsed / 10) + " " + std::to_string(stats.nodes.load()) + " " +
            std::to_string(stats.depth) + " " + std::to_string(stats.movesLeft) + " " +
            std::to_string(stats.rootMoves));
}

bool winboardIdle(Session& s) {
  WinboardState& wb = s.winboard;
  if (s.game.analyzeMode) {
    // A new game is analysed afresh even when its position is the same.
    if (!wb.analysisRestart && s.board.hashCode == wb.analysedHash) return false;
    analyseOnce(s);
    return true;
  }
  // The wish is taken back even if pondering is not allowed now, so it cannot start later without
  // a new move. The result tells whether a search was run.
  if (!std::exchange(wb.ponderWanted, false) || !mayPonder(s)) return false;
  ponderOnce(s);
  return true;
}

void handleUserMove(CommandContext& c, Move move, const std::string& text) {
  Session& s = c.session;
  GameState& game = s.game;
  Board& board = s.board;
  trace("# got move: " + text);
  executeMove(s, board, move);
  // In force and analysis mode the move is just made on the board, with no answer.
  if (game.forceMode || game.analyzeMode) return;
  Move result;
  if (movesEqual(move, game.predictedMove) && !isNullMove(game.ponderResult)) {
    trace("# pondering complete already");
    trace("# sending ponder move " + moveDebugText(game.ponderResult));
    result = game.ponderResult;
    s.mainStats = s.ponderStats;
    postProgress(s, s.mainStats, board);
  } else {
    game.ponderResult = NullMove;
    game.predictedMove = NullMove;
    result = search(s, board, {}, s.mainStats, false);
    trace("# state = " + std::to_string(s.mainStats.state));
  }
  if (s.mainStats.endOfGame) game.gameEnd = true;
  trace(std::string("# game_end = ") + (game.gameEnd ? "1" : "0"));
  game.ponderResult = NullMove;
  game.predictedMove = NullMove;
  // Only a look: whatever else waits (a "ping") is answered after the move.
  if (gameEndPending(c, board)) {
    game.gameEnd = true;
    // The finished search is thrown away: no move is printed or recorded in a game that is already
    // over.
    return;
  }
  // Force mode may have been entered while the search ran, and then no move may go out.
  if (game.forceMode) return;
  sendMove(s, board, result, s.mainStats);
  s.winboard.ponderWanted = true;
}

void winboardGo(CommandContext& c) {
  Session& s = c.session;
  s.game.forceMode = false;
  if (s.winboard.positionInvalid) return;
  s.game.computerPlaysWhite = s.board.sideToMove == White;
  Move move = search(s, s.board, {}, s.mainStats, false);
  if (s.mainStats.endOfGame) s.game.gameEnd = true;
  // Tested after the search, since force mode may have been set while it ran.
  if (!s.game.forceMode) sendMove(s, s.board, move, s.mainStats);
}

// Takes the first source that has something to offer: the book, then the reply the last search
// expected if it is legal here, then a search of four plies.
void hint(CommandContext& c) {
  Session& s = c.session;
  // The book and the tables as the options name them now, like every search.
  if (!c.searching) lazyInitialise(s);
  if (std::string book = bookHintText(s.board, currentBookMoves(s, s.board)); !book.empty()) {
    writeLine(book);
    return;
  }
  // The reply the last search expected, on the board after the engine's move.
  if (Move reply = s.lastSearchStats.ponderMove(); !isNullMove(reply) && legalHere(s.board, reply)) {
    writeLine("Hint: " + moveText(s.board, reply, SanFormat));
    return;
  }
  // A search of its own only between searches.
  if (c.searching) return;
  trace("# computing hint");
  // Own statistics keep those of the last game search intact, which statusLine and pondering still
  // read.
  Statistics stats;
  SearchLimits limits = SearchLimits::depthLimit(4);
  limits.background = true;
  Move move = runGameSearch(s, SearchKind::Hint, s.board, limits, stats);
  if (!isNullMove(move)) writeLine("Hint: " + moveText(s.board, move, SanFormat));
}

void listBookMoves(Session& s) {
  lazyInitialise(s);
  // The list is one text of several lines; it is split so that each goes through writeLine on its
  // own.
  std::istringstream lines(bookListText(s.board, currentBookMoves(s, s.board)));
  for (std::string line; std::getline(lines, line);) writeLine(line);
}

void takeBack(Session& s) {
  Log& log = s.log();
  if (log.current() == 0 || s.moves.empty()) return;
  // A copy is needed because the entry is removed below while its move and saved state are used
  // first.
  const GameMove last = s.moves.back();
  s.board.undoMove(last.move, last.state);
  log.dropLast();
  s.moves.pop_back();
  // The expected reply of the last search belongs to the position just left, and hint would
  // otherwise offer it.
  s.lastSearchStats.clear();
  // Read after dropLast, so these describe the move before the one taken back, or nothing at the
  // start of the game.
  s.game.lastMove = log.current() > 0 ? log.last().move : NullMove;
  s.lastMoveText = log.current() > 0 ? log.last().moveText : std::string();
  // Taking back a move that ended the game lets play go on.
  s.game.gameEnd = false;
}

}  // namespace ostrel
