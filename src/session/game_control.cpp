#include "session/game_control.h"

#include <algorithm>

#include "core/lines.h"
#include "movegen/notation.h"
#include "session/book_play.h"
#include "session/game_records.h"
#include "session/search_timers.h"
#include "session/tablebase_setup.h"

namespace ostrel {

namespace {

// The session's depth cap on top of the limits.
void capDepth(Session& s, SearchLimits& limits) {
  if (s.searchDepthCap <= 0) return;
  if (limits.type == DepthLimit) {
    limits.depth = std::min(limits.depth, s.searchDepthCap);
    return;
  }
  int cap = s.timers().depthCap.load(std::memory_order_relaxed);
  s.timers().depthCap.store(cap > 0 ? std::min(cap, s.searchDepthCap) : s.searchDepthCap, std::memory_order_relaxed);
}

int monitorSearch(Session& s, const Statistics& stats) {
  SearchTimers::Retarget& r = s.timers().retarget;
  if (r.pending.exchange(false))
    s.controller().setTimeControl(static_cast<TimeControlKind>(r.type.load()), r.target.load(), r.extra.load());
  int cap = s.timers().depthCap.load(std::memory_order_relaxed);
  return cap > 0 && stats.completedDepth >= cap ? 1 : 0;
}

}  // namespace

void installSearchHooks(Session& s) {
  s.controller().setPostFunction([&s](const Statistics& stats) { postProgress(s, stats); });
  s.controller().setMonitorFunction([&s](const Statistics& stats) { return monitorSearch(s, stats); });
}

void postProgress(Session& s, const Statistics& stats) {
  s.game.lastScore = stats.value;
  if (stats.displayValue == INVALID_SCORE) return;
  if (s.reporter.post) s.reporter.post(stats);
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

bool loadPosition(const std::string& fen, Board& out) {
  Board scratch;
  if (!scratch.setFromFen(fen)) return false;
  if (scratch.kingSquare[White] == InvalidSquare || scratch.kingSquare[Black] == InvalidSquare) return false;
  const Color mover = scratch.sideToMove;
  if (scratch.anyAttacks(scratch.kingSquare[opponent(mover)], mover)) return false;
  out = scratch;
  return true;
}

void newGameCommand(Session& s) {
  newGame(s);
  WinboardState& wb = s.winboard;
  wb.positionInvalid = false;
  wb.depthCap = 0;
  wb.clockSeen = false;
  wb.analysisRestart = true;
  s.clock.uciDepthCap = 0;
  if (s.clock.kind == DepthLimit) s.clock.kind = ClockLimit;
}

Move readMoveText(const Board& board, const std::string& text) {
  Move move = parseMove(board, board.sideToMove, SanFormat, text);
  if (move != NullMove) return move;
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() > 3 && isLetter(text[0]) && isDigit(text[1]) && isLetter(text[2]) && isDigit(text[3]))
    return parseMove(board, board.sideToMove, CoordinateFormat, text);
  return NullMove;
}

void executeMove(Session& s, Board& board, Move move) {
  trace("# execute_move: " + moveDebugText(move));
  s.game.lastMove = move;
  s.lastMoveText = moveText(board, move, SanFormat);
  s.log().addMove(board, move, s.lastMoveText, nullptr, s.lastSearchStats.elapsedMs);
  BoardState saved = board.state();
  board.doMove(move);
  if (!s.moves.empty() && s.moves.back().ponder) s.moves.pop_back();
  s.moves.push_back({move, board.hashCode, saved, s.lastMoveText, false});
}

SearchLimits gameSearchLimits(Session& s, const Board& board, bool infinite) {
  TimeControl& tc = s.clock;
  bool uci = s.uci.load(std::memory_order_relaxed);
  SearchLimits limits;
  if (infinite) {
    limits = SearchLimits::infinite();
    tc.timeTarget = UnlimitedTime;
  } else if (tc.kind == DepthLimit) {
    limits = SearchLimits::depthLimit(tc.depthLimit);
  } else if (tc.kind == FixedTime) {
    limits = SearchLimits::fixedTime(fixedTimeBudget(tc.fixedTime));
    tc.timeTarget = tc.lastTimeTarget = tc.fixedTime;
  } else {
    bool trace = debugTrace.load(std::memory_order_relaxed);
    tc.timeTarget =
        uci ? uciTimeTarget(tc, board.sideToMove, false, trace) : wbTimeTarget(tc, s.moves.size(), false, trace);
    tc.lastTimeTarget = tc.timeTarget;
    limits = SearchLimits::clock(tc.timeTarget, xtraTime(tc, board.sideToMove, uci));
  }
  limits.nodes = tc.nodeLimit;
  s.timers().depthCap.store(limits.type == DepthLimit ? 0 : tc.uciDepthCap, std::memory_order_relaxed);
  trace("# entering search, time_target = " + std::to_string(tc.timeTarget));
  trace("# xtra time = " + std::to_string(limits.extraTime));
  return limits;
}

SearchLimits ponderSearchLimits(Session& s) {
  TimeControl& tc = s.clock;
  std::int64_t limit = UnlimitedTime;
  if (s.options.search.strength < 100) {
    limit = tc.lastTimeTarget;
    trace("# limiting ponder time to " + std::to_string(limit));
  }
  SearchLimits limits =
      tc.kind == DepthLimit ? SearchLimits::depthLimit(tc.depthLimit) : SearchLimits::fixedTime(limit);
  limits.nodes = tc.nodeLimit;
  s.timers().depthCap.store(limits.type == DepthLimit ? 0 : tc.uciDepthCap, std::memory_order_relaxed);
  limits.background = true;
  return limits;
}

void applyPonderHit(Session& s, Color side, bool uci, bool ponderingAllowed) {
  TimeControl& tc = s.clock;
  if (tc.kind == DepthLimit) return;
  bool trace = debugTrace.load(std::memory_order_relaxed);
  std::int64_t target;
  if (tc.kind == FixedTime)
    target = fixedTimeBudget(tc.fixedTime);
  else
    target = uci ? uciTimeTarget(tc, side, ponderingAllowed, trace)
                 : wbTimeTarget(tc, s.moves.size(), ponderingAllowed, trace);
  tc.timeTarget = target;
  std::int64_t extra = xtraTime(tc, side, uci);
  if (trace) {
    s.log().writeLine("time_left=" + std::to_string(tc.timeLeft) + " opp_time=" + std::to_string(tc.oppTime) +
                      " time_target=" + std::to_string(target));
    writeLine("# time_target = " + std::to_string(target));
    if (!uci) writeLine("# xtra time = " + std::to_string(extra));
  }
  // The clock kind keeps the root extensions; a fixed time stays fixed.
  TimeControlKind type = tc.kind == FixedTime ? FixedTime : ClockLimit;
  SearchTimers::Retarget& r = s.timers().retarget;
  r.type = type;
  r.target = target;
  r.extra = extra;
  r.pending = true;
  SearchController& controller = s.controller();
  controller.setTimeControl(type, target, extra);
  // The target counts from the start of the ponder search, which may have
  // used it up already: then the watchdog ends it at once.
  if (s.searchKind != SearchKind::None) s.timers().arm(target + extra);
}

Move runGameSearch(Session& s, SearchKind kind, const Board& board, SearchLimits limits, Statistics& out) {
  Move move = NullMove;
  capDepth(s, limits);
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
  game.lastScore = MATE;
  game.ponderResult = NullMove;
  bool uci = s.uci.load(std::memory_order_relaxed);
  Move move = NullMove;
  std::string announcement;
  if (!infinite && s.options.book.bookEnabled && !game.testRunning && rootMoves.empty() &&
      (move = bookMoveFor(s, board, announcement)) != NullMove) {
    stats.clear();
    if (s.reporter.bookMoves) s.reporter.bookMoves(announcement);
  } else {
    stats.clear();
    int level = s.verboseReporting.load(std::memory_order_relaxed) && !uci ? 1
                : debugTrace.load(std::memory_order_relaxed)               ? 3
                                                                           : 0;
    SearchLimits limits = gameSearchLimits(s, board, infinite);
    limits.uciMode = uci;
    limits.traceLevel = level;
    limits.searchMoves = rootMoves;
    capDepth(s, limits);
    s.timers().searchStarting();
    if (limits.type != DepthLimit && limits.timeLimit < UnlimitedTime)
      s.timers().arm(limits.timeLimit + limits.extraTime);
    s.runSearch(SearchKind::Think, [&] { move = s.controller().findBestMove(board, limits, stats); });
    s.timers().disarm();
    trace("# search done : move = " + moveDebugText(move));
  }
  {
    std::lock_guard<std::mutex> guard(s.controller().statisticsLock());
    s.lastSearchStats = stats;
  }
  if (!game.forceMode) postProgress(s, stats);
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
    if (move == NullMove || reply == NullMove || !game.ponderBoard) return;
    game.predictedMove = reply;
    BoardState saved = game.ponderBoard->state();
    game.ponderBoard->doMove(reply);
    s.moves.push_back({reply, game.ponderBoard->hashCode, saved, "", true});
    target = game.ponderBoard.get();
  }
  ++game.pondering;
  SearchLimits limits = ponderSearchLimits(s);
  limits.uciMode = uci;
  limits.traceLevel = debugTrace.load(std::memory_order_relaxed) ? 3 : 0;
  capDepth(s, limits);
  trace("# starting to ponder");
  SearchTimers& timers = s.timers();
  timers.searchStarting();
  if (timers.retarget.pending)
    timers.arm(timers.retarget.target + timers.retarget.extra);
  else if (limits.timeLimit < UnlimitedTime)
    timers.arm(limits.timeLimit);
  s.runSearch(SearchKind::Ponder,
              [&] { game.ponderResult = s.controller().runBackground(*target, limits, s.ponderStats); });
  timers.disarm();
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
