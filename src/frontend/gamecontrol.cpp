#include "frontend/gamecontrol.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/network_setup.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/paths.h"
#include "frontend/state.h"
#include "frontend/tablebase_setup.h"
#include "frontend/timecontrol.h"
#include "movegen/notation.h"

namespace ostrel {

GameState game;
Statistics mainStats;
Statistics ponderStats;
Statistics lastSearchStats;
std::atomic<int> verboseReporting{0};
std::atomic<bool> postThinking{false};
GameHooks gameHooks;

namespace {

// Neither is destroyed at exit: the input thread and the watchdog may still
// reach them while the process ends.
SearchController* controller = nullptr;
std::atomic<bool> controllerReady{false};
bool earlyStop = false;  // under the queue lock
Log* logStore = nullptr;

// A ponder hit computed on the input thread. The search may not have stored
// its own limits yet when it arrives, so the search's monitor applies it
// again once it runs.
struct PendingRetarget {
  std::atomic<bool> pending{false};
  std::atomic<int> type{ClockLimit};
  std::atomic<std::int64_t> target{0};
  std::atomic<std::int64_t> extra{0};
};
PendingRetarget retarget;

// The search checks the clock only every thousand nodes or so, and a ponder
// search converted by a ponder hit keeps the long check interval of an
// endless search: on a nearly empty clock either can overrun. The watchdog
// ends the search at the latest moment the plan allows.
class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  void arm(Clock::time_point deadline) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!started_) {
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
    deadline_ = deadline;
    armed_ = true;
    cv_.notify_one();
  }
  void disarm() {
    std::lock_guard<std::mutex> guard(mutex_);
    armed_ = false;
    cv_.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!armed_) {
        cv_.wait(lock);
      } else if (Clock::now() < deadline_) {
        cv_.wait_until(lock, deadline_);
      } else {
        // Again every millisecond until the search has returned: a stop
        // that comes while the search is still setting up would be lost.
        controller->terminateNow();
        cv_.wait_for(lock, std::chrono::milliseconds(1));
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  Clock::time_point deadline_;
  bool armed_ = false;
  bool started_ = false;
};

// Never destroyed: its thread may still wait when the process ends.
Watchdog& watchdog() {
  static Watchdog* dog = new Watchdog;
  return *dog;
}

// When the current search started, for the watchdog's deadlines.
std::atomic<std::int64_t> searchStartNs{0};

void searchStarting() {
  searchStartNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Watchdog::Clock::now().time_since_epoch()).count();
}

void armWatchdog(std::int64_t limitMs) {
  Watchdog::Clock::time_point start{std::chrono::nanoseconds(searchStartNs.load())};
  watchdog().arm(start + std::chrono::milliseconds(limitMs));
}

// "go depth N" beside a clock: the search ends at whichever comes first.
std::atomic<int> depthCap{0};

int monitorSearch(const Statistics& stats) {
  if (retarget.pending.exchange(false))
    controller->setTimeControl(static_cast<TimeControlKind>(retarget.type.load()), retarget.target.load(),
                               retarget.extra.load());
  int cap = depthCap.load(std::memory_order_relaxed);
  return cap > 0 && stats.completedDepth >= cap ? 1 : 0;
}

}  // namespace

void createSearchController() {
  if (controllerReady) return;
  controller = new SearchController(options.search);
  installSearchHooks(*controller);
  installTablebases(*controller);
  installNetwork(*controller);
  // A "stop" or "quit" read before the controller existed still counts.
  pendingCommands().withLock([](std::deque<std::string>&) {
    controllerReady = true;
    if (earlyStop) controller->requestStop();
  });
}

void installSearchHooks(SearchController& c) {
  c.setPostFunction(postProgress);
  c.setMonitorFunction(monitorSearch);
}

void requestSearchStop() {
  if (controllerReady)
    controller->requestStop();
  else
    earlyStop = true;
}

void clearSearchStop() {
  if (controllerReady)
    controller->clearStopRequest();
  else
    earlyStop = false;
}

SearchController& searchController() {
  if (!controllerReady) createSearchController();
  return *controller;
}

bool searchControllerExists() { return controllerReady; }

void createGameLog() {
  if (logStore) return;
  std::string path = options.log.pathName.empty() ? programRelativePath("ostrel.log") : options.log.pathName;
  logStore = new Log(options.log.enabled != 0, options.log.append != 0, path, std::cerr);
  logStore->start();
}

Log& gameLog() {
  if (!logStore) logStore = new Log();
  return *logStore;
}

void postProgress(const Statistics& stats) {
  game.lastScore = stats.value;
  if (stats.displayValue == INVALID_SCORE) return;
  if (verboseReporting.load(std::memory_order_relaxed)) {
    if (!uciMode.load(std::memory_order_relaxed)) return;
    SearchController& c = searchController();
    for (const std::string& line : uciInfoLines(stats, c.elapsedMs(), c.hashFull(), c.options().multiPV)) {
      writeLine(line);
      if (debugTrace.load(std::memory_order_relaxed)) gameLog().writeLine(line);
    }
  } else if ((postThinking.load(std::memory_order_relaxed) || game.analyzeMode) &&
             (game.pondering.load(std::memory_order_relaxed) == 0 || game.ponderOk)) {
    // Analysis always shows its thinking; a ponder search only once the
    // predicted move was played.
    writeLine(winboardPostLine(stats, searchController().elapsedMs()));
  }
}

void resetGameRecords() {
  mainStats.clear();
  ponderStats.clear();
  lastSearchStats.clear();
  game.lastMove = NullMove;
  game.predictedMove = NullMove;
  game.ponderResult = NullMove;
  lastMoveText.clear();
  gameMoves.clear();
  game.pondering = 0;
  game.ponderOk = false;
}

void newGame() {
  if (!game.analyzeMode && gameHooks.saveGame) gameHooks.saveGame();
  gameBoard().setToStart();
  gameLog().clear();
  if (!uciMode.load(std::memory_order_relaxed)) gameLog().writeHeader();
  game.computerPlaysWhite = false;
  game.forceMode = false;
  game.drawClaimed = 0;
  game.gameEnd = false;
  game.testRunning = false;
  game.opponentIsComputer = false;
  game.opponentName.clear();
  resetGameRecords();
  game.startFen.clear();
  searchController().setPostFunction(postProgress);
  lazyInitialise();
  searchController().clearHashTables();
  if (icsMode && !game.analyzeMode) writeLine("kib Hello from Ostrel Vireo");
  trace("# finished 'new' processing");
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

std::int64_t lastSearchElapsed() { return lastSearchStats.elapsedMs; }

void execute_move(Board& board, Move move) {
  trace("# execute_move: " + moveDebugText(move));
  game.lastMove = move;
  lastMoveText = moveText(board, move, SanFormat);
  gameLog().addMove(board, move, lastMoveText, nullptr, lastSearchElapsed());
  BoardState saved = board.state();
  board.doMove(move);
  if (!gameMoves.empty() && gameMoves.back().ponder) gameMoves.pop_back();
  gameMoves.push_back({move, board.hashCode, saved, lastMoveText, false});
}

SearchLimits gameSearchLimits(const Board& board, bool infinite) {
  TimeControl& tc = timeControl;
  bool uci = uciMode.load(std::memory_order_relaxed);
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
        uci ? uciTimeTarget(tc, board.sideToMove, false, trace) : wbTimeTarget(tc, gameMoves.size(), false, trace);
    tc.lastTimeTarget = tc.timeTarget;
    limits = SearchLimits::clock(tc.timeTarget, xtraTime(tc, board.sideToMove, uci));
  }
  limits.nodes = tc.nodeLimit;
  depthCap.store(limits.type == DepthLimit ? 0 : tc.uciDepthCap, std::memory_order_relaxed);
  trace("# entering search, time_target = " + std::to_string(tc.timeTarget));
  trace("# xtra time = " + std::to_string(limits.extraTime));
  return limits;
}

SearchLimits ponderSearchLimits() {
  TimeControl& tc = timeControl;
  std::int64_t limit = UnlimitedTime;
  if (options.search.strength < 100) {
    limit = tc.lastTimeTarget;
    trace("# limiting ponder time to " + std::to_string(limit));
  }
  SearchLimits limits =
      tc.kind == DepthLimit ? SearchLimits::depthLimit(tc.depthLimit) : SearchLimits::fixedTime(limit);
  limits.nodes = tc.nodeLimit;
  depthCap.store(limits.type == DepthLimit ? 0 : tc.uciDepthCap, std::memory_order_relaxed);
  limits.background = true;
  return limits;
}

void applyPonderHit(Color side, bool uci, bool ponderingAllowed) {
  TimeControl& tc = timeControl;
  if (tc.kind == DepthLimit) return;
  bool trace = debugTrace.load(std::memory_order_relaxed);
  std::int64_t target;
  if (tc.kind == FixedTime)
    target = fixedTimeBudget(tc.fixedTime);
  else
    target = uci ? uciTimeTarget(tc, side, ponderingAllowed, trace)
                 : wbTimeTarget(tc, gameMoves.size(), ponderingAllowed, trace);
  tc.timeTarget = target;
  std::int64_t extra = xtraTime(tc, side, uci);
  if (trace) {
    gameLog().writeLine("time_left=" + std::to_string(tc.timeLeft) + " opp_time=" + std::to_string(tc.oppTime) +
                        " time_target=" + std::to_string(target));
    writeLine("# time_target = " + std::to_string(target));
    if (!uci) writeLine("# xtra time = " + std::to_string(extra));
  }
  // The clock kind keeps the root extensions; a fixed time stays fixed.
  TimeControlKind type = tc.kind == FixedTime ? FixedTime : ClockLimit;
  retarget.type = type;
  retarget.target = target;
  retarget.extra = extra;
  retarget.pending = true;
  SearchController& controller = searchController();
  controller.setTimeControl(type, target, extra);
  // The target counts from the start of the ponder search, which may have
  // used it up already: then the watchdog ends it at once. A search about
  // to start arms it itself.
  if (controller.searching()) armWatchdog(target + extra);
}

void endOfSearchTimers() {
  watchdog().disarm();
  retarget.pending = false;
}

Move search(SearchController& controller, Board& board, const std::vector<Move>& rootMoves, Statistics& stats,
            bool infinite) {
  trace("# in search()");
  lazyInitialise();
  lastSearchStats.clear();
  game.lastScore = MATE;
  game.ponderResult = NullMove;
  bool uci = uciMode.load(std::memory_order_relaxed);
  Move move = NullMove;
  std::string announcement;
  if (!infinite && options.book.bookEnabled && !game.testRunning && rootMoves.empty() && gameHooks.bookMove &&
      (move = gameHooks.bookMove(board, announcement)) != NullMove) {
    stats.clear();
    if (uci)
      writeLine("info string book moves: (" + announcement);
    else if (icsMode)
      writeLine(std::string(game.opponentIsComputer ? "tellics kibitz" : "tellics whisper") + " book moves: (" +
                announcement);
  } else {
    stats.clear();
    int level = verboseReporting.load(std::memory_order_relaxed) && !uci ? 1
                : debugTrace.load(std::memory_order_relaxed)             ? 3
                                                                         : 0;
    SearchLimits limits = gameSearchLimits(board, infinite);
    limits.uciMode = uci;
    limits.traceLevel = level;
    limits.searchMoves = rootMoves;
    searchStarting();
    if (limits.type != DepthLimit && limits.timeLimit < UnlimitedTime)
      armWatchdog(limits.timeLimit + limits.extraTime);
    move = controller.findBestMove(board, limits, stats);
    watchdog().disarm();
    trace("# search done : move = " + moveDebugText(move));
  }
  lastSearchStats = stats;
  if (!game.forceMode) postProgress(stats);
  game.savedMove = move;
  game.savedStats = stats;
  return move;
}

void ponder(Board& board, Move move, Move reply, bool uci) {
  trace("# in ponder(), move = " + moveDebugText(move) + " predicted reply = " + moveDebugText(reply));
  game.ponderOk = false;
  game.ponderResult = NullMove;
  ponderStats.clear();
  Board* target = &board;
  if (!uci) {
    if (move == NullMove || reply == NullMove || !game.ponderBoard) return;
    game.predictedMove = reply;
    BoardState saved = game.ponderBoard->state();
    game.ponderBoard->doMove(reply);
    gameMoves.push_back({reply, game.ponderBoard->hashCode, saved, "", true});
    target = game.ponderBoard.get();
  }
  ++game.pondering;
  SearchLimits limits = ponderSearchLimits();
  limits.uciMode = uci;
  limits.traceLevel = debugTrace.load(std::memory_order_relaxed) ? 3 : 0;
  trace("# starting to ponder");
  searchStarting();
  if (retarget.pending)
    armWatchdog(retarget.target + retarget.extra);
  else if (limits.timeLimit < UnlimitedTime)
    armWatchdog(limits.timeLimit);
  game.ponderResult = searchController().runBackground(*target, limits, ponderStats);
  watchdog().disarm();
  --game.pondering;
  trace("# done pondering");
  game.savedMove = game.ponderResult;
  game.savedStats = ponderStats;
  // The predicted reply was not played: its provisional record goes.
  if (!uci && !gameMoves.empty() && gameMoves.back().ponder) gameMoves.pop_back();
  trace("# ponder move = " + moveDebugText(game.ponderResult));
  trace("# out of ponder()");
}

}  // namespace ostrel
