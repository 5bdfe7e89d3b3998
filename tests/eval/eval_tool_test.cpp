/*
 * Runs the built tool as a separate process through runTool and checks exit status and standard
 * output for a single position, a file of positions and the term listing, so argument handling,
 * scoring and printing are tested together.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/process.h"

namespace ostrel {
namespace {

test::ProcessResult runTool(const std::vector<std::string>& args) {
  test::ProcessSpec job(OSTREL_TOOL_BINARY, args);
  return test::runProcess(job);
}

// The score is seen from the side to move: the same won pawn ending prints 30744 with White to
// move and -30744 with Black to move.
TEST(EvalTool, PrintsOneIntegerForTheSideToMove) {
  struct Case {
    const char* fen;
    const char* out;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "0\n"},
      {"8/8/8/8/8/8/1KP5/6k1 w - -", "30744\n"},
      {"8/8/8/8/8/8/1KP5/6k1 b - -", "-30744\n"},
      {"k7/8/P7/1K6/8/8/8/8 w - -", "0\n"},
  };
  for (const Case& c : cases) {
    const test::ProcessResult r = runTool({"eval", c.fen});
    EXPECT_EQ(r.exitStatus, 0) << c.fen;
    EXPECT_EQ(r.out, c.out) << c.fen;
  }
}

TEST(EvalTool, FileGivesOneLinePerPositionAndFlippedTwinsAgree) {
  test::TempDir dir;
  dir.write("positions.epd",
            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - bm Qxf6; id \"x\";\n"
            "r3k2r/pppbbppp/2n2q1P/1P2p3/3pn3/BN2PNP1/P1PPQPB1/R3K2R b KQkq - 0 1\n"
            "\n"
            "not a position\n"
            "6k1/5ppp/8/8/1P6/8/5PPP/6K1 w - -\n");
  const test::ProcessResult r = runTool({"eval", "--file", dir.file("positions.epd")});
  EXPECT_EQ(r.exitStatus, 1);  // one line was not a position
  std::istringstream lines(r.out);
  std::string first, second, bad, last;
  ASSERT_TRUE(lines >> first >> second >> bad >> last) << r.out;
  EXPECT_EQ(first, second);
  // Two zeros would satisfy the comparison above even if a sign were wrong.
  EXPECT_NE(first, "0");
  EXPECT_EQ(bad, "invalid");
  // The round trip rejects trailing text: "12x" would parse as 12, which no longer equals what was
  // printed.
  EXPECT_EQ(std::to_string(std::stoi(last)), last);
}

TEST(EvalTool, TermsFollowTheScore) {
  const test::ProcessResult r = runTool({"eval", "--terms", "6k1/5ppp/8/8/1P6/8/5PPP/6K1 w - -"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("material "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("white mid "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("phase weight "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace ostrel
