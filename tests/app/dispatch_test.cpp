/*
 * Checks how findCommand matches an input line to a table entry and what it leaves as arguments,
 * in and outside UCI mode, and then which lines make the executor's execute return false. A line
 * that matches no entry comes back as a move, so at this stage a mistyped command looks the same
 * as a move.
 */
#include <gtest/gtest.h>

#include "app/executor.h"
#include "session/session.h"

namespace ostrel {
namespace {

struct DispatchCase {
  const char* line;
  bool uci;
  const char* entry;  // matched table text, or nullptr for a move
  // For an entry, the text after the word, with leading blanks skipped and trailing ones kept; for
  // a move, the whole line less a leading "usermove".
  const char* args;
};

TEST(Dispatch, FindsFirstMatchingEntry) {
  const DispatchCase cases[] = {
      {"quit", false, "quit", ""},
      {"quit ", false, nullptr, "quit "},  // line entries need the exact line
      {"perft 5", false, "perft", "5"},
      {"perft    5  ", false, "perft", "5  "},
      {"perft", false, "perft", ""},
      {"perftx 5", false, nullptr, "perftx 5"},
      {"go", false, "go", ""},  // Winboard "go"
      {"go", true, "go", ""},
      {"go wtime 100", false, nullptr, "go wtime 100"},  // UCI word entry skipped outside UCI
      {"go wtime 100", true, "go", "wtime 100"},
      {"stop", false, nullptr, "stop"},
      {"stop", true, "stop", ""},
      {"position startpos", false, nullptr, "position startpos"},
      {"position startpos moves e2e4", true, "position", "startpos moves e2e4"},
      {"usermove e2e4", false, nullptr, "e2e4"},
      {"e2e4", false, nullptr, "e2e4"},
      {"bogus", false, "bogus", ""},
      {"accepted", false, "accepted", ""},
      {"accepted usermove", false, nullptr, "accepted usermove"},
      {".", false, ".", ""},
      {"time\t100", false, nullptr, "time\t100"},  // only the blank separates words
      {"level 40 5 0", false, "level", "40 5 0"},
      {"", false, nullptr, ""},
  };
  for (const DispatchCase& c : cases) {
    std::string line = c.line;
    DispatchResult found = findCommand(line, c.uci);
    SCOPED_TRACE(std::string("line \"") + c.line + (c.uci ? "\" in UCI mode" : "\""));
    if (c.entry) {
      // Must stop the test on failure, because the next check reads through the entry.
      ASSERT_FALSE(found.isMove());
      EXPECT_STREQ(found.entry->text, c.entry);
    } else {
      EXPECT_TRUE(found.isMove());
    }
    EXPECT_EQ(found.args, c.args);
  }
}

// Both modes find an entry whose text is "go", so comparing texts as above cannot tell them apart;
// uciOnly does.
TEST(Dispatch, UciGoIsTheUciEntry) {
  std::string line = "go";
  EXPECT_TRUE(findCommand(line, true).entry->uciOnly);
  EXPECT_FALSE(findCommand(line, false).entry->uciOnly);
}

TEST(Dispatch, OnlyQuitAndEndStopTheProgram) {
  auto execute = [](const char* line) {
    // Each line gets its own session, so none runs in a state left by an earlier one.
    Session session;
    return Executor(session).execute(line);
  };
  for (const char* line : {"quit", "end"}) EXPECT_FALSE(execute(line)) << line;
  // "quit " with a trailing blank misses the exact "quit" entry and is handled as a move, which
  // keeps the program running.
  for (const char* line : {"random", "bogus", "quit ", "xyz", "\x01\xff"}) EXPECT_TRUE(execute(line)) << line;
}

}  // namespace
}  // namespace ostrel
