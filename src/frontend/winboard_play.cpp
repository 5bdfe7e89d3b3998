#include "frontend/winboard_play.h"

#include <deque>
#include <mutex>
#include <sstream>

#include "frontend/book_play.h"
#include "frontend/commands.h"
#include "frontend/game.h"
#include "frontend/gamecontrol.h"
#include "frontend/input.h"
#include "frontend/moveoutput.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/search_input.h"
#include "frontend/state.h"
#include "frontend/timecontrol.h"
#include "frontend/winboard.h"
#include "movegen/generate.h"
#include "movegen/notation.h"
#include "search/controller.h"

namespace ostrel {

namespace {

// Guarded by the queue lock. Set from just before a ponder or analysis
// search starts until its result has been looked at: meanwhile every line
// goes to check_command, also those that come before the search has quite
// started (queued, they would wait behind an endless search). A ponder hit
// is taken only while it is set.
bool backgroundArmed = false;

void queueLocked(std::deque<std::string>& lines, const std::string& line) {
  if (debugTrace.load(std::memory_order_relaxed))
    writeLine("# adding to pending list " + line + ", list size=" + std::to_string(lines.size()));
  lines.push_back(line);
}

// False when lines already wait: they are for the main loop, not for a search.
bool armBackground() {
  return pendingCommands().withLock([](std::deque<std::string>& lines) {
    if (!lines.empty()) return false;
    searchController().clearStopRequest();
    backgroundArmed = true;
    return true;
  });
}

// Whether the predicted move was played while armed.
bool disarmBackground() {
  return pendingCommands().withLock([](std::deque<std::string>&) {
    backgroundArmed = false;
    // A stop or a ponder hit meant for this search must not reach the next one.
    searchController().clearStopRequest();
    searchController().cancelPonderHit();
    return game.ponderOk.load();
  });
}

// The stop request stays until the search sees it at its next clock check,
// even when the search has not started yet.
void stopBackground() {
  pendingCommands().withLock([](std::deque<std::string>&) {
    if (backgroundArmed) searchController().requestStop();
  });
}

std::string commandWord(const std::string& line) { return line.substr(0, line.find(' ')); }

// The move text of a line: after "usermove", leading non-letters removed.
std::string moveTextOf(const std::string& line) {
  std::size_t blank = line.find(' ');
  return moveTextFrom(commandWord(line) == "usermove" && blank != std::string::npos ? line.substr(blank + 1) : line);
}

bool isMoveLine(const std::string& line) { return commandWord(line) == "usermove" || looksLikeMove(line); }

// Replies "Illegal move" to a move-shaped line that is not legal on `board`;
// the legal move, or NullMove.
Move readOrRefuse(const Board& board, const std::string& line) {
  std::string text = moveTextOf(line);
  Move move = winboard.positionInvalid ? NullMove : readMoveText(board, text);
  if (isNullMove(move) && isMoveLine(line)) writeLine("Illegal move: " + text);
  return move;
}

// "ping" during a background search: answered now unless earlier lines wait.
void pingNow(const std::string& line, const std::string& args) {
  bool queued = pendingCommands().withLock([&](std::deque<std::string>& lines) {
    if (lines.empty()) return false;
    lines.push_back(line);
    return true;
  });
  if (!queued) writeLine(pongText(args));
}

void runNow(const std::string& line) { do_command(line, gameBoard()); }

bool analysisCheck(const std::string& line, const std::string& word, const std::string& args) {
  bool stop = false;
  if (line == "undo" || line == "remove" || word == "setboard" || line == "edit" || line == "quit" || line == "new" ||
      word == "usermove") {
    addPending(line);
    stop = true;
  } else if (line == "exit") {
    game.analyzeMode = false;
    stop = true;
  } else if (line == "bk") {
    runNow(line);
  } else if (line == ".") {
    statusLine();
  } else if (word == "ping") {
    pingNow(line, args);
  } else if (line == "hint") {
  } else if (!isNullMove(readOrRefuse(gameBoard(), line))) {
    addPending(line);
    stop = true;
  }
  return stop;
}

// A move while the engine ponders: the predicted one turns the ponder search
// into the engine's own search; any other stops it and waits in the queue.
bool moveDuringSearch(const std::string& line) {
  Move move = readOrRefuse(gameBoard(), line);
  if (isNullMove(move)) {
    if (!isMoveLine(line)) trace("# warning: move string not parsed");
    return false;
  }
  trace("# predicted move = " + moveDebugText(game.predictedMove) + " last move = " + moveDebugText(move));
  if (game.forceMode || game.analyzeMode || game.pondering.load() == 0) {
    addPending(line);
    return true;
  }
  if (!movesEqual(move, game.predictedMove)) {
    trace("# ponder not ok");
    game.ponderOk = false;
    addPending(line);
    return true;
  }
  // Taken only while the main thread has not yet looked at the ponder
  // result; otherwise the move waits in the queue like any other.
  // The new limits are set under the lock too, so that they reach this
  // search and no later one.
  bool taken = pendingCommands().withLock([&](std::deque<std::string>& lines) {
    if (!backgroundArmed) {
      queueLocked(lines, line);
      return false;
    }
    trace("# ponder ok");
    game.ponderOk = true;
    applyPonderHit(gameBoard().sideToMove == White ? Black : White, false, true);
    return true;
  });
  return !taken;
}

}  // namespace

void statusLine() {
  SearchController& c = searchController();
  std::lock_guard<std::mutex> guard(c.statisticsLock());
  const Statistics& s = mainStats;
  const std::int64_t elapsed = c.searching() ? c.elapsedMs() : s.elapsedMs;
  writeLine("stat01: " + std::to_string(elapsed / 10) + " " + std::to_string(s.nodes.load()) + " " +
            std::to_string(s.depth) + " " + std::to_string(s.movesLeft) + " " + std::to_string(s.rootMoves));
}

bool backgroundRunning() {
  return pendingCommands().withLock([](std::deque<std::string>&) { return backgroundArmed; });
}

void routeWinboardLine(const std::string& line) {
  const bool armed = pendingCommands().withLock([&](std::deque<std::string>& lines) {
    if (!backgroundArmed) queueLocked(lines, line);
    return backgroundArmed;
  });
  if (armed && winboardCheckCommand(line)) stopBackground();
}

bool winboardCheckCommand(const std::string& line) {
  trace("# check_command: " + line);
  const std::string word = commandWord(line);
  const std::size_t argsAt = line.find_first_not_of(' ', word.size());
  const std::string args = argsAt == std::string::npos ? std::string() : line.substr(argsAt);
  if (game.analyzeMode) return analysisCheck(line, word, args);
  static const char* const queueAndStopLines[] = {"quit",    "end", "new",  "remove", "undo",  "edit",
                                                  "analyze", "go",  "exit", "white",  "black", "playother"};
  static const char* const ignoredLines[] = {"random", "depth", "savegame", "bk", "bogus", "accepted"};
  static const char* const nowWords[] = {"level", "st", "sd", "time", "otim", "name", "rating", "option"};
  static const char* const nowLines[] = {"post", "nopost", "computer", "easy", "hard", "hint", "draw"};
  static const char* const queuedWords[] = {"cores", "memory", "egtpath"};
  for (const char* text : queueAndStopLines)
    if (line == text) {
      addPending(line);
      return true;
    }
  if (word == "test" || word == "setboard") {
    addPending(line);
    return true;
  }
  for (const char* text : ignoredLines)
    if (line == text) return false;
  if (word == "ics") return false;
  if (line == "?") {
    trace("# terminating.");
    return true;
  }
  if (word == "ping") {
    pingNow(line, args);
    return false;
  }
  // Once a line waits in the queue (a "new", say), the lines after it wait
  // too: run at once they would act before it ("force" undone by "new").
  const bool earlierWaiting = !pendingEmpty();
  for (const char* text : nowWords)
    if (word == text) {
      earlierWaiting ? addPending(line) : runNow(line);
      return false;
    }
  for (const char* text : nowLines)
    if (line == text) {
      earlierWaiting ? addPending(line) : runNow(line);
      return false;
    }
  for (const char* text : queuedWords)
    if (word == text) {
      addPending(line);
      return false;
    }
  if (line == "resign" || word == "result") {
    addPending(line);
    game.gameEnd = true;
    trace("# received_result: " + line);
    std::lock_guard<std::mutex> guard(searchController().statisticsLock());
    (game.pondering.load() ? ponderStats : mainStats).state = TerminatedState;
    return true;
  }
  if (line == "force") {
    if (earlierWaiting)
      addPending(line);
    else
      game.forceMode = true;
    return true;
  }
  if (earlierWaiting && isMoveLine(line)) {
    addPending(line);
    return true;
  }
  return moveDuringSearch(line);
}

namespace {

// A game end ("result", "new", "quit", "resign") waits in the queue before
// the next move.
bool gameEndPending(const Board& board) {
  return pendingCommands().withLock([&](std::deque<std::string>& lines) {
    for (const std::string& line : lines) {
      if (commandWord(line) == "result" || line == "new" || line == "quit" || line == "resign") {
        trace("# game end signal in pending stack");
        return true;
      }
      if (commandWord(line) == "usermove" || !isNullMove(readMoveText(board, line))) return false;
    }
    return false;
  });
}

// Thinks on the opponent's time after the engine's move `result`, as long as
// the opponent keeps playing the predicted replies.
void ponderLoop(Board& board, Move result) {
  while (!game.forceMode && !game.analyzeMode && !game.gameEnd && game.drawClaimed == 0 && !game.easy &&
         timeControl.timeTarget >= 100) {
    game.ponderOk = false;
    if (check_pending(board) != 0) return;
    if (!armBackground()) return;
    ponder(board, result, mainStats.ponderMove(), false);
    // The predicted reply is made here rather than on the input thread, so
    // that only the main thread ever touches the game board and its record;
    // it was played even if the search is not to be used.
    const bool hit = disarmBackground();
    if (hit) execute_move(board, game.predictedMove);
    if (check_pending(board) == 1) break;
    if (!hit || isNullMove(game.ponderResult) || game.gameEnd || game.forceMode || game.analyzeMode) {
      trace("# ponder failed, exiting ponder loop");
      game.ponderResult = NullMove;
      break;
    }
    trace("# sending ponder move");
    mainStats = ponderStats;
    result = game.ponderResult;
    game.ponderResult = NullMove;
    game.predictedMove = NullMove;
    postProgress(mainStats, board);
    sendMove(board, result, mainStats);
  }
}

}  // namespace

void handleUserMove(Board& board, Move move, const std::string& text) {
  trace("# got move: " + text);
  execute_move(board, move);
  if (game.forceMode || game.analyzeMode) return;
  Move result;
  if (movesEqual(move, game.predictedMove) && !isNullMove(game.ponderResult)) {
    trace("# pondering complete already");
    trace("# sending ponder move " + moveDebugText(game.ponderResult));
    result = game.ponderResult;
    mainStats = ponderStats;
    postProgress(mainStats, board);
  } else {
    game.ponderResult = NullMove;
    game.predictedMove = NullMove;
    result = search(searchController(), board, {}, mainStats, false);
    trace("# state = " + std::to_string(mainStats.state));
  }
  if (mainStats.endOfGame) game.gameEnd = true;
  trace(std::string("# game_end = ") + (game.gameEnd ? "1" : "0"));
  game.ponderResult = NullMove;
  game.predictedMove = NullMove;
  // Only a look: whatever else waits (a "ping") is answered after the move.
  if (gameEndPending(board)) {
    game.gameEnd = true;
    return;
  }
  if (game.forceMode) return;
  sendMove(board, result, mainStats);
  ponderLoop(board, result);
}

void winboardGo(Board& board) {
  game.forceMode = false;
  if (winboard.positionInvalid) return;
  game.computerPlaysWhite = board.sideToMove == White;
  Move move = search(searchController(), board, {}, mainStats, false);
  if (mainStats.endOfGame) game.gameEnd = true;
  if (!game.forceMode) sendMove(board, move, mainStats);
}

void analysisLoop(Board& board) {
  trace("# entering analysis mode");
  while (game.analyzeMode && !quitRequested.load(std::memory_order_relaxed)) {
    const std::uint64_t hash = board.hashCode;
    lastSearchStats.clear();
    mainStats.clear();
    game.lastScore = MATE;
    trace("# entering analysis search");
    if (!winboard.positionInvalid) {
      // Not marked as a background search: those keep their lines to
      // themselves, and analysis is there to be watched.
      SearchLimits limits = SearchLimits::infinite();
      limits.trace = debugTrace.load(std::memory_order_relaxed);
      if (armBackground()) {
        Move move = searchController().runBackground(board, limits, mainStats);
        disarmBackground();
        trace("# search done : move = " + moveDebugText(move));
        lastSearchStats = mainStats;
        postProgress(mainStats, board);
      }
    }
    trace("# analysis mode: out of search");
    const int pending = do_all_pending(board);
    if (pending == 2) {
      game.analyzeMode = false;
      quitRequested.fetch_add(1, std::memory_order_relaxed);
      inputEvent().signal();
      break;
    }
    // A new game is analysed afresh even when its position is the same.
    bool restart = pending == 1;
    while (board.hashCode == hash && game.analyzeMode && !restart && !quitRequested.load(std::memory_order_relaxed)) {
      trace("# analysis mode: wait for input");
      std::string line;
      if (!takePending(line)) {
        inputEvent().wait();
        continue;
      }
      if (line == "exit") {
        game.analyzeMode = false;
      } else if (line == "quit" || !do_command(line, board)) {
        game.analyzeMode = false;
        quitRequested.fetch_add(1, std::memory_order_relaxed);
        inputEvent().signal();
      } else if (line == "new") {
        restart = true;
      }
    }
  }
  trace("# exiting analysis mode");
}

void hint(Board& board) {
  if (std::string book = bookHintText(board, currentBookMoves(board)); !book.empty()) {
    writeLine(book);
    return;
  }
  // The reply the last search expects, once the engine's move is on the board.
  Move reply;
  {
    std::lock_guard<std::mutex> guard(searchController().statisticsLock());
    reply = lastSearchStats.ponderMove();
  }
  if (!isNullMove(reply) && board.validMove(reply) && isLegalMove(board, reply)) {
    writeLine("Hint: " + moveText(board, reply, SanFormat));
    return;
  }
  // Not from the input thread: only the main thread starts searches.
  if (game.pondering.load() != 0 || searchController().searching() || backgroundRunning()) return;
  trace("# computing hint");
  Statistics stats;
  SearchLimits limits = SearchLimits::depthLimit(4);
  limits.background = true;
  Move move = searchController().runBackground(board, limits, stats);
  if (!isNullMove(move)) writeLine("Hint: " + moveText(board, move, SanFormat));
}

void listBookMoves(Board& board) {
  lazyInitialise();
  std::istringstream lines(bookListText(board, currentBookMoves(board)));
  for (std::string line; std::getline(lines, line);) writeLine(line);
}

void takeBack(Board& board) {
  Log& log = gameLog();
  if (log.current() == 0 || gameMoves.empty()) return;
  const GameMove last = gameMoves.back();
  board.undoMove(last.move, last.state);
  log.dropLast();
  gameMoves.pop_back();
  lastSearchStats.clear();
  game.lastMove = log.current() > 0 ? log.last().move : NullMove;
  lastMoveText = log.current() > 0 ? log.last().moveText : std::string();
  game.gameEnd = false;
}

}  // namespace ostrel
