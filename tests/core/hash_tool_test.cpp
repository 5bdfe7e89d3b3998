/*
 * Runs the tool's hash command as a child process and compares its standard output with known hash
 * codes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/process.h"

namespace {

std::string run(const std::vector<std::string>& fields) {
  std::vector<std::string> args{"hash"};
  args.insert(args.end(), fields.begin(), fields.end());
  return ostrel::test::runProcess(ostrel::test::ProcessSpec(OSTREL_TOOL_BINARY, args)).out;
}

TEST(HashTool, PrintsTheHashCodeInUpperCaseHex) {
  EXPECT_EQ(run({"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"}), "0xAE2FF225D5D007CF\n");
  // Separate fields are joined back together.
  EXPECT_EQ(run({"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR", "b", "KQkq", "e3", "0", "1"}),
            "0x35CDB3C841F44417\n");
  // An unreadable position leaves standard output empty; the exit status is not looked at.
  EXPECT_EQ(run({"not a fen"}), "");
}

}  // namespace
