/*
 * Runs a game for both protocols: it turns the clock into search limits, gets a move from the book
 * or the search controller, ponders, and keeps the move list, the log and the last score in step.
 * Each search goes through Session::runSearch with a lambda that stores its result. Scores come
 * back by two ways, from GameReporter during the search and from postProgress after it, and both
 * end in showIteration or write the same two fields. While pondering for Winboard, the last entry
 * of s.moves is a provisional record of the predicted reply, so code that reads the list has to
 * look at its ponder mark.
 */
#include "session/game_control.h"

#include <algorithm>
#include <mutex>

#include "core/lines.h"
#include "movegen/notation.h"
#include "search/time_manager.h"
#include "session/book_play.h"
#include "session/console_report.h"
#include "session/game_records.h"
#include "session/tablebase_setup.h"

namespace ostrel {

namespace {

// Shows the game's searches as the protocol in use wants them. Called on
// the searching thread.
class GameReporter : public SearchReporter {
 public:
  explicit GameReporter(Session& s) : s_(s) {}
  // Console lines for the search about to start (verbose console play).
  void setConsole(bool console) { console_ = console; }

  // The copy taken here is the position that the later callbacks hand on with their reports.
  void started(const Board& root) override { root_ = root; }
  void iteration(const IterationReport& report) override {
    if (console_) writeLine(consoleIterationLine(report, root_));
    showIteration(s_, report, root_);
  }
  void rootMove(const RootMoveReport& report) override {
    // A protocol may leave a hook unset; the report is then dropped.
    if (s_.reporter.rootMove) s_.reporter.rootMove(report, root_);
  }
  void progress(const ProgressReport& report) override {
    if (s_.reporter.progress) s_.reporter.progress(report);
  }

 private:
  Session& s_;
  Board root_;
  bool console_ = false;
};

GameReporter& gameReporter(Session& s) {
  // Created on first use and owned by the session, so the pointer given to the controller and the
  // object that setConsole changes are the same. The cast below relies on nothing but a
  // GameReporter being stored there.
  if (!s.gameReporter) s.gameReporter = std::make_unique<GameReporter>(s);
  return static_cast<GameReporter&>(*s.gameReporter);
}

void setProtocolConventions(Session& s, SearchLimits& limits) {
  if (s.reporter.conventions) s.reporter.conventions(limits);
}

// The session's depth cap on top of the limits.
void capDepth(Session& s, SearchLimits& limits) {
  // Zero or less means no cap.
  if (s.searchDepthCap <= 0) return;
  // A depth search has its own depth lowered: 20 under a cap of 12 becomes 12. Other searches use
  // depthCap, where 0 stands for none: 0 becomes 12, while 8 stays 8. Applying the cap twice
  // changes nothing.
  if (limits.type == DepthLimit)
    limits.depth = std::min(limits.depth, s.searchDepthCap);
  else
    limits.depthCap = limits.depthCap > 0 ? std::min(limits.depthCap, s.searchDepthCap) : s.searchDepthCap;
}

// The plan of a clock search, as the trace shows it.
TimePlan tracedPlan(const SearchLimits& limits, Color side) {
  // The plan is worked out here for the trace and for the session's time target; the controller
  // receives the limits, not this plan.
  const TimePlan plan = TimeManager::plan(limits, side);
  if (debugTrace.load(std::memory_order_relaxed)) {
    writeLine("# movestogo=" + std::to_string(plan.movesToGo) + " time_left=" + std::to_string(limits.timeLeft));
    if (plan.clipped) writeLine("# warning : time_target >= time_left");
  }
  return plan;
}

}  // namespace

void installSearchHooks(Session& s) {
  s.controller().setReporter(&gameReporter(s));
  s.controller().setMonitorFunction(nullptr);
}

void showIteration(Session& s, const IterationReport& report, const Board& root) {
  // The side is stored with the score because acceptDraw reads both later, when the other side may
  // be to move, and turns the sign if needed. Both are set before the check below, so an iteration
  // without a valid score still updates them.
  s.game.lastScoreSide = root.sideToMove;
  s.game.lastScore = report.value;
  if (report.score == INVALID_SCORE) return;
  if (s.reporter.iteration) s.reporter.iteration(report, root);
}

void postProgress(Session& s, const Statistics& stats, const Board& root) {
  // Without a score to show there is no iteration to build, but the raw value is still remembered
  // for later draw offers.
  if (stats.displayValue == INVALID_SCORE) {
    s.game.lastScoreSide = root.sideToMove;
    s.game.lastScore = stats.value;
    return;
  }
  SearchController& c = s.controller();
  showIteration(s, iterationReport(stats, c.elapsedMs(), c.hashFull(), c.options().multiPV), root);
}

void lazyInitialise(Session& s) {
  openTablebasesIfNeeded(s);
  openBookIfEnabled(s);
}

void resetGameRecords(Session& s) {
  s.mainStats.clear();
  s.ponderStats.clear();
  s.lastSearchStats.clear();
  s.game.lastMove = NullMove;
  s.game.predictedMove = NullMove;
  s.game.ponderResult = NullMove;
  s.lastMoveText.clear();
  s.moves.clear();
  s.game.pondering = 0;
  s.game.ponderOk = false;
}

void newGame(Session& s, bool store) {
  GameState& game = s.game;
  // Saving has to come first: the record is built from s.moves and from the log's last result, and
  // both are cleared below.
  if (store && !game.analyzeMode) saveGame(s);
  s.board.setToStart();
  s.log().clear();
  if (!s.uci.load(std::memory_order_relaxed)) s.log().writeHeader();
  game.computerPlaysWhite = false;
  game.forceMode = false;
  game.drawClaimed = 0;
  game.gameEnd = false;
  game.testRunning = false;
  game.opponentIsComputer = false;
  game.opponentName.clear();
  resetGameRecords(s);
  game.startFen.clear();
  installSearchHooks(s);
  lazyInitialise(s);
  s.controller().clearHashTables();
  if (s.icsMode && !game.analyzeMode) writeLine("kib Hello from Ostrel Vireo");
  trace("# finished 'new' processing");
}

void newGameCommand(Session& s) {
  newGame(s);
  WinboardState& wb = s.winboard;
  wb.positionInvalid = false;
  wb.depthCap = 0;
  wb.clockSeen = false;
  wb.analysisRestart = true;
  s.clock.uciDepthCap = 0;
  // A fixed time per move survives "new"; a depth limit falls back to play by the clock.
  if (s.clock.kind == DepthLimit) s.clock.kind = ClockLimit;
}

Move readMoveText(const Board& board, const std::string& text, bool chess960) {
  Move move = parseMove(board, board.sideToMove, SanFormat, text);
  if (move != NullMove) return move;
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // The length test makes the four index reads valid. A fifth character, as in e7e8q, is left to
  // the parser.
  if (text.size() > 3 && isLetter(text[0]) && isDigit(text[1]) && isLetter(text[2]) && isDigit(text[3]))
    return parseMove(board, board.sideToMove, CoordinateFormat, text, chess960);
  return NullMove;
}

void executeMove(Session& s, Board& board, Move move) {
  trace("# execute_move: " + moveDebugText(move));
  s.game.lastMove = move;
  // The text and the log entry have to be made before doMove, since the notation of a move depends
  // on the position it is played from.
  s.lastMoveText = moveText(board, move, SanFormat);
  s.log().addMove(board, move, s.lastMoveText, nullptr, s.lastSearchStats.elapsedMs);
  BoardState saved = board.state();
  board.doMove(move);
  // If the predicted reply is still on the list, it goes before the real move is added; otherwise
  // a correct prediction would stand there twice. The new record pairs the hash after the move
  // with the board state before it.
  if (!s.moves.empty() && s.moves.back().ponder) s.moves.pop_back();
  s.moves.push_back({move, board.hashCode, saved, s.lastMoveText, false});
}

SearchLimits gameSearchLimits(Session& s, const Board& board, bool infinite) {
  TimeControl& tc = s.clock;
  bool uci = s.uci.load(std::memory_order_relaxed);
  SearchLimits limits;
  std::int64_t extension = 0;
  if (infinite) {
    limits = SearchLimits::infinite();
    // lastTimeTarget is left alone here, because ponderSearchLimits may use it as the limit for
    // the next ponder search.
    tc.timeTarget = UnlimitedTime;
  } else if (tc.kind == DepthLimit) {
    limits = SearchLimits::depthLimit(tc.depthLimit);
  } else if (tc.kind == FixedTime) {
    limits = fixedTimeLimits(tc, s.options.search.moveOverhead);
    tc.timeTarget = tc.lastTimeTarget = tc.fixedTime;
  } else {
    limits = clockLimits(tc, uci, s.moves.size());
    limits.moveOverhead = s.options.search.moveOverhead;
    const TimePlan plan = tracedPlan(limits, board.sideToMove);
    tc.timeTarget = tc.lastTimeTarget = plan.optimum;
    extension = plan.extension;
  }
  limits.nodes = tc.nodeLimit;
  // A depth search already carries its depth, so the additional cap is for the other kinds.
  limits.depthCap = limits.type == DepthLimit ? 0 : tc.uciDepthCap;
  trace("# entering search, time_target = " + std::to_string(tc.timeTarget));
  trace("# xtra time = " + std::to_string(extension));
  return limits;
}

SearchLimits ponderSearchLimits(Session& s) {
  TimeControl& tc = s.clock;
  std::int64_t limit = UnlimitedTime;
  // At strength 100 pondering has no time limit. Below that it gets the target of the last timed
  // search, unless a depth limit is set, in which case the time plays no part.
  if (s.options.search.strength < 100) {
    limit = tc.lastTimeTarget;
    trace("# limiting ponder time to " + std::to_string(limit));
  }
  SearchLimits limits =
      tc.kind == DepthLimit ? SearchLimits::depthLimit(tc.depthLimit) : SearchLimits::fixedTime(limit);
  limits.nodes = tc.nodeLimit;
  limits.depthCap = limits.type == DepthLimit ? 0 : tc.uciDepthCap;
  limits.background = true;
  return limits;
}

void applyPonderHit(Session& s, Color side, bool uci, bool ponderingAllowed) {
  TimeControl& tc = s.clock;
  // A ponder search under a depth limit was started with that same depth, so there is no time to
  // recompute and the controller is not called.
  if (tc.kind == DepthLimit) return;
  SearchLimits limits;
  if (tc.kind == FixedTime) {
    limits = fixedTimeLimits(tc, s.options.search.moveOverhead);
  } else {
    limits = clockLimits(tc, uci, s.moves.size());
    limits.ponderingAllowed = ponderingAllowed;
    limits.moveOverhead = s.options.search.moveOverhead;
  }
  const TimePlan plan = limits.type == ClockLimit ? tracedPlan(limits, side) : TimeManager::plan(limits, side);
  tc.timeTarget = plan.optimum;
  if (debugTrace.load(std::memory_order_relaxed)) {
    s.log().writeLine("time_left=" + std::to_string(tc.timeLeft) + " opp_time=" + std::to_string(tc.oppTime) +
                      " time_target=" + std::to_string(plan.optimum));
    writeLine("# time_target = " + std::to_string(plan.optimum));
    if (!uci) writeLine("# xtra time = " + std::to_string(plan.extension));
  }
  s.controller().ponderHit(limits);
}

Move runGameSearch(Session& s, SearchKind kind, const Board& board, SearchLimits limits, Statistics& out) {
  Move move = NullMove;
  // The limits came by value, so the cap does not reach the caller's copy.
  capDepth(s, limits);
  // The lambda writes to a local variable by reference, so this relies on runSearch returning
  // after the lambda has finished.
  s.runSearch(kind, [&] {
    move = kind == SearchKind::Think ? s.controller().findBestMove(board, limits, out)
                                     : s.controller().runBackground(board, limits, out);
  });
  return move;
}

Move search(Session& s, Board& board, const std::vector<Move>& rootMoves, Statistics& stats, bool infinite) {
  trace("# in search()");
  GameState& game = s.game;
  lazyInitialise(s);
  s.lastSearchStats.clear();
  // MATE stands for "no score yet": acceptDraw turns down an offer as long as it finds this value.
  game.lastScore = MATE;
  game.ponderResult = NullMove;
  bool uci = s.uci.load(std::memory_order_relaxed);
  Move move = NullMove;
  std::string announcement;
  // The book is asked last, after every condition that rules it out. A list of root moves is one
  // of them, since a book move might lie outside it. If the book has nothing, move is NullMove and
  // the search below runs.
  if (!infinite && s.options.book.bookEnabled && !s.uciAnalyseMode && !game.testRunning && rootMoves.empty() &&
      (move = bookMoveFor(s, board, announcement)) != NullMove) {
    // logEngineMove recognises a book move by statistics with no nodes and no completed depth, so
    // old figures must not remain.
    stats.clear();
    if (s.reporter.bookMoves) s.reporter.bookMoves(announcement);
  } else {
    stats.clear();
    // Verbose console play shows console lines instead of the trace.
    const bool console = s.verboseReporting.load(std::memory_order_relaxed) && !uci;
    SearchLimits limits = gameSearchLimits(s, board, infinite);
    setProtocolConventions(s, limits);
    limits.trace = !console && debugTrace.load(std::memory_order_relaxed);
    limits.searchMoves = rootMoves;
    capDepth(s, limits);
    // The flag is on just for this search, because the same reporter also serves pondering, which
    // should not print console lines.
    gameReporter(s).setConsole(console);
    s.runSearch(SearchKind::Think, [&] { move = s.controller().findBestMove(board, limits, stats); });
    gameReporter(s).setConsole(false);
    if (console)
      for (const std::string& line : consoleSummaryLines(stats)) writeLine(line);
    trace("# search done : move = " + moveDebugText(move));
  }
  {
    // Copied under the controller's statistics lock, so that a thread holding that lock does not
    // meet a half-written record.
    std::lock_guard<std::mutex> guard(s.controller().statisticsLock());
    s.lastSearchStats = stats;
  }
  if (!game.forceMode) postProgress(s, stats, board);
  game.savedMove = move;
  game.savedStats = stats;
  return move;
}

void ponder(Session& s, Board& board, Move move, Move reply, bool uci) {
  GameState& game = s.game;
  trace("# in ponder(), move = " + moveDebugText(move) + " predicted reply = " + moveDebugText(reply));
  game.ponderOk = false;
  game.ponderResult = NullMove;
  s.ponderStats.clear();
  Board* target = &board;
  if (!uci) {
    // Winboard ponders on a separate board, which leaves the game board at the real position.
    // Without a move, a predicted reply or that board there is nothing to ponder on; the return
    // comes before the provisional record and the counter, so neither needs undoing.
    if (move == NullMove || reply == NullMove || !game.ponderBoard) return;
    game.predictedMove = reply;
    BoardState saved = game.ponderBoard->state();
    game.ponderBoard->doMove(reply);
    // The record has no move text and is marked as ponder, by which currentGameRecord skips it and
    // executeMove removes it.
    s.moves.push_back({reply, game.ponderBoard->hashCode, saved, "", true});
    target = game.ponderBoard.get();
  }
  ++game.pondering;
  SearchLimits limits = ponderSearchLimits(s);
  setProtocolConventions(s, limits);
  limits.trace = debugTrace.load(std::memory_order_relaxed);
  capDepth(s, limits);
  trace("# starting to ponder");
  s.runSearch(SearchKind::Ponder,
              [&] { game.ponderResult = s.controller().runBackground(*target, limits, s.ponderStats); });
  --game.pondering;
  trace("# done pondering");
  game.savedMove = game.ponderResult;
  game.savedStats = s.ponderStats;
  // The predicted reply was not played: its provisional record goes.
  if (!uci && !s.moves.empty() && s.moves.back().ponder) s.moves.pop_back();
  trace("# ponder move = " + moveDebugText(game.ponderResult));
  trace("# out of ponder()");
}

}  // namespace ostrel
