/*
 * Runs argument lists through readCommandLine and checks its result together with the global
 * options, flags and game board it changes. That state outlives a call, so the fixture restores
 * the defaults before and after each test. The switch table also resets before each row, which
 * keeps one row's settings out of the next.
 */
#include <gtest/gtest.h>

#include "common/process.h"
#include "frontend/engine.h"
#include "frontend/game.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/state.h"

namespace ostrel {
namespace {

class CommandLine : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    options = Options();
    hashSizeFixed = coresFixed = icsMode = false;
    debugTrace = false;
    gameBoard().setToStart();
  }
};

struct SwitchCase {
  std::vector<std::string> args;
  int result;
  std::uint64_t hash;
  int cores;
  // These record that the switch was seen, not that its value was usable: "-H lots" keeps the
  // default size yet sets hashFixed, and "-c 0" returns -1 with coresFixed set.
  bool hashFixed, coresFixed;
};

TEST_F(CommandLine, Switches) {
  const std::uint64_t defaultHash = Options().search.hashTableSize;
  // Size suffixes are binary, so 256M is 256 * 1024 * 1024 = 268435456.
  const SwitchCase cases[] = {
      {{"-H", "256M"}, 0, 268435456u, 1, true, false},
      {{"-H", "64k"}, 0, 65536u, 1, true, false},
      {{"-Hx", "1G"}, 0, 1u << 30, 1, true, false},
      {{"-H", "lots"}, 0, defaultHash, 1, true, false},
      {{"-H"}, 0, defaultHash, 1, true, false},
      {{"-H", "-c"}, 0, defaultHash, 1, true, false},  // the value is taken even if it looks like a switch
      {{"-c", "3"}, 0, defaultHash, 3, false, true},
      {{"-c", "100"}, 0, defaultHash, 64, false, true},
      {{"-c", "8threads"}, 0, defaultHash, 8, false, true},
      {{"-c", "0"}, -1, defaultHash, 1, false, true},
      {{"-c", "-2"}, -1, defaultHash, 1, false, true},
      {{"-c", "4", "-H", "2M", "-q"}, 0, 2u << 20, 4, true, true},
  };
  for (const SwitchCase& c : cases) {
    reset();
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(readCommandLine(c.args), c.result);
    EXPECT_EQ(options.search.hashTableSize, c.hash);
    EXPECT_EQ(options.search.ncpus, c.cores);
    EXPECT_EQ(hashSizeFixed, c.hashFixed);
    EXPECT_EQ(coresFixed, c.coresFixed);
  }
}

TEST_F(CommandLine, Flags) {
  // Unlike -Hx, which works as -H, a longer word starting with -ics must not set the mode, yet it
  // is no error.
  EXPECT_EQ(readCommandLine({"-icsx"}), 0);
  EXPECT_FALSE(icsMode);
  EXPECT_EQ(readCommandLine({"-ics", "-trace"}), 0);
  EXPECT_TRUE(icsMode);
  EXPECT_TRUE(debugTrace);
}

TEST_F(CommandLine, PositionFileSetsGameBoard) {
  test::TempDir dir;
  const std::string fen = "r3k2r/pppq1ppp/8/3pP3/8/8/PPP2PPP/R3K2R w KQkq d6 0 1";
  dir.write("pos.fen", fen + "\n");
  // Reading the trailing "-c 0" would give -1, as in the switch table.
  EXPECT_EQ(readCommandLine({"-c", "2", dir.file("pos.fen"), "-c", "0"}), 0);  // later arguments are ignored
  EXPECT_EQ(options.search.ncpus, 2);
  EXPECT_EQ(gameBoard().fen(), "r3k2r/pppq1ppp/8/3pP3/8/8/PPP2PPP/R3K2R w KQkq d6 0 1");

  EXPECT_EQ(readCommandLine({dir.file("missing.fen")}), -1);
}

}  // namespace
}  // namespace ostrel
