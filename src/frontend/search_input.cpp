#include "frontend/search_input.h"

#include <deque>

#include "frontend/commands.h"
#include "frontend/game.h"
#include "frontend/gamecontrol.h"
#include "frontend/input.h"
#include "frontend/moveoutput.h"
#include "frontend/output.h"
#include "frontend/state.h"
#include "frontend/timecontrol.h"

namespace ostrel {

namespace {

enum class GoPhase { Idle, Queued, Running, Held };

// Guarded by the queue lock.
struct UciGo {
  int outstanding = 0;  // routed "go" lines without their "bestmove" yet
  GoPhase phase = GoPhase::Idle;
  bool ponder = false;     // the running or held search is a ponder search
  int ponderhits = 0;      // since the "go" was routed
  bool discard = false;    // a ponder search ended by "position"/"ucinewgame"
  bool endless = false;    // infinite or ponder: only "stop" ends it
  bool inputEnded = false;
};
UciGo uciGo;

std::string commandWord(const std::string& line) { return line.substr(0, line.find(' ')); }

void queueLocked(std::deque<std::string>& lines, const std::string& line) {
  if (debugTrace.load(std::memory_order_relaxed))
    writeLine("# adding to pending list " + line + ", list size=" + std::to_string(lines.size()));
  lines.push_back(line);
}

// One "go" fewer; called under the lock.
void goAnswered() {
  if (uciGo.outstanding > 0) --uciGo.outstanding;
  uciGo.phase = uciGo.outstanding > 0 ? GoPhase::Queued : GoPhase::Idle;
  uciGo.ponderhits = 0;
  uciGo.discard = false;
  if (uciGo.outstanding == 0) clearSearchStop();
}

void stopSearch() { requestSearchStop(); }

enum class Act { None, SendHeld, Retarget, ReadyOk };

bool routeUci(const std::string& line) {
  std::string word = commandWord(line);
  Act act = Act::None;
  bool heldWasPonder = false;
  pendingCommands().withLock([&](std::deque<std::string>& lines) {
    if (uciGo.phase == GoPhase::Held) {
      trace("# got command in wait state: " + line);
      if (line == "stop" || line == "ponderhit") {
        act = Act::SendHeld;
        heldWasPonder = uciGo.ponder;
        goAnswered();
        return;
      }
      if (line == "quit" || word == "position" || word == "go" || line == "ucinewgame") {
        // The held move is given up: the front end has moved on.
        goAnswered();
      }
    }
    if (word == "go") {
      if (uciGo.outstanding == 0) {
        clearSearchStop();
        uciGo.phase = GoPhase::Queued;
        uciGo.ponderhits = 0;
        uciGo.discard = false;
      }
      ++uciGo.outstanding;
      queueLocked(lines, line);
    } else if (line == "stop") {
      // A "stop" with nothing to stop is ignored.
      if (uciGo.outstanding > 0) stopSearch();
    } else if (line == "ponderhit") {
      if (uciGo.outstanding > 0) {
        ++uciGo.ponderhits;
        if (uciGo.phase == GoPhase::Running && uciGo.ponder) act = Act::Retarget;
      }
    } else if (line == "isready" && uciGo.outstanding > 0) {
      act = Act::ReadyOk;
    } else if (line == "quit") {
      stopSearch();
      queueLocked(lines, line);
    } else if (word == "position" || line == "ucinewgame") {
      if (uciGo.phase == GoPhase::Running && uciGo.ponder) {
        uciGo.discard = true;
        stopSearch();
      }
      queueLocked(lines, line);
    } else {
      queueLocked(lines, line);
    }
  });
  switch (act) {
    case Act::SendHeld:
      if (heldWasPonder) postProgress(game.savedStats);
      sendMove(gameBoard(), game.savedMove, game.savedStats);
      break;
    case Act::Retarget:
      game.ponderOk = true;
      applyPonderHit(gameBoard().sideToMove, true, !game.easy);
      game.pondering = 0;
      postProgress(ponderStats);
      break;
    case Act::ReadyOk:
      writeLine("readyok");
      break;
    case Act::None:
      break;
  }
  return true;
}

}  // namespace

bool backgroundSearchRunning() { return searchControllerExists() && searchController().searching(); }

void endOfInput() {
  bool uci = uciMode.load(std::memory_order_relaxed);
  pendingCommands().withLock([&](std::deque<std::string>& lines) {
    uciGo.inputEnded = true;
    if (uci && uciGo.phase == GoPhase::Held) goAnswered();
    if (uciGo.phase == GoPhase::Running && uciGo.endless) requestSearchStop();
    queueLocked(lines, "quit");
  });
  if (!uci && backgroundSearchRunning()) searchController().terminateNow();
}

bool routeDuringSearch(const std::string& line) {
  // Lines read in the same piece as "uci" are already routed as UCI lines.
  if (line == "uci") uciMode.store(true, std::memory_order_relaxed);
  if (uciMode.load(std::memory_order_relaxed)) return routeUci(line);
  if (backgroundSearchRunning()) {
    if (check_command(line)) searchController().terminateNow();
    return true;
  }
  return false;
}

bool check_command(const std::string& line) {
  trace("# check_command: " + line);
  // Winboard: until its own handling exists, everything waits for the end
  // of the search, and the lines that end a game or change the position stop it.
  std::string word = commandWord(line);
  addPending(line);
  return line == "quit" || line == "end" || line == "new" || line == "force" || word == "setboard" ||
         line == "undo" || line == "remove" || line == "?" || word == "usermove";
}

int beginGo(bool ponder, bool infinite) {
  return pendingCommands().withLock([&](std::deque<std::string>&) {
    uciGo.endless = ponder || infinite;
    if (uciGo.endless && uciGo.inputEnded) requestSearchStop();
    // A "go" that reached the main loop without passing the router (tests,
    // the command-line position) still counts as outstanding.
    if (uciGo.outstanding == 0) uciGo.outstanding = 1;
    uciGo.phase = GoPhase::Running;
    uciGo.ponder = ponder;
    return uciGo.ponderhits;
  });
}

GoOutcome finishGo(bool ponder, bool holdUnlessStopped) {
  return pendingCommands().withLock([&](std::deque<std::string>&) {
    bool stopped = searchControllerExists() && searchController().stopRequested();
    GoOutcome outcome;
    if (ponder && uciGo.discard)
      outcome = GoOutcome::Discard;
    else if (ponder)
      outcome = uciGo.ponderhits > 0 || stopped ? GoOutcome::Send : GoOutcome::Hold;
    else
      outcome = !holdUnlessStopped || stopped ? GoOutcome::Send : GoOutcome::Hold;
    if (outcome == GoOutcome::Hold)
      uciGo.phase = GoPhase::Held;
    else
      goAnswered();
    return outcome;
  });
}

int check_pending(Board& board) {
  trace("# in check_pending");
  for (;;) {
    std::string line;
    int verdict = pendingCommands().withLock([&](std::deque<std::string>& lines) {
      if (lines.empty()) return 0;
      const std::string& front = lines.front();
      std::string word = commandWord(front);
      if (word == "result" || front == "new" || front == "quit" || front == "resign") {
        trace("# game end signal in pending stack");
        return 1;
      }
      if (word == "usermove" || readMoveText(board, front) != NullMove) {
        trace("# move in pending stack");
        return 2;
      }
      trace("# calling do_command from check_pending");
      trace("# removing " + front);
      line = front;
      lines.pop_front();
      return -1;
    });
    if (verdict >= 0) return verdict;
    if (!do_command(line, board)) quitRequested.fetch_add(1, std::memory_order_relaxed);
  }
}

int do_all_pending(Board& board) {
  trace("# in do_all_pending");
  bool sawNew = false;
  int result = 0;
  std::string line;
  while (takePending(line)) {
    trace("# pending command(a): " + line);
    if (line.rfind("quit", 0) == 0) {
      result = 2;
      break;
    }
    if (line.rfind("new", 0) == 0) sawNew = true;
    if (!do_command(line, board)) quitRequested.fetch_add(1, std::memory_order_relaxed);
  }
  if (result == 0 && sawNew) result = 1;
  if (debugTrace.load(std::memory_order_relaxed))
    pendingCommands().withLock([](std::deque<std::string>& lines) {
      writeLine("# out of do_all_pending, list size=" + std::to_string(lines.size()));
    });
  return result;
}

}  // namespace ostrel
