/*
 * Feeds argument lists to readCommandLine on a fresh Session and checks the return code, the
 * search options it leaves behind and the marks for options fixed by the user. The fixture
 * rebuilds the session and clears debugTrace, which lives outside the session and would otherwise
 * carry over into later tests. A table covers the switches that take values; separate tests cover
 * plain flags and a position file.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/engine.h"
#include "common/process.h"
#include "core/lines.h"
#include "session/session.h"

namespace ostrel {
namespace {

class CommandLine : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { debugTrace = false; }
  void reset() {
    session = std::make_unique<Session>();
    debugTrace = false;
  }
  std::unique_ptr<Session> session;
};

struct SwitchCase {
  std::vector<std::string> args;
  int result;
  // Size in bytes, with binary suffixes: "64k" is 64 * 1024 = 65536.
  std::uint64_t hash;
  int cores;
  // Expected even when the value is unreadable or refused: "-H lots" keeps the default size but
  // still counts as fixed.
  bool hashFixed, coresFixed;
};

TEST_F(CommandLine, Switches) {
  const std::uint64_t defaultHash = Options().search.hashTableSize;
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
    // Without a new session, options and marks set by one row would show up in the next.
    reset();
    SCOPED_TRACE(testing::PrintToString(c.args));
    Session& s = *session;
    EXPECT_EQ(readCommandLine(s, c.args), c.result);
    EXPECT_EQ(s.options.search.hashTableSize, c.hash);
    EXPECT_EQ(s.options.search.ncpus, c.cores);
    EXPECT_EQ(s.hashSizeFixed, c.hashFixed);
    EXPECT_EQ(s.coresFixed, c.coresFixed);
  }
}

TEST_F(CommandLine, Flags) {
  Session& s = *session;
  // An unknown switch is no error, and "-ics" needs its exact text, unlike "-H", which also
  // matches "-Hx".
  EXPECT_EQ(readCommandLine(s, {"-icsx"}), 0);
  EXPECT_FALSE(s.icsMode);
  EXPECT_EQ(readCommandLine(s, {"-ics", "-trace"}), 0);
  EXPECT_TRUE(s.icsMode);
  EXPECT_TRUE(debugTrace);
}

TEST_F(CommandLine, PositionFileSetsGameBoard) {
  test::TempDir dir;
  const std::string fen = "r3k2r/pppq1ppp/8/3pP3/8/8/PPP2PPP/R3K2R w KQkq d6 0 1";
  dir.write("pos.fen", fen + "\n");
  Session& s = *session;
  // Had the second "-c" been read, its 0 would have made the result -1.
  EXPECT_EQ(readCommandLine(s, {"-c", "2", dir.file("pos.fen"), "-c", "0"}), 0);  // later arguments are ignored
  EXPECT_EQ(s.options.search.ncpus, 2);
  EXPECT_EQ(s.board.fen(), "r3k2r/pppq1ppp/8/3pP3/8/8/PPP2PPP/R3K2R w KQkq d6 0 1");

  EXPECT_EQ(readCommandLine(s, {dir.file("missing.fen")}), -1);
}

}  // namespace
}  // namespace ostrel
