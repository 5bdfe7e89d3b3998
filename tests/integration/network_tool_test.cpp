// The developer tool with network files: writing, checking, searching and
// evaluating with one, and refusing damaged ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/process.h"

namespace ostrel::test {
namespace {

// Each call runs the tool as a new process, so networks pass from one command to the next only as
// files in the test's temporary folder. The first test makes two networks and reads them back with
// other commands; the second runs a table of unusable files through several commands.
ProcessResult tool(const std::vector<std::string>& args) { return runProcess(ProcessSpec(OSTREL_TOOL_BINARY, args)); }

TEST(NetworkTool, MadeNetworksCheckSearchAndEvaluate) {
  TempDir dir;
  const std::string material = dir.file("material.nnue"), random = dir.file("random.nnue");
  // Asserted, not just expected, because the commands below need both files.
  ASSERT_EQ(tool({"net-make", "--material", "-o", material}).exitStatus, 0);
  ASSERT_EQ(tool({"net-make", "--random", "3", "--hidden", "128", "--buckets", "4", "-o", random}).exitStatus, 0);

  const ProcessResult info = tool({"net-info", random});
  EXPECT_EQ(info.exitStatus, 0) << info.err;
  EXPECT_NE(info.out.find("hidden: 128\nbuckets: 4\n"), std::string::npos) << info.out;

  // Black to move, a queen down: the network's number, then both with --terms.
  const char* queenDown = "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1";
  // The score is from the side to move: Black lacks the queen and all other material cancels out,
  // hence the minus sign. The whole output has to be that number and a line end.
  EXPECT_EQ(tool({"eval", "--evalfile", material, queenDown}).out, "-1250\n");
  const ProcessResult terms = tool({"eval", "--terms", "--evalfile", material, queenDown});
  EXPECT_NE(terms.out.find("  hand-written "), std::string::npos) << terms.out;

  const ProcessResult search =
      tool({"search", "--depth", "6", "--evalfile", material, "4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1"});
  EXPECT_EQ(search.exitStatus, 0) << search.err;
  EXPECT_NE(search.out.find("bestmove d2d5"), std::string::npos) << search.out;
}

TEST(NetworkTool, DamagedFilesGiveOneErrorLine) {
  TempDir dir;
  dir.write("empty.nnue", "");
  // Long enough to pass the length check, this text is refused for its first bytes, while the
  // empty file is refused for its size.
  dir.write("text.nnue", "this is not a network, although it is long enough for a header of sixty-four bytes.");
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"net-info", dir.file("empty.nnue")}, "too short"},
      {{"net-info", dir.file("text.nnue")}, "wrong magic"},
      {{"net-info", dir.path()}, "not a regular file"},
      {{"net-info", dir.file("missing.nnue")}, "cannot open"},
      {{"bench", "--evalfile", dir.file("text.nnue")}, "wrong magic"},
      {{"search", "--evalfile", dir.file("empty.nnue"), "4k3/8/8/8/8/8/3R4/4K3 w - - 0 1"}, "too short"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = tool(c.args);
    EXPECT_EQ(r.exitStatus, 1) << c.args[0];
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // The first line end has to be the last character. Empty output would also compare equal, as
    // both sides become npos, so the search for the reason above is what demands a message.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
}

}  // namespace
}  // namespace ostrel::test
