// `ostrel bench` on the command line, as match runners and testing
// frameworks call it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/process.h"

namespace ostrel::test {
namespace {

std::vector<std::string> outputLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  return lines;
}

// The two closing lines, the node count the same on every run and the same
// as the developer tool's, and the end without reading standard input.
TEST(BenchCommand, PrintsTheSignatureAndEnds) {
  auto nodesOf = [](const ProcessResult& r) {
    const std::vector<std::string> lines = outputLines(r.out);
    EXPECT_GE(lines.size(), 2u) << r.out;
    if (lines.size() < 2) return std::string();
    EXPECT_EQ(lines.back().rfind("Nodes/second: ", 0), 0u) << r.out;
    EXPECT_EQ(lines[lines.size() - 2].rfind("Nodes searched: ", 0), 0u) << r.out;
    return lines[lines.size() - 2];
  };
  // A debug build under sanitizers takes 6 s for a bench alone on one core,
  // and several times that beside other tests on two: the limit is for a
  // bench that never ends.
  auto bench = [](const char* program, std::vector<std::string> args) {
    ProcessSpec job(program, std::move(args));
    job.timeout = std::chrono::milliseconds(120000);
    return job;
  };
  ProcessSpec engine = bench(OSTREL_BINARY, {"bench", "6"});
  engine.closeInput = false;  // the bench must not wait for commands
  const ProcessResult first = runProcess(engine);
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(first.out.find("Ostrel Vireo"), std::string::npos) << first.out;
  const std::string nodes = nodesOf(first);
  EXPECT_EQ(nodesOf(runProcess(engine)), nodes);
  EXPECT_EQ(nodesOf(runProcess(bench(OSTREL_TOOL_BINARY, {"bench", "--depth", "6"}))), nodes);
  // Threads and hash are taken; with one thread the count stays.
  EXPECT_EQ(nodesOf(runProcess(bench(OSTREL_BINARY, {"bench", "6", "1", "16"}))), nodes);
}

TEST(BenchCommand, BadArgumentsAreRefused) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"bench", "0"},
                                                                                    {"bench", "x"},
                                                                                    {"bench", "6", "65"},
                                                                                    {"bench", "6", "1", "0"},
                                                                                    {"bench", "6", "1", "1", "1"}}) {
    const ProcessResult r = runProcess(ProcessSpec(OSTREL_BINARY, args));
    EXPECT_EQ(r.exitStatus, 255) << args.size();
    EXPECT_NE(r.err.find("usage: ostrel bench"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Nodes searched"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace ostrel::test
