#pragma once
// What a command handler receives, and what a line does while a search runs.
#include <deque>
#include <string>
#include <string_view>

#include "session/session.h"

namespace ostrel {

struct CommandContext {
  Session& session;
  const std::string& line;  // the whole line
  std::string_view args;    // after the command word, leading blanks removed
  // Set while a search runs: the line arrived meanwhile.
  bool searching = false;
  // Lines that arrived before this one and wait for the search's end.
  const std::deque<std::string>* waiting = nullptr;
  bool inputEnded = false;  // standard input is closed: this is its last line

  bool linesWaiting() const { return waiting && !waiting->empty(); }
  // A line with this command word waits.
  bool waits(std::string_view word) const;
};

using CommandHandler = bool (*)(CommandContext&);  // false: the session ends

// What a line does while a search runs. Lines run in the order they came:
// once one waits, every later line waits behind it (also one that would be
// ignored), except Urgent lines and those an Ask handler lets through.
enum class During {
  Run,     // the handler runs now
  Urgent,  // runs now even when lines wait
  Stop,    // the search stops; the line runs after it
  Queue,   // runs after the search
  Ignore,  // dropped
  Ask,     // the entry's ask handler says which of the above (it may act itself)
};
using AskHandler = During (*)(CommandContext&);

// Among waiting lines, the end of input: it acts as "quit".
inline bool isEndOfInput(const std::string& line) { return line.empty(); }

inline bool CommandContext::waits(std::string_view word) const {
  if (!waiting) return false;
  for (const std::string& l : *waiting)
    if ((isEndOfInput(l) ? std::string_view("quit") : std::string_view(l).substr(0, l.find(' '))) == word)
      return true;
  return false;
}

}  // namespace ostrel
