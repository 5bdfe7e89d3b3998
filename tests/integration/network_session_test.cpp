// Network files chosen through the protocols and the option file: a file
// that does not load gives one message and the engine plays on; one that
// loads drives the search.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/process.h"
#include "engine_install.h"
#include "support/nnue_nets.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

// Each test here starts real engine processes, feeds them protocol text and judges them only by
// their exit status and the lines they print. One helper runs the engine with the network
// evaluation already switched on; two others count lines or fetch the first line by prefix, so a
// message inside a longer line does not match. The fixture writes one intact network and several
// damaged files into a temporary folder before each test, and the tests pass those paths through
// UCI, the xboard protocol or the option file.
int countLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : linesOfText(text)) n += line.rfind(prefix, 0) == 0;
  return n;
}

// An empty result means no line matched, and a test below relies on that to show that a line is
// absent.
std::string lineWith(const std::string& text, const std::string& prefix) {
  for (const std::string& line : linesOfText(text))
    if (line.rfind(prefix, 0) == 0) return line;
  return {};
}

// The network is enabled before the caller's text is read, so a caller can still switch it off
// again. No "quit" is added: each caller decides whether the input ends with one or just stops.
ProcessResult uci(const std::string& input) {
  ProcessSpec job(OSTREL_BINARY, {}, {{"uci\nsetoption name Use NNUE value true\n" + input}});
  job.timeout = 60s;
  return runProcess(job);
}

// A damaged file of each kind, then the material-only network.
class NetworkFiles : public ::testing::Test {
 protected:
  // The order matters: the half file is copied before the second byte is changed, so it is wrong
  // in length alone, while magic.nnue keeps its full length and differs in that one byte.
  void SetUp() override {
    std::vector<std::uint8_t> good = materialNetwork().bytes();
    ASSERT_TRUE(writeNetworkFile(dir.file("material.nnue"), good));
    std::vector<std::uint8_t> half(good.begin(), good.begin() + good.size() / 2);
    ASSERT_TRUE(writeNetworkFile(dir.file("truncated.nnue"), half));
    good[1] = 'Z';
    ASSERT_TRUE(writeNetworkFile(dir.file("magic.nnue"), good));
    dir.write("empty.nnue", "");
  }
  TempDir dir;
};

TEST_F(NetworkFiles, UciDamagedFileGivesOneInfoLineAndTheEnginePlays) {
  struct Case {
    std::string file;
    const char* reason;
  } cases[] = {{dir.file("empty.nnue"), "too short"},
               {dir.file("truncated.nnue"), "file size"},
               {dir.file("magic.nnue"), "wrong magic"},
               {dir.path(), "not a regular file"},
               {dir.file("missing.nnue"), "cannot open"}};
  // The folder itself and a name never created stand beside the three damaged files.
  for (const Case& c : cases) {
    const ProcessResult r = uci("setoption name EvalFile value " + c.file +
                                "\nposition startpos moves e2e4\ngo depth 6\nisready\nquit\n");
    EXPECT_EQ(r.exitStatus, 0) << c.file;
    EXPECT_EQ(countLines(r.out, "info string EvalFile "), 1) << r.out;
    const std::string info = lineWith(r.out, "info string EvalFile ");
    EXPECT_NE(info.find(c.reason), std::string::npos) << info;
    EXPECT_NE(info.find("; using the "), std::string::npos) << info;
    EXPECT_EQ(countLines(r.out, "bestmove "), 1) << r.out;
    // "bestmove 0000" is the UCI null move, so the single answer counted above has to name a real
    // move.
    EXPECT_EQ(lineWith(r.out, "bestmove 0000"), "") << r.out;
  }
}

TEST_F(NetworkFiles, UciLoadedNetworkScoresTheSearch) {
  // A rook against a bare king is 640 units, 500 centipawns, to the material
  // network. The end of input lets a depth search finish; "quit" would stop it.
  const ProcessResult r = uci("setoption name EvalFile value " + dir.file("material.nnue") +
                              "\nposition fen 4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1\ngo depth 6\n");
  EXPECT_EQ(lineWith(r.out, "info string EvalFile "),
            "info string EvalFile " + dir.file("material.nnue") + ": network \"material\", 64 hidden units");
  // The spaces on both sides keep a score such as 5000 from matching.
  EXPECT_NE(r.out.find(" depth 6 score cp 500 "), std::string::npos) << r.out;
  // "bestmove d2d5" is 13 characters, so a ponder move after it is ignored. The rook takes an
  // undefended queen, which leaves the rook ending described above.
  EXPECT_EQ(lineWith(r.out, "bestmove ").substr(0, 13), "bestmove d2d5") << r.out;

  // Switched off again: the hand-written evaluation's own figure.
  const ProcessResult off =
      uci("setoption name EvalFile value " + dir.file("material.nnue") +
          "\nsetoption name Use NNUE value false\nposition fen 4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1"
          "\ngo depth 6\n");
  EXPECT_EQ(off.out.find(" depth 6 score cp 500 "), std::string::npos) << off.out;
}

TEST_F(NetworkFiles, WinboardAndOptionFileReportDamageAndPlayOn) {
  ProcessSpec winboard(
      OSTREL_BINARY, {},
      {{"xboard\nprotover 2\noption Use NNUE=1\noption EvalFile=" + dir.file("magic.nnue") + "\nnew\nsd 4\ngo\n"},
       {"quit\n", 3000ms}});
  const ProcessResult w = runProcess(winboard);
  EXPECT_EQ(countLines(w.out, "tellusererror EvalFile "), 1) << w.out;
  EXPECT_NE(lineWith(w.out, "tellusererror EvalFile ").find("wrong magic"), std::string::npos) << w.out;
  EXPECT_EQ(countLines(w.out, "move "), 1) << w.out;

  // Named in the option file, the network is reported as a warning on the error stream, so the
  // count reads r.err and not the protocol output.
  EngineInstall install("eval.use_nnue=true\neval.file=" + dir.file("truncated.nnue") + "\n");
  const ProcessResult r = install.run("uci\nposition startpos\ngo depth 5\nquit\n");
  EXPECT_EQ(countLines(r.err, "warning: EvalFile "), 1) << r.err;
  EXPECT_NE(r.err.find("file size"), std::string::npos) << r.err;
  EXPECT_EQ(countLines(r.out, "bestmove "), 1) << r.out;
}

}  // namespace
}  // namespace ostrel::test
