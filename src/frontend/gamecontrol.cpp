/*
 * Runs the searches of the current game and keeps the state around them. search() asks the book
 * hook first and otherwise turns the time control into limits for the controller; ponder()
 * searches in the background, and applyPonderHit gives that search the limits of a normal move.
 * Reports come back on the searching thread through GameReporter, and showIteration writes them in
 * the form the front end expects. execute_move then logs the move, plays it and adds it to the
 * move list. Stop requests that arrive before the controller is ready are remembered and passed on
 * once it is.
 */
#include "frontend/gamecontrol.h"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "frontend/console_report.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/paths.h"
#include "frontend/state.h"
#include "frontend/tablebase_setup.h"
#include "frontend/timecontrol.h"
#include "frontend/uci_report.h"
#include "frontend/winboard_report.h"
#include "movegen/notation.h"
#include "search/time_manager.h"

namespace ostrel {

GameState game;
Statistics mainStats;
Statistics ponderStats;
// Copied from the search's own counters when search() ends, so that execute_move can log the time
// the move took.
Statistics lastSearchStats;
std::atomic<int> verboseReporting{0};
std::atomic<bool> postThinking{false};
GameHooks gameHooks;

namespace {

// Neither is destroyed at exit: the input thread and the search's watchdog
// may still reach them while the process ends.
SearchController* controller = nullptr;
// Set only after `controller` has been assigned. The store and the loads use the default memory
// order, so a thread that reads true also sees the finished pointer.
std::atomic<bool> controllerReady{false};
bool earlyStop = false;  // under the queue lock
Log* logStore = nullptr;

// Shows the game's searches as the protocol wants them. Called on the
// searching thread.
class GameReporter : public SearchReporter {
 public:
  // Console lines for the search about to start (verbose console play).
  void setConsole(bool console) { console_ = console; }

  // Keeps a copy, because the later reports are written relative to the root position.
  void started(const Board& root) override { root_ = root; }
  void iteration(const IterationReport& report) override {
    if (console_) writeLine(consoleIterationLine(report, root_));
    showIteration(report, root_);
  }
  void rootMove(const RootMoveReport& report) override {
    if (uciMode.load(std::memory_order_relaxed)) writeLine(uciRootMoveLine(report, root_));
  }
  void progress(const ProgressReport& report) override {
    if (uciMode.load(std::memory_order_relaxed)) writeLine(uciProgressLine(report));
  }

 private:
  Board root_;
  bool console_ = false;
};

// Never destroyed, like the controller that reports to it.
GameReporter& gameReporter() {
  static GameReporter* reporter = new GameReporter;
  return *reporter;
}

void setProtocolConventions(SearchLimits& limits, bool uci) {
  if (uci) setUciConventions(limits);
}

}  // namespace

void createSearchController() {
  if (controllerReady) return;
  controller = new SearchController(options.search);
  // The reporter and the tablebases are in place before controllerReady is set, so other threads
  // do not reach a half-prepared controller through the functions here.
  installSearchHooks(*controller);
  installTablebases(*controller);
  // A "stop" or "quit" read before the controller existed still counts.
  pendingCommands().withLock([](std::deque<std::string>&) {
    // Setting the flag and reading earlyStop under one lock leaves no gap: a stop made under the
    // same lock either came before and is passed on here, or comes after and goes straight to the
    // controller.
    controllerReady = true;
    if (earlyStop) controller->requestStop();
  });
}

void installSearchHooks(SearchController& c) {
  c.setReporter(&gameReporter());
  c.setMonitorFunction(nullptr);
}

// Call with the queue lock held, since earlyStop is a plain bool.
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

// Does nothing once a log exists, including the default one that gameLog() makes on demand. It
// therefore has to run before the first gameLog() call, or the log options have no effect.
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

void showIteration(const IterationReport& report, const Board& root) {
  // Stored before the tests below, so the last score is kept up to date even when nothing is
  // shown.
  game.lastScore = report.value;
  if (report.score == INVALID_SCORE) return;
  if (verboseReporting.load(std::memory_order_relaxed)) {
    // Verbose play outside UCI gets its lines from GameReporter's console form, so no Winboard
    // line is added.
    if (!uciMode.load(std::memory_order_relaxed)) return;
    for (const std::string& line : uciInfoLines(report, root)) {
      writeLine(line);
      if (debugTrace.load(std::memory_order_relaxed)) gameLog().writeLine(line);
    }
  } else if ((postThinking.load(std::memory_order_relaxed) || game.analyzeMode) &&
             (game.pondering.load(std::memory_order_relaxed) == 0 || game.ponderOk)) {
    // Analysis always shows its thinking; a ponder search only once the
    // predicted move was played.
    writeLine(winboardPostLine(report, root));
  }
}

void postProgress(const Statistics& stats, const Board& root) {
  if (stats.displayValue == INVALID_SCORE) {
    game.lastScore = stats.value;
    return;
  }
  SearchController& c = searchController();
  showIteration(iterationReport(stats, c.elapsedMs(), c.hashFull(), c.options().multiPV), root);
}

// Clears what belongs to the game played so far but not the board or the log, which newGame resets
// itself.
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
  // Must come first: the record is built from the move list, the log and the opponent's name,
  // which are all cleared below.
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
  searchController().setReporter(&gameReporter());
  lazyInitialise();
  searchController().clearHashTables();
  if (icsMode && !game.analyzeMode) writeLine("kib Hello from Ostrel Vireo");
  trace("# finished 'new' processing");
}

// Tries the text as SAN first and as coordinates only if that fails. "e2e4" and "e7e8q" pass the
// letter-digit-letter-digit test; the size test comes first so that the four characters exist.
// Text that fits neither gives NullMove.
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

// The order of the steps counts: the SAN text, the log entry and the saved state need the position
// before the move, while the stored hash code needs the one after it.
void execute_move(Board& board, Move move) {
  trace("# execute_move: " + moveDebugText(move));
  game.lastMove = move;
  lastMoveText = moveText(board, move, SanFormat);
  gameLog().addMove(board, move, lastMoveText, nullptr, lastSearchElapsed());
  BoardState saved = board.state();
  board.doMove(move);
  // If the predicted reply is played, its provisional record, which has an empty SAN text, is
  // replaced by a full one instead of being counted twice.
  if (!gameMoves.empty() && gameMoves.back().ponder) gameMoves.pop_back();
  gameMoves.push_back({move, board.hashCode, saved, lastMoveText, false});
}

namespace {

// The plan of a clock search, as the trace shows it.
TimePlan tracedPlan(const SearchLimits& limits, Color side) {
  const TimePlan plan = TimeManager::plan(limits, side);
  if (debugTrace.load(std::memory_order_relaxed)) {
    writeLine("# movestogo=" + std::to_string(plan.movesToGo) + " time_left=" + std::to_string(limits.timeLeft));
    if (plan.clipped) writeLine("# warning : time_target >= time_left");
  }
  return plan;
}

}  // namespace

// An infinite search overrides the kind of time control. The time targets are written back to the
// time control, where ponderSearchLimits later reads lastTimeTarget.
SearchLimits gameSearchLimits(const Board& board, bool infinite) {
  TimeControl& tc = timeControl;
  bool uci = uciMode.load(std::memory_order_relaxed);
  SearchLimits limits;
  std::int64_t extension = 0;
  if (infinite) {
    limits = SearchLimits::infinite();
    // lastTimeTarget keeps its value, so an infinite search does not change the limit for a later
    // ponder search.
    tc.timeTarget = UnlimitedTime;
  } else if (tc.kind == DepthLimit) {
    limits = SearchLimits::depthLimit(tc.depthLimit);
  } else if (tc.kind == FixedTime) {
    limits = SearchLimits::fixedTime(TimeManager::fixedTimeBudget(tc.fixedTime));
    tc.timeTarget = tc.lastTimeTarget = tc.fixedTime;
  } else {
    limits = clockLimits(tc, uci, gameMoves.size());
    // The plan serves the stored targets and the trace here; the limits returned carry the clock,
    // not the plan.
    const TimePlan plan = tracedPlan(limits, board.sideToMove);
    tc.timeTarget = tc.lastTimeTarget = plan.optimum;
    extension = plan.extension;
  }
  limits.nodes = tc.nodeLimit;
  // A depth search already has its own limit, so the separate cap is set to 0.
  limits.depthCap = limits.type == DepthLimit ? 0 : tc.uciDepthCap;
  trace("# entering search, time_target = " + std::to_string(tc.timeTarget));
  trace("# xtra time = " + std::to_string(extension));
  return limits;
}

SearchLimits ponderSearchLimits() {
  TimeControl& tc = timeControl;
  std::int64_t limit = UnlimitedTime;
  // At full strength pondering gets UnlimitedTime. Below that it gets the last move's target: with
  // strength 80 and a last target of 5000, the limit is fixedTime(5000). A depth limit takes
  // precedence over both.
  if (options.search.strength < 100) {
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

void applyPonderHit(Color side, bool uci, bool ponderingAllowed) {
  TimeControl& tc = timeControl;
  // A depth-limited search has no clock to start, so it runs on with the limit it was given.
  if (tc.kind == DepthLimit) return;
  SearchLimits limits;
  if (tc.kind == FixedTime) {
    limits = SearchLimits::fixedTime(TimeManager::fixedTimeBudget(tc.fixedTime));
  } else {
    limits = clockLimits(tc, uci, gameMoves.size());
    limits.ponderingAllowed = ponderingAllowed;
  }
  const TimePlan plan = limits.type == ClockLimit ? tracedPlan(limits, side) : TimeManager::plan(limits, side);
  tc.timeTarget = plan.optimum;
  if (debugTrace.load(std::memory_order_relaxed)) {
    gameLog().writeLine("time_left=" + std::to_string(tc.timeLeft) + " opp_time=" + std::to_string(tc.oppTime) +
                        " time_target=" + std::to_string(plan.optimum));
    writeLine("# time_target = " + std::to_string(plan.optimum));
    if (!uci) writeLine("# xtra time = " + std::to_string(plan.extension));
  }
  // Passes the new limits to the controller, whose search began with the open or reduced ponder
  // limits.
  searchController().ponderHit(limits);
}

void endOfSearchTimers() { searchController().cancelPonderHit(); }

Move search(SearchController& controller, Board& board, const std::vector<Move>& rootMoves, Statistics& stats,
            bool infinite) {
  trace("# in search()");
  lazyInitialise();
  lastSearchStats.clear();
  // Stands until the first report or postProgress stores a real value.
  game.lastScore = MATE;
  game.ponderResult = NullMove;
  bool uci = uciMode.load(std::memory_order_relaxed);
  Move move = NullMove;
  std::string announcement;
  // The hook is called last, only when every other condition holds: no book move in infinite
  // searches, in test runs or when the root moves are restricted. A NullMove from the book leads
  // to the normal search below.
  if (!infinite && options.book.bookEnabled && !game.testRunning && rootMoves.empty() && gameHooks.bookMove &&
      (move = gameHooks.bookMove(board, announcement)) != NullMove) {
    stats.clear();
    // The "(" belongs here because bookMoveFor cuts it off: "info string book moves: (e4 60, d4
    // 40), choosing e4".
    if (uci)
      writeLine("info string book moves: (" + announcement);
    else if (icsMode)
      writeLine(std::string(game.opponentIsComputer ? "tellics kibitz" : "tellics whisper") + " book moves: (" +
                announcement);
  } else {
    stats.clear();
    // Verbose console play shows console lines instead of the trace.
    const bool console = verboseReporting.load(std::memory_order_relaxed) && !uci;
    SearchLimits limits = gameSearchLimits(board, infinite);
    setProtocolConventions(limits, uci);
    limits.trace = !console && debugTrace.load(std::memory_order_relaxed);
    limits.searchMoves = rootMoves;
    gameReporter().setConsole(console);
    move = controller.findBestMove(board, limits, stats);
    // Switched off again because ponder searches share this reporter.
    gameReporter().setConsole(false);
    if (console)
      for (const std::string& line : consoleSummaryLines(stats)) writeLine(line);
    trace("# search done : move = " + moveDebugText(move));
  }
  // Done for book moves as well, so the time logged with a move does not come from an earlier
  // search.
  lastSearchStats = stats;
  if (!game.forceMode) postProgress(stats, board);
  game.savedMove = move;
  game.savedStats = stats;
  return move;
}

// In UCI mode `board` is searched as it stands, since the front end's position already includes
// the expected reply. Otherwise the reply is played on game.ponderBoard, so the game board itself
// stays unchanged.
void ponder(Board& board, Move move, Move reply, bool uci) {
  trace("# in ponder(), move = " + moveDebugText(move) + " predicted reply = " + moveDebugText(reply));
  game.ponderOk = false;
  game.ponderResult = NullMove;
  ponderStats.clear();
  Board* target = &board;
  if (!uci) {
    // Returns before the counter goes up and before a provisional record is added, so nothing has
    // to be undone.
    if (move == NullMove || reply == NullMove || !game.ponderBoard) return;
    game.predictedMove = reply;
    BoardState saved = game.ponderBoard->state();
    game.ponderBoard->doMove(reply);
    // The ponder flag is how execute_move, the game record and the end of this function recognise
    // the entry as provisional.
    gameMoves.push_back({reply, game.ponderBoard->hashCode, saved, "", true});
    target = game.ponderBoard.get();
  }
  // Raised for the whole background search; showIteration reads it to hold back Winboard thinking
  // lines until ponderOk is set.
  ++game.pondering;
  SearchLimits limits = ponderSearchLimits();
  setProtocolConventions(limits, uci);
  limits.trace = debugTrace.load(std::memory_order_relaxed);
  trace("# starting to ponder");
  game.ponderResult = searchController().runBackground(*target, limits, ponderStats);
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
