// ostrel-tool search as a user runs it: UCI lines, then bestmove.
#include <gtest/gtest.h>

#include "common/process.h"

namespace ostrel::test {
namespace {

TEST(SearchTool, PrintsInfoLinesAndTheBestMove) {
  ProcessResult mate = runProcess(
      ProcessSpec(OSTREL_TOOL_BINARY, {"search", "--depth", "6", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"}));
  EXPECT_EQ(mate.exitStatus, 0);
  EXPECT_NE(mate.out.find(" depth 6 score mate 1 "), std::string::npos) << mate.out;
  EXPECT_NE(mate.out.find("\nbestmove d1d8\n"), std::string::npos) << mate.out;

  // A fixed time ends in time and still names a move with a reply to ponder.
  ProcessResult timed =
      runProcess(ProcessSpec(OSTREL_TOOL_BINARY, {"search", "--movetime", "300", "--threads", "2", "--multipv", "2",
                                                  "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"}));
  EXPECT_EQ(timed.exitStatus, 0);
  EXPECT_NE(timed.out.find("info multipv 2 depth "), std::string::npos) << timed.out;
  EXPECT_NE(timed.out.find("\nbestmove "), std::string::npos) << timed.out;
  EXPECT_NE(timed.out.find(" ponder "), std::string::npos) << timed.out;

  struct Bad {
    std::vector<std::string> args;
    int status;
  } bad[] = {
      {{"search", "--depth", "0", "8/8/8/8/8/8/8/K6k w - - 0 1"}, 2},
      {{"search", "--depth", "3", "--movetime", "10", "8/8/8/8/8/8/8/K6k w - - 0 1"}, 2},
      {{"search", "not a position"}, 1},
      {{"search"}, 2},
  };
  for (const Bad& b : bad) EXPECT_EQ(runProcess(ProcessSpec(OSTREL_TOOL_BINARY, b.args)).exitStatus, b.status);
}

}  // namespace
}  // namespace ostrel::test
