// Position learning in play: which games write records, and the records
// loaded into the table whenever it is cleared.
#include <gtest/gtest.h>

#include "book/learning.h"
#include "core/attacks.h"
#include "engine_install.h"
#include "search/tt.h"

namespace ostrel::test {
namespace {

class LearningPlay : public testing::Test {
 protected:
  static void SetUpTestSuite() { initSliderTables(); }
};

// Threshold and depth at zero: nearly every move of the engine from its third
// on is worth a record, so the cases show who writes, not when.
constexpr const char* EagerLearning =
    "learning.position_learning.threshold=0\nlearning.position_learning.minDepth=0\nlog.enabled=true\n";

std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

// Each "go" has the engine move for the side to move, so it plays the whole game.
std::string winboardGame(const std::string& setup) {
  return "xboard\nprotover 2\nnew\nsd 3\n" + setup + repeated("go\n", 10) + "quit\n";
}

// UCI searches of successive positions of one game. No "quit": under UCI it
// would stop the searches still waiting; the end of input lets them finish.
std::string uciGame(const std::string& setup) {
  const char* moves[] = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1", "f8e7"};
  std::string input = "uci\n" + setup;
  std::string line;
  for (const char* m : moves) {
    input += "position startpos" + (line.empty() ? "" : " moves" + line) + "\ngo depth 3\n";
    line += ' ';
    line += m;
  }
  return input;
}

TEST_F(LearningPlay, RecordsOnlyFromWinboardGamesWithLearningOn) {
  struct Case {
    const char* name;
    std::string rc;
    std::string input;
    bool writes;
  };
  const std::string eager = EagerLearning;
  const Case cases[] = {
      {"winboard", eager, winboardGame(""), true},
      {"winboard, learning off", eager, winboardGame("option Position learning=0\n"), false},
      {"winboard, chess960", eager, winboardGame("variant fischerandom\n"), false},
      {"winboard, minimum depth not exceeded", eager + "learning.position_learning.minDepth=3\n", winboardGame(""),
       false},
      {"winboard, changes below the threshold", eager + "learning.position_learning.threshold=20000\n",
       winboardGame(""), false},
      {"uci", eager, uciGame(""), false},
      // The same searches do write once learning is switched on again.
      {"uci, learning switched on", eager, uciGame("option Position learning=1\n"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineInstall engine(c.rc);
    ProcessResult r = engine.run(c.input);
    EXPECT_EQ(r.exitStatus, 0);
    const std::vector<std::string> records = linesOfText(engine.read("ostrel.lrn"));
    EXPECT_EQ(!records.empty(), c.writes);
    int logged = 0;
    for (const std::string& line : linesOfText(engine.read("ostrel.log")))
      logged += line.rfind("learning position, score = ", 0) == 0 && line.find(" depth = 3") != std::string::npos;
    EXPECT_EQ(logged, int(records.size()));
    for (const std::string& line : records) {
      LearnedRecord record;
      EXPECT_TRUE(parseLearnedRecord(line, record)) << line;
      EXPECT_EQ(record.depth, 3) << line;
    }
  }
}

TEST_F(LearningPlay, RecordsAreLoadedAtEveryClearWhileLearningIsOn) {
  // A record that makes 1.a3 win outright; a depth-1 search then plays it,
  // without the record it plays something else.
  Board afterA3;
  ASSERT_TRUE(afterA3.setFromFen("rnbqkbnr/pppppppp/8/8/8/P7/1PPPPPPP/RNBQKBNR b KQkq - 0 1"));
  const std::uint64_t key = hashKey(afterA3.hashCode, 0);
  const std::string winning = learnedRecordLine(key, false, -3000, 30, NullMove);
  const std::string losing = learnedRecordLine(key, false, 3000, 30, NullMove);
  // Bad lines around the record are passed over; the later record of a
  // position counts.
  const std::string file =
      "not a record\n" + losing + "4c12 0 -30\n" + winning + "ffff 0 99999 5 e2-e4\n" + "abc 0 10 5 e2";
  const char* learningOff = "learning.position_learning=false\n";
  struct Case {
    const char* name;
    const char* rc;
    const char* beforeNew;
    bool sendNew;
    bool playsA3;
    const char* afterNew = "";
  };
  const Case cases[] = {
      {"learning on", "", "", true, true},
      {"learning off", learningOff, "", true, false},
      {"switched on, then new", learningOff, "option Position learning=1\n", true, true},
      {"switched on, no clear since", learningOff, "option Position learning=1\n", false, false},
      {"chess960", "", "", true, false, "variant fischerandom\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineInstall engine(c.rc);
    engine.dir.write("ostrel.lrn", file);
    ProcessResult r = engine.run(std::string("xboard\nprotover 2\n") + c.beforeNew + (c.sendNew ? "new\n" : "") +
                                 c.afterNew + "white\nsd 1\ngo\nquit\n");
    const std::vector<std::string> lines = linesOfText(r.out);
    const bool a3 = std::find(lines.begin(), lines.end(), "move a2a3") != lines.end();
    EXPECT_EQ(a3, c.playsA3) << r.out;
  }
}

}  // namespace
}  // namespace ostrel::test
