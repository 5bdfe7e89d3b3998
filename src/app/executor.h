#pragma once
// The command executor: the one place where lines become actions. Lines
// come in from any thread (the input thread, a test); they run on the
// thread that calls run(), in the order they came. A search runs on a
// thread of its own; meanwhile each arriving line is looked up in the
// dispatch table, whose columns say per protocol what it does during a
// search (run now, stop the search and then run, wait, be ignored).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "session/command.h"
#include "session/session.h"

namespace ostrel {

enum class Match { Line, Word };

// What a line does while a search runs: the action, or an ask handler that
// decides.
struct DuringCell {
  During action = During::Queue;
  AskHandler ask = nullptr;
};

struct CommandEntry {
  const char* text;
  Match match;
  bool uciOnly;
  CommandHandler handler;
  DuringCell uci;       // during a UCI "go"
  DuringCell ponder;    // during a Winboard ponder search
  DuringCell analysis;  // in Winboard analysis, also between its searches
};

struct DispatchResult {
  const CommandEntry* entry;  // the move entry for a line that is no command
  std::string_view args;      // for a move: the move text
  bool isMove() const;
};

// Finds the entry of a line: entries are tried in table order, UCI-only
// ones only in UCI mode; a line matching none is a move ("usermove X" or the
// whole line). `line` must outlive the result.
DispatchResult findCommand(const std::string& line, bool uci);

// Lines that may wait at most, in each of the two queues; later ones are
// dropped with one warning ("quit" and the end of input never are).
constexpr std::size_t MaxWaitingLines = 100000;

class Executor {
 public:
  // Installs itself as the session's search runner.
  explicit Executor(Session& session);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // --- Any thread ---
  void submit(std::string line);
  // Lines read together, queued together: a search started by the first
  // finds the others already waiting.
  void submitAll(std::vector<std::string> lines);
  // No more lines will come: "quit" after the ones before.
  void endOfInput();
  // SIGTERM: "quit" that also stops a running search.
  void terminate();

  // --- The session's thread ---
  // Runs lines until the session ends.
  void run();
  // Runs every line submitted so far and the work they start (pondering,
  // analysis), then returns; false once the session has ended. A search
  // that only a line can end must get that line first.
  bool runAvailable();
  // Runs one line now, as if it had come while nothing ran.
  bool execute(const std::string& line);

 private:
  void runSearch(SearchKind kind, const std::function<void()>& search);
  // `earlier`: the line was queued before the search began.
  void arrive(const std::string& line, SearchKind kind, bool earlier);
  bool takeIncoming(bool wait);
  // Whether one more line may wait in a queue of `size` lines; warns once
  // when not.
  bool roomFor(const std::string& line, std::size_t size);
  // A line taken for later, within the limit.
  void keep(std::string line);
  bool idleWork();

  Session& s_;
  // The queue of lines from other threads; its lock guards it alone.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> incoming_;
  bool inputEnded_ = false;
  std::atomic<bool> searchDone_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> overflowWarned_{false};
  // Lines taken from the queue that wait for their turn (session thread).
  std::deque<std::string> waiting_;
  bool lastLineSeen_ = false;  // the end of input has reached the session thread
};

}  // namespace ostrel
