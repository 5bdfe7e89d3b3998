#include <gtest/gtest.h>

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

  ProcessResult none = runProcess(ProcessSpec(OSTREL_TOOL_BINARY));
  EXPECT_EQ(none.exitStatus, 2);
  EXPECT_NE(none.out.find("usage: ostrel-tool"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::test
