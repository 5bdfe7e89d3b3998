#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string run(const std::string& args) {
  std::string out;
  FILE* p = popen((std::string(OSTREL_TOOL_BINARY) + " hash " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST(HashTool, PrintsTheHashCodeInUpperCaseHex) {
  EXPECT_EQ(run("'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'"), "0xAE2FF225D5D007CF\n");
  // Unquoted fields are joined back together.
  EXPECT_EQ(run("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"), "0x35CDB3C841F44417\n");
  EXPECT_EQ(run("'not a fen'"), "");
}

}  // namespace
