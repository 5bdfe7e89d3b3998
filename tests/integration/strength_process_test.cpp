// Strength settings through the protocols of the real engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "common/process.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

int deepestInfoDepth(const std::string& out) {
  int deepest = 0;
  for (auto at = out.find(" depth "); at != std::string::npos; at = out.find(" depth ", at + 1))
    deepest = std::max(deepest, std::atoi(out.c_str() + at + 7));
  return deepest;
}

TEST(StrengthProcess, UciEloLimitsTheDepth) {
  const struct {
    const char* setup;
    int maxDepth;
  } cases[] = {
      {"setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1000\n", 1},
      {"setoption name UCI_Elo value 1655\nsetoption name UCI_LimitStrength value true\n", 4},
      // Switched off again: full strength goes deeper than any limited setting here.
      {"setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1000\n"
       "setoption name UCI_LimitStrength value false\n",
       5},
  };
  // The clock leaves even a debug build with sanitizers time to reach the
  // depth limit; the search ends on its own.
  for (const auto& c : cases) {
    Dialogue engine(OSTREL_BINARY);
    engine.send(std::string("uci\n") + c.setup + "position startpos\ngo wtime 20000 btime 20000\n");
    engine.expect("bestmove ");
    engine.send("quit\n");
    ProcessResult r = engine.finish();
    ASSERT_NE(r.out.find("\nbestmove "), std::string::npos) << r.out;
    if (c.maxDepth < 5)
      EXPECT_EQ(deepestInfoDepth(r.out), c.maxDepth) << c.setup << r.out;
    else
      EXPECT_GE(deepestInfoDepth(r.out), c.maxDepth) << c.setup << r.out;
  }
}

}  // namespace
}  // namespace ostrel::test
