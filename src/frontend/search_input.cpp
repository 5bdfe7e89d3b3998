#include "frontend/search_input.h"

#include <deque>
#include <mutex>

#include "frontend/commands.h"
#include "frontend/game.h"
#include "frontend/gamecontrol.h"
#include "frontend/input.h"
#include "frontend/moveoutput.h"
#include "frontend/output.h"
#include "frontend/state.h"
#include "frontend/timecontrol.h"
#include "frontend/winboard_play.h"

namespace ostrel {

namespace {

enum class GoPhase { Idle, Queued, Running, Held };

// What has arrived for one routed "go". A GUI sends "stop" and "ponderhit"
// for its latest "go", which may still wait behind the search of an earlier
// one: each "go" keeps its own.
struct RoutedGo {
  int ponderhits = 0;
  bool stop = false;  // its move is owed to a "stop"
};

// Guarded by the queue lock.
struct UciGo {
  std::deque<RoutedGo> outstanding;  // routed "go" lines without their "bestmove" yet, oldest first
  GoPhase phase = GoPhase::Idle;     // of the oldest
  bool ponder = false;               // the running or held search is a ponder search
  bool discard = false;              // a ponder search ended by "position"/"ucinewgame"
  bool endless = false;              // infinite or ponder: only "stop" ends it
  bool inputEnded = false;
};
UciGo uciGo;

std::string commandWord(const std::string& line) { return line.substr(0, line.find(' ')); }

void queueLocked(std::deque<std::string>& lines, const std::string& line) {
  if (debugTrace.load(std::memory_order_relaxed))
    writeLine("# adding to pending list " + line + ", list size=" + std::to_string(lines.size()));
  lines.push_back(line);
}

// One "go" fewer; called under the lock. The stop request follows the next
// "go": a stop for this one must not end that search at once.
void goAnswered() {
  if (!uciGo.outstanding.empty()) uciGo.outstanding.pop_front();
  uciGo.phase = uciGo.outstanding.empty() ? GoPhase::Idle : GoPhase::Queued;
  uciGo.discard = false;
  if (!uciGo.outstanding.empty() && uciGo.outstanding.front().stop)
    requestSearchStop();
  else
    clearSearchStop();
}

// "stop" and "quit" end every outstanding "go": each still gets its move.
void stopAll() {
  for (RoutedGo& go : uciGo.outstanding) go.stop = true;
  requestSearchStop();
}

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
      if (uciGo.outstanding.empty()) {
        clearSearchStop();
        uciGo.phase = GoPhase::Queued;
        uciGo.discard = false;
      }
      uciGo.outstanding.emplace_back();
      queueLocked(lines, line);
    } else if (line == "stop") {
      // A "stop" with nothing to stop is ignored.
      if (!uciGo.outstanding.empty()) stopAll();
    } else if (line == "ponderhit") {
      if (!uciGo.outstanding.empty()) {
        ++uciGo.outstanding.back().ponderhits;
        // Under the lock, so that the search cannot end in between and the
        // new limits reach no later search. A hit for a "go" still queued
        // behind a running search waits for its own search.
        if (uciGo.outstanding.size() == 1 && uciGo.phase == GoPhase::Running && uciGo.ponder) {
          act = Act::Retarget;
          game.ponderOk = true;
          applyPonderHit(gameBoard().sideToMove, true, !game.easy);
          game.pondering = 0;
        }
      }
    } else if (line == "isready" && !uciGo.outstanding.empty()) {
      act = Act::ReadyOk;
    } else if (line == "quit") {
      stopAll();
      queueLocked(lines, line);
    } else if (word == "position" || line == "ucinewgame") {
      // Only a search still pondering is given up; after a ponder hit or a
      // stop its move is owed.
      if (uciGo.phase == GoPhase::Running && uciGo.ponder && uciGo.outstanding.front().ponderhits == 0 &&
          !uciGo.outstanding.front().stop) {
        uciGo.discard = true;
        requestSearchStop();
      }
      queueLocked(lines, line);
    } else {
      queueLocked(lines, line);
    }
  });
  switch (act) {
    case Act::SendHeld:
      if (heldWasPonder) postProgress(game.savedStats, gameBoard());
      sendMove(gameBoard(), game.savedMove, game.savedStats);
      break;
    case Act::Retarget: {
      // The search writes the record meanwhile.
      Statistics copy;
      {
        std::lock_guard<std::mutex> guard(searchController().statisticsLock());
        copy = ponderStats;
      }
      postProgress(copy, gameBoard());
      break;
    }
    case Act::ReadyOk: writeLine("readyok"); break;
    case Act::None: break;
  }
  return true;
}

}  // namespace

bool uciWaiting() {
  return pendingCommands().withLock([](std::deque<std::string>&) { return uciGo.phase == GoPhase::Held; });
}

bool backgroundSearchRunning() { return searchControllerExists() && searchController().searching(); }

void endOfInput() {
  bool uci = uciMode.load(std::memory_order_relaxed);
  if (!uci) {
    // A Winboard ponder or analysis search, running or about to, sees the
    // quit like any other line.
    routeWinboardLine("quit");
    return;
  }
  pendingCommands().withLock([&](std::deque<std::string>& lines) {
    uciGo.inputEnded = true;
    if (uci && uciGo.phase == GoPhase::Held) goAnswered();
    if (uciGo.phase == GoPhase::Running && uciGo.endless) requestSearchStop();
    queueLocked(lines, "quit");
  });
}

bool routeDuringSearch(const std::string& line) {
  // Lines read in the same piece as "uci" are already routed as UCI lines.
  if (line == "uci") uciMode.store(true, std::memory_order_relaxed);
  if (uciMode.load(std::memory_order_relaxed)) return routeUci(line);
  routeWinboardLine(line);
  return true;
}

bool check_command(const std::string& line) { return winboardCheckCommand(line); }

int beginGo(bool ponder, bool infinite) {
  return pendingCommands().withLock([&](std::deque<std::string>&) {
    uciGo.endless = ponder || infinite;
    if (uciGo.endless && uciGo.inputEnded) requestSearchStop();
    // A "go" that reached the main loop without passing the router (tests,
    // the command-line position) still counts as outstanding.
    if (uciGo.outstanding.empty()) uciGo.outstanding.emplace_back();
    uciGo.phase = GoPhase::Running;
    uciGo.ponder = ponder;
    return uciGo.outstanding.front().ponderhits;
  });
}

GoOutcome finishGo(bool ponder, bool holdUnlessStopped) {
  return pendingCommands().withLock([&](std::deque<std::string>&) {
    endOfSearchTimers();
    bool stopped = searchControllerExists() && searchController().stopRequested();
    GoOutcome outcome;
    bool hit = !uciGo.outstanding.empty() && uciGo.outstanding.front().ponderhits > 0;
    if (ponder && uciGo.discard)
      outcome = GoOutcome::Discard;
    else if (ponder)
      outcome = hit || stopped ? GoOutcome::Send : GoOutcome::Hold;
    else
      outcome = !holdUnlessStopped || stopped ? GoOutcome::Send : GoOutcome::Hold;
    // A later "go" already queued ends the wait before it begins.
    if (outcome == GoOutcome::Hold && uciGo.outstanding.size() <= 1)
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
