#include "app/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>

namespace ostrel {
namespace {

struct SplitCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> lines;
  std::string unfinished;
};

TEST(LineSplitter, CutsPiecesIntoLines) {
  const SplitCase cases[] = {
      {"CrLfInsideOnePiece", {"new\r\nforce\n"}, {"new", "force"}, ""},
      {"LineInTwoPieces", {"ne", "w\n"}, {"new"}, ""},
      {"AllPairsAreOneLineEnd", {"a\r\nb\n\rc\r\rd\n\ne\n"}, {"a", "b", "c", "d", "e"}, ""},
      {"ThirdLineEndCharacterStartsAnEmptyLine", {"a\r\n\n\r\r\nb\n"}, {"a", "b"}, ""},
      {"EmptyLinesDropped", {"\n\n\r\n", "\r"}, {}, ""},
      {"PairSplitAcrossPiecesIsTwoLineEnds", {"a\r", "\nb\n"}, {"a", "b"}, ""},
      {"UnfinishedLineKept", {"quit\nxboa", "rd"}, {"quit"}, "xboard"},
      {"BinaryBytesPassThrough", {std::string("\0\x01\xff\n", 4)}, {std::string("\0\x01\xff", 3)}, ""},
      {"TabsAndBlanksAreLineContent", {" \t \n"}, {" \t "}, ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const std::string& piece : c.pieces) splitter.feed(piece, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(splitter.unfinished(), c.unfinished);
  }
}

TEST(LineSplitter, VeryLongLineInManyPieces) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  std::string piece(1024, 'x');
  for (int i = 0; i < 1000; ++i) splitter.feed(piece, [&](const std::string& l) { lines.push_back(l); });
  splitter.feed("\n", [&](const std::string& l) { lines.push_back(l); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 1024u * 1000u);
}

// A line over the cap is dropped whole with one warning, the buffer stays
// bounded, and the next line comes through; a line exactly at the cap passes.
TEST(LineSplitter, OverlongLineDroppedWithOneWarning) {
  constexpr std::size_t Max = LineSplitter::MaxLine;
  LineSplitter splitter;
  std::vector<std::string> lines;
  auto keep = [&](const std::string& l) { lines.push_back(l); };
  testing::internal::CaptureStderr();
  splitter.feed(std::string(Max, 'a') + "\n", keep);
  const std::string piece(64 * 1024, 'x');
  for (std::size_t fed = 0; fed < 3 * Max; fed += piece.size()) {
    splitter.feed(piece, keep);
    ASSERT_LE(splitter.unfinished().capacity(), 2 * Max);
  }
  splitter.feed("\nquit\n", keep);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), Max);
  EXPECT_EQ(lines[1], "quit");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("longer than"), std::string::npos) << err;
}

// Lines submitted before the executor runs are kept and run once; with
// nothing submitted it waits.
TEST(Executor, LinesBeforeRunAreKeptOnce) {
  Session session;
  Executor executor(session);
  executor.submit("ping 1");
  executor.submit("ping 2");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(executor.runAvailable());
  EXPECT_TRUE(executor.runAvailable());  // nothing new: nothing runs
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "pong 1\npong 2\n");
  std::atomic<bool> ended{false};
  std::thread runner([&] {
    executor.run();  // waits for a line
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ended.load());
  executor.submit("quit");
  runner.join();
  EXPECT_TRUE(ended.load());
}

// A producer submits lines the way the input thread does; the executor must
// run every line, in order, and never sleep through a wake-up.
TEST(Executor, ConcurrentProducerAndConsumer) {
  Session session;
  Executor executor(session);
  constexpr int Lines = 20000;
  std::thread producer([&] {
    for (int i = 0; i < Lines; ++i) executor.submit("ping " + std::to_string(i));
    executor.endOfInput();
  });
  testing::internal::CaptureStdout();
  executor.run();
  producer.join();
  const std::string out = testing::internal::GetCapturedStdout();
  std::istringstream lines(out);
  int expected = 0;
  for (std::string line; std::getline(lines, line); ++expected) ASSERT_EQ(line, "pong " + std::to_string(expected));
  EXPECT_EQ(expected, Lines);
}

}  // namespace
}  // namespace ostrel
