/*
 * Runs the ostrel-tool binary as a child process and judges it by exit status and printed text.
 * One test covers help, an unknown command and a missing command; the other runs the benchmark
 * twice and compares the node totals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "common/process.h"

namespace ostrel::test {
namespace {

TEST(ToolProcess, ListsAndDispatchesSubcommands) {
  ProcessResult help = runProcess(ProcessSpec(OSTREL_TOOL_BINARY, {"help"}));
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("\n  help "), std::string::npos) << help.out;

  ProcessResult unknown = runProcess(ProcessSpec(OSTREL_TOOL_BINARY, {"no-such-command"}));
  EXPECT_EQ(unknown.exitStatus, 2);
  EXPECT_NE(unknown.err.find("unknown command 'no-such-command'"), std::string::npos) << unknown.err;

  // Without a command the usage text goes to standard output, yet the status is 2, as for an
  // unknown command.
  ProcessResult none = runProcess(ProcessSpec(OSTREL_TOOL_BINARY));
  EXPECT_EQ(none.exitStatus, 2);
  EXPECT_NE(none.out.find("usage: ostrel-tool"), std::string::npos);
}

// The signature: a line per position, then exactly the two closing lines,
// and the same node total on every run.
TEST(ToolProcess, BenchEndsWithAStableSignature) {
  std::string totals[2];
  for (std::string& total : totals) {
    ProcessSpec job(OSTREL_TOOL_BINARY, {"bench"});
    job.timeout = std::chrono::minutes(5);
    ProcessResult r = runProcess(job);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const std::size_t searched = r.out.rfind("\nNodes searched: ");
    ASSERT_NE(searched, std::string::npos) << r.out;
    const std::string tail = r.out.substr(searched + 1);
    const std::size_t nl = tail.find('\n');
    total = tail.substr(0, nl);
    EXPECT_EQ(tail.compare(nl + 1, 14, "Nodes/second: "), 0) << tail;
    // The second newline of the tail must be its last character, which proves that exactly two
    // lines close the output.
    EXPECT_EQ(tail.find('\n', nl + 1), tail.size() - 1) << "more after the closing lines: " << tail;
    EXPECT_GE(std::count(r.out.begin(), r.out.end(), '\n'), 32);
  }
  EXPECT_EQ(totals[0], totals[1]);
  // Two runs that searched nothing would also agree.
  EXPECT_NE(totals[0], "Nodes searched: 0");
}

}  // namespace
}  // namespace ostrel::test
