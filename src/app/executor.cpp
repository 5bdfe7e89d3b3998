/*
 * Turns input lines into actions, one table lookup per line. Other threads add lines to incoming_
 * under the mutex; the session thread moves them to waiting_, which belongs to it, and executes
 * them from the front. When a handler starts a search through the session's searchRunner,
 * runSearch puts the search on a worker thread and keeps the session thread taking in lines, with
 * arrive choosing for each whether it runs, stops the search, waits or is dropped. Lines left
 * waiting run after the search returns.
 */
#include "app/executor.h"

#include <algorithm>
#include <thread>

#include "core/lines.h"
#include "diagnostics/console.h"
#include "diagnostics/epd_runner.h"
#include "diagnostics/eval_command.h"
#include "uci/uci.h"
#include "xboard/play.h"
#include "xboard/winboard.h"

namespace ostrel {

namespace {

// The end of input in the queue (see isEndOfInput); no line read from input
// is empty.
const std::string EndOfInput;

// Returning false is what ends the session: execute and arrive set quit on it.
bool endProgram(CommandContext& c) {
  c.session.uciGo.held = false;  // nobody waits for a held move any more
  return false;
}

// Recognised commands that change nothing.
bool accepted(CommandContext&) { return true; }

constexpr bool Any = false;
constexpr bool Uci = true;

constexpr DuringCell R{During::Run};
constexpr DuringCell U{During::Urgent};
constexpr DuringCell S{During::Stop};
constexpr DuringCell Q{During::Queue};
constexpr DuringCell I{During::Ignore};
constexpr DuringCell ask(AskHandler handler) { return {During::Ask, handler}; }

// Columns: during a UCI "go"; during a Winboard ponder search; in Winboard
// analysis. While the engine thinks on its own move under Winboard, or
// computes a hint, every line waits. Analysis takes settings and the lines
// that change its position; game actions are ignored there.
// clang-format off
const CommandEntry commandTable[] = {
    {"uci",        Match::Line, Any, uciCommand,        Q, I, I},
    {"quit",       Match::Line, Any, endProgram,        ask(quitDuringSearch), S, S},
    {"setoption",  Match::Word, Uci, setoptionCommand,  Q, I, I},
    {"ucinewgame", Match::Line, Uci, ucinewgameCommand, ask(positionDuringSearch), I, I},
    {"isready",    Match::Line, Uci, isreadyCommand,    U, I, I},
    {"position",   Match::Word, Uci, positionCommand,   ask(positionDuringSearch), I, I},
    {"test",       Match::Word, Any, testCommand,       Q, S, I},
    {"perft",      Match::Word, Any, perftCommand,      Q, I, I},
    {"eval",       Match::Word, Any, evalCommand,       Q, I, I},
    {"stop",       Match::Line, Uci, stopCommand,       ask(stopDuringSearch), I, I},
    {"go",         Match::Word, Uci, goCommand,         Q, I, I},
    {"ponderhit",  Match::Line, Uci, ponderhitCommand,  ask(ponderhitDuringSearch), I, I},
    {"help",       Match::Line, Any, helpCommand,       Q, I, I},
    {"end",        Match::Line, Any, endProgram,        Q, S, S},
    {"new",        Match::Line, Any, wb::newGame,       Q, S, S},
    {"random",     Match::Line, Any, accepted,          Q, I, I},
    {"variant",    Match::Word, Any, wb::variant,       Q, S, S},
    {"protover",   Match::Word, Any, wb::protover,      Q, I, I},
    {"computer",   Match::Line, Any, wb::computer,      Q, R, R},
    {"ping",       Match::Word, Any, wb::ping,          Q, R, R},
    {"ics",        Match::Word, Any, wb::ics,           Q, I, I},
    {"hint",       Match::Line, Any, wb::hint,          Q, R, I},
    {"bk",         Match::Line, Any, wb::bk,            Q, I, R},
    {"depth",      Match::Line, Any, accepted,          Q, I, I},
    {"level",      Match::Word, Any, wb::level,         Q, R, R},
    {"st",         Match::Word, Any, wb::st,            Q, R, R},
    {"sd",         Match::Word, Any, wb::sd,            Q, R, R},
    {"time",       Match::Word, Any, wb::time,          Q, R, R},
    {"otim",       Match::Word, Any, wb::otim,          Q, R, R},
    {"post",       Match::Line, Any, wb::post,          Q, R, R},
    {"nopost",     Match::Line, Any, wb::nopost,        Q, R, R},
    {"result",     Match::Word, Any, wb::result,        Q, ask(gameEndWhilePondering), I},
    {"savegame",   Match::Line, Any, accepted,          Q, I, I},
    {"remove",     Match::Line, Any, wb::remove,        Q, S, S},
    {"undo",       Match::Line, Any, wb::undo,          Q, S, S},
    {"resign",     Match::Line, Any, wb::resign,        Q, ask(gameEndWhilePondering), I},
    {"draw",       Match::Line, Any, wb::draw,          Q, R, I},
    {"setboard",   Match::Word, Any, wb::setboard,      Q, S, S},
    {"loadgame",   Match::Word, Any, wb::loadgame,      Q, I, I},
    {"edit",       Match::Line, Any, wb::edit,          Q, S, S},
    {"analyze",    Match::Line, Any, wb::analyze,       Q, S, I},
    {"exit",       Match::Line, Any, wb::exit,          Q, S, R},
    {".",          Match::Line, Any, wb::status,        Q, I, R},
    {"go",         Match::Line, Any, wb::go,            Q, S, I},
    {"easy",       Match::Line, Any, wb::easy,          Q, R, R},
    {"hard",       Match::Line, Any, wb::hard,          Q, R, R},
    {"white",      Match::Line, Any, wb::white,         Q, S, I},
    {"black",      Match::Line, Any, wb::black,         Q, S, I},
    {"name",       Match::Word, Any, wb::name,          Q, R, R},
    {"bogus",      Match::Line, Any, accepted,          Q, I, I},
    {"accepted",   Match::Line, Any, accepted,          Q, I, I},
    {"force",      Match::Line, Any, wb::force,         Q, S, I},
    {"rating",     Match::Word, Any, wb::rating,        Q, R, R},
    {"option",     Match::Word, Any, wb::option,        Q, R, R},
    {"cores",      Match::Word, Any, wb::cores,         Q, Q, S},
    {"memory",     Match::Word, Any, wb::memory,        Q, Q, S},
    {"egtpath",    Match::Word, Any, wb::egtpath,       Q, Q, S},
    {"?",          Match::Line, Any, accepted,          Q, S, I},
};
// A line that is no command: a move.
const CommandEntry moveEntry =
    {"",           Match::Line, Any, wb::userMove,      Q, ask(moveWhilePondering), ask(moveWhileAnalysing)};
// clang-format on

const DuringCell& columnFor(const CommandEntry& entry, bool uci, SearchKind kind) {
  // arrive deals with perft, and outside UCI with the engine's own move and hints, before it asks
  // for a column, so the ponder column serves the kinds that remain.
  if (uci) return entry.uci;
  return kind == SearchKind::Analysis ? entry.analysis : entry.ponder;
}

}  // namespace

// Compares addresses: moveEntry stands outside the table, and findCommand returns it only when no
// row matched.
bool DispatchResult::isMove() const { return entry == &moveEntry; }

DispatchResult findCommand(const std::string& line, bool uci) {
  std::string_view text(line);
  std::size_t blank = text.find(' ');
  std::string_view word = text.substr(0, blank);
  std::string_view args;
  if (blank != std::string_view::npos) {
    args = text.substr(blank);
    // find_first_not_of gives npos when only blanks follow; min turns that into the whole length,
    // since remove_prefix must not go past the end. "perft  5" leaves "5".
    args.remove_prefix(std::min(args.find_first_not_of(' '), args.size()));
  }
  // Order matters: with UCI on, "go depth 5" meets the UCI row first; otherwise that row is
  // skipped and a bare "go" reaches the Winboard one, while "go x" there matches nothing and
  // counts as a move.
  for (const CommandEntry& entry : commandTable) {
    if (entry.uciOnly && !uci) continue;
    if (entry.match == Match::Line ? text == entry.text : word == entry.text) return {&entry, args};
  }
  // "usermove e2e4" and "e2e4" both yield "e2e4".
  return {&moveEntry, word == "usermove" ? args : text};
}

Executor::Executor(Session& session) : s_(session) {
  // The lambda holds this, so the session must not search through it once the executor is gone;
  // the destructor clears it.
  s_.searchRunner = [this](SearchKind kind, const std::function<void()>& search) { runSearch(kind, search); };
}

Executor::~Executor() { s_.searchRunner = nullptr; }

bool Executor::roomFor(const std::string& line, std::size_t size) {
  // The end marker and "quit" pass even a full queue, or the engine could not be told to end.
  if (size < MaxWaitingLines || line.empty() || line == "quit") return true;
  // exchange lets a single warning through, though input threads and the session thread may both
  // get here.
  if (!overflowWarned_.exchange(true))
    writeErrorLine("Warning: more than " + std::to_string(MaxWaitingLines) +
                   " lines wait for the engine; later ones are dropped");
  return false;
}

void Executor::keep(std::string line) {
  if (roomFor(line, waiting_.size())) waiting_.push_back(std::move(line));
}

void Executor::submit(std::string line) {
  if (line.empty()) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (inputEnded_ || !roomFor(line, incoming_.size())) return;
    incoming_.push_back(std::move(line));
  }
  cv_.notify_all();
}

void Executor::submitAll(std::vector<std::string> lines) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (inputEnded_) return;
    for (std::string& line : lines)
      if (!line.empty() && roomFor(line, incoming_.size())) incoming_.push_back(std::move(line));
  }
  cv_.notify_all();
}

void Executor::endOfInput() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (inputEnded_) return;
    inputEnded_ = true;
    incoming_.push_back(EndOfInput);
  }
  cv_.notify_all();
}

void Executor::terminate() {
  trace("# terminated by signal");
  // The flag goes up before the request: runSearch reads it and stops a search that begins only
  // after the request was made.
  terminated_ = true;
  // Unlike a "quit" line, the signal does not wait for the engine's move.
  s_.controller().requestStop();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    incoming_.push_back("quit");
  }
  cv_.notify_all();
}

bool Executor::takeIncoming(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wait) cv_.wait(lock, [this] { return !incoming_.empty(); });
  if (incoming_.empty()) return false;
  // keep applies the line limit again, now to waiting_, which may already hold lines from earlier.
  for (std::string& line : incoming_) keep(std::move(line));
  incoming_.clear();
  return true;
}

bool Executor::execute(const std::string& text) {
  // Handlers see the end of input as "quit", with a flag in the context telling the two apart.
  const bool endOfInput = text.empty();
  const std::string& line = endOfInput ? std::string("quit") : text;
  if (endOfInput) lastLineSeen_ = true;
  trace("# do_command: " + line);
  const bool uci = s_.uci.load(std::memory_order_relaxed);
  if (debugTrace.load(std::memory_order_relaxed) && uci) s_.log().writeLine(line);
  // While an editor is set, lines go to it and not to the table. A false result means that editing
  // is over; the editor is then removed, and only "quit" goes on to the lookup.
  if (s_.editor) {
    // The end of input (or a quit) ends the editor as its "." would.
    const bool last = line == "quit";
    if (s_.editor(last ? "." : line) && !last) return true;
    s_.editor = nullptr;
    if (!last) return true;
  }
  DispatchResult found = findCommand(line, uci);
  // Analysis mode stays on between searches, so its ignored rows must be dropped here as well as
  // in arrive.
  if (!uci && s_.game.analyzeMode && found.entry->analysis.action == During::Ignore) {
    trace("# ignored in analysis mode: " + line);
    return true;
  }
  CommandContext context{s_, line, found.args, false, &waiting_, endOfInput};
  if (!found.entry->handler(context)) s_.quit = true;
  return !s_.quit;
}

void Executor::arrive(const std::string& text, SearchKind kind, bool earlier) {
  const bool endOfInput = text.empty();
  const std::string& line = endOfInput ? std::string("quit") : text;
  const bool uci = s_.uci.load(std::memory_order_relaxed);
  if (!uci && (kind == SearchKind::Think || kind == SearchKind::Hint)) {
    // The original text is kept, not "quit", so that execute can still tell the end of input from
    // a typed "quit".
    keep(text);
    return;
  }
  DispatchResult found = findCommand(line, uci);
  if (kind == SearchKind::Perft) {
    // Every line waits for the count. A "quit" sent while it runs ends it;
    // one queued behind it, or the end of input, waits its turn, so piped
    // commands still get their answers.
    if (found.entry->handler == endProgram && !endOfInput && !earlier) s_.controller().requestStop();
    keep(text);
    return;
  }
  const DuringCell& cell = columnFor(*found.entry, uci, kind);
  CommandContext context{s_, line, found.args, true, &waiting_, endOfInput};
  trace("# check_command: " + line);
  // Ask handlers decide even when lines wait, and urgent lines run at once. The rest join the
  // queue behind a waiting line so that the order holds: in pondering, "cores 2" waits, and a
  // "ping 1" after it waits too instead of running now.
  During action = cell.action;
  if (action == During::Ask)
    action = cell.ask(context);
  else if (action != During::Urgent && !waiting_.empty())
    action = During::Queue;
  switch (action) {
    case During::Run:
    case During::Urgent:
      // Runs on the session thread while the worker searches, so a handler marked R or U must cope
      // with a running search.
      if (!found.entry->handler(context)) {
        s_.quit = true;
        s_.controller().requestStop();
      }
      break;
    case During::Stop:
      s_.controller().requestStop();
      keep(text);
      break;
    case During::Queue:
    case During::Ask: keep(text); break;
    case During::Ignore: break;
  }
}

void Executor::runSearch(SearchKind kind, const std::function<void()>& search) {
  if (terminated_) s_.controller().requestStop();
  // Cleared before the worker exists; any later, it could wipe out the mark of a search that ended
  // at once.
  searchDone_ = false;
  std::thread worker([&] {
    search();
    {
      // Set under the mutex so that the change cannot fall between the session thread's check and
      // its wait, where the notification would be lost.
      std::lock_guard<std::mutex> guard(mutex_);
      searchDone_ = true;
    }
    cv_.notify_all();
  });
  // Lines that came before the search are its first arrivals.
  std::deque<std::string> earlier;
  // Moved out first because arrive both tests waiting_ and adds to it while this loop runs.
  earlier.swap(waiting_);
  for (const std::string& line : earlier) arrive(line, kind, true);
  for (;;) {
    std::deque<std::string> lines;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return searchDone_ || !incoming_.empty(); });
      if (searchDone_) break;
      // Taken in one swap so that arrive, which may run handlers, works without the lock and does
      // not hold up submit.
      lines.swap(incoming_);
    }
    for (const std::string& line : lines) arrive(line, kind, false);
  }
  // The worker refers to search and to this executor, so it must be finished before the call
  // returns.
  worker.join();
}

bool Executor::idleWork() {
  if (s_.uci.load(std::memory_order_relaxed) || s_.editor) return false;
  return winboardIdle(s_);
}

bool Executor::runAvailable() {
  while (!s_.quit) {
    // New lines are fetched before each step, so idle work starts only when no line waits.
    takeIncoming(false);
    if (waiting_.empty()) {
      if (!idleWork()) break;
      continue;
    }
    // Taken off the queue before it runs, since a search it starts empties waiting_ and offers
    // those lines to arrive.
    std::string line = std::move(waiting_.front());
    waiting_.pop_front();
    trace("# got cmd (main): " + line);
    execute(line);
  }
  return !s_.quit;
}

void Executor::run() {
  while (runAvailable()) takeIncoming(true);
}

}  // namespace ostrel
