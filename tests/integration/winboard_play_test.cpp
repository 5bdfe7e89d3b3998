// Winboard games through the real binary: move texts, game ends, draws,
// analysis and the order of replies around the engine's own move.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "common/process.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

ProcessResult engine(std::vector<InputPiece> input, std::vector<std::string> args = {}) {
  ProcessResult r = runProcess(ProcessSpec(OSTREL_BINARY, std::move(args), std::move(input)));
  EXPECT_EQ(r.exitStatus, 0);
  return r;
}

// A thinking line: depth (with a fail mark), score, time and nodes, then the
// variation.
bool isThinking(const std::string& line) {
  std::istringstream in(line);
  std::string depth;
  long long score = 0, time = 0, nodes = 0;
  if (!(in >> depth >> score >> time >> nodes) || depth.empty()) return false;
  std::size_t digits = depth.find_first_not_of("0123456789");
  return digits != 0 && (digits == std::string::npos || depth.size() == digits + 1);
}

// Output lines that are neither the banner, traces, features nor thinking lines.
std::string replies(const std::string& out) {
  std::string result;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // the banner
  while (std::getline(lines, line))
    if (line.rfind("# ", 0) != 0 && line.rfind("feature ", 0) != 0 && !isThinking(line)) result += line + "\n";
  return result;
}

TEST(WinboardPlay, GameEndTexts) {
  struct Case {
    const char* name;
    const char* setup;  // after "new", "force"
    const char* expected;
  };
  const Case cases[] = {
      {"the engine mates", "setboard 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\nsd 3\ngo\n",
       "move a1a8\n1-0 {White mates}\n"},
      {"the engine is mated", "setboard 6k1/8/8/8/8/8/5PPP/r5K1 w - - 0 1\nsd 3\ngo\n", "0-1 {Black mates}\n"},
      {"stalemate", "setboard 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\nsd 3\ngo\n", "1/2-1/2 {Stalemate}\n"},
      {"insufficient material", "setboard 7k/8/8/8/8/8/8/N5K1 w - - 0 1\nsd 3\ngo\n",
       "1/2-1/2 {Insufficient material}\n"},
      {"resignation", "setboard 4k3/8/8/8/8/3qr3/8/4K3 w - - 0 1\nlevel 0 1 0\ntime 3000\notim 3000\ngo\n",
       "move e1f2\n0-1 {White resigns}\n"},
      {"no resignation against a falling flag",
       "setboard 4k3/8/8/8/8/3qr3/8/4K3 w - - 0 1\nlevel 0 1 0\ntime 3000\notim 150\ngo\n", "move e1f2\n"},
      {"a move after the game end is ignored, in force mode taken",
       "setboard 4k3/8/8/8/8/3qr3/8/4K3 w - - 0 1\nlevel 0 1 0\ntime 3000\notim 3000\ngo\nQd2+\nforce\nQd2+\nKg1\n",
       "move e1f2\n0-1 {White resigns}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = engine({{std::string("xboard\nprotover 2\nnew\nforce\n") + c.setup + "ping 9\nquit\n"}});
    EXPECT_EQ(replies(r.out), std::string(c.expected) + "pong 9\n");
  }
}

TEST(WinboardPlay, PingAfterTheEngineMoveAndConsoleForm) {
  // During the engine's own search a ping waits for the move.
  // A "quit" waiting behind the move would be a game end: it comes later.
  auto played = [](const std::string& lines, const std::string& pong) {
    Dialogue engine(OSTREL_BINARY);
    engine.send(lines);
    engine.expect(pong);
    engine.send("quit\n");
    ProcessResult r = engine.finish();
    EXPECT_EQ(r.exitStatus, 0);
    return r;
  };
  ProcessResult r = played("xboard\nprotover 2\nnew\neasy\nsd 4\nusermove e2e4\nping 1\n", "pong 1");
  std::string got = replies(r.out);
  EXPECT_EQ(got.rfind("move ", 0), 0u) << got;
  EXPECT_NE(got.find("\npong 1\n"), std::string::npos) << got;
  // Without protover the move is numbered by the moves played.
  r = played("xboard\nnew\neasy\nsd 3\ne2e4\nping 2\n", "pong 2");
  got = replies(r.out);
  EXPECT_EQ(got.rfind("1. ... ", 0), 0u) << got;
  r = engine({{"xboard\nnew\nsd 3\nwhite\ngo\nping 3\nquit\n"}});
  got = replies(r.out);
  EXPECT_EQ(got.rfind("0. ... ", 0), 0u) << got;
}

// Between games xboard sends "result", "force", "new", "level", "force" in
// one burst while the engine ponders. The lines after the queued "new" must
// act after it: a "force" run at once would be undone by the "new".
TEST(WinboardPlay, LinesDuringPonderingKeepTheirOrder) {
  Dialogue engine(OSTREL_BINARY, {"-t"});
  engine.send("xboard\nprotover 2\nnew\nhard\nlevel 0 1 0\ntime 1000\notim 1000\nusermove e2e4\n");
  engine.expect("move ");
  engine.expect("# starting to ponder");
  engine.send("result 0-1 {Black wins}\nforce\nping 1\nnew\nlevel 0 1 0\nhard\nforce\nusermove d2d4\nping 2\n");
  engine.expect("pong 2");
  engine.send("quit\n");
  ProcessResult r = engine.finish();
  std::string got = replies(r.out);
  EXPECT_NE(r.out.find("# starting to ponder"), std::string::npos);
  EXPECT_EQ(got.find("move "), got.rfind("move ")) << "one move only: " << got;
  EXPECT_NE(got.find("pong 1\npong 2\n"), std::string::npos) << got;
}

TEST(WinboardPlay, HintAndBookList) {
  // Before any search the hint comes from a short search of its own; after
  // one it is the expected reply. Without a book "bk" says so.
  ProcessResult r = engine({{"xboard\nprotover 2\nnew\nforce\nhint\nsd 4\nwhite\ngo\nhint\nbk\nping 1\nquit\n"}});
  std::istringstream lines(replies(r.out));
  std::string first, move, second, bk, empty, pong;
  std::getline(lines, first);
  std::getline(lines, move);
  std::getline(lines, second);
  std::getline(lines, bk);
  std::getline(lines, empty);
  std::getline(lines, pong);
  EXPECT_EQ(first.rfind("Hint: ", 0), 0u) << first;
  EXPECT_EQ(move.rfind("move ", 0), 0u) << move;
  EXPECT_EQ(second.rfind("Hint: ", 0), 0u) << second;
  EXPECT_EQ(bk, "\tNo book moves for this position.");
  EXPECT_EQ(empty, "");
  EXPECT_EQ(pong, "pong 1");
}

TEST(WinboardPlay, DrawOffers) {
  // Reduced to a bare knight, the engine takes any draw; with material and
  // no ratings known it says nothing.
  ProcessResult r =
      engine({{"xboard\nprotover 2\nnew\nforce\nsetboard 7k/p7/8/8/8/8/8/N5K1 w - - 0 1\nwhite\n"
               "sd 3\ngo\ndraw\nping 1\nquit\n"}});
  EXPECT_NE(replies(r.out).find("offer draw\npong 1\n"), std::string::npos) << r.out;
  r = engine({{"xboard\nprotover 2\nnew\nforce\nsd 3\nwhite\ngo\ndraw\nping 1\nquit\n"}});
  EXPECT_EQ(replies(r.out).find("offer draw"), std::string::npos) << r.out;
}

// A thinking line whose time (centiseconds, the third field) is above `cs`.
std::function<bool(const std::string&)> thinkingAfter(long long cs) {
  return [cs](const std::string& line) {
    std::istringstream in(line);
    std::string depth;
    long long score = 0, time = 0;
    return isThinking(line) && in >> depth >> score >> time && time > cs;
  };
}

// A thinking line for Black to move after one white move: every first move
// of Black's lands on the fifth or sixth rank, and no move of White's does.
bool thinkingForBlacksFirstMove(const std::string& line) {
  std::istringstream in(line);
  std::string depth, first;
  long long score = 0, time = 0, nodes = 0;
  if (!isThinking(line) || !(in >> depth >> score >> time >> nodes >> first)) return false;
  const std::size_t rank = first.find_last_of("12345678");
  return rank != std::string::npos && (first[rank] == '5' || first[rank] == '6');
}

TEST(WinboardPlay, AnalysisAnswersWhileItRuns) {
  Dialogue engine(OSTREL_BINARY);
  engine.send("xboard\nprotover 2\nnew\nforce\nanalyze\n");
  engine.expect(thinkingAfter(20), "thinking line after 200 ms");
  engine.send(".\nping 1\n");
  engine.expect("pong 1");
  engine.send("usermove e2e4\ne2e5\n");
  engine.expect("Illegal move: e2e5");
  // Analysis shows its thinking without "post", now for the new position.
  engine.expect(thinkingForBlacksFirstMove, "thinking line for Black's reply");
  engine.send(".\nundo\nexit\nping 2\n");
  engine.expect("pong 2");
  engine.send("quit\n");
  ProcessResult r = engine.finish();
  EXPECT_EQ(r.exitStatus, 0);
  std::string got = replies(r.out);
  // "stat01: centiseconds nodes depth moves-left root-moves"
  ASSERT_EQ(got.rfind("stat01: ", 0), 0u) << got;
  std::istringstream stat(got.substr(8));
  long long cs = 0, nodes = 0, depth = 0, left = 0, total = 0;
  ASSERT_TRUE(stat >> cs >> nodes >> depth >> left >> total);
  EXPECT_GT(cs, 20);
  EXPECT_GT(nodes, 0);
  EXPECT_GT(depth, 0);
  EXPECT_EQ(total, 20);
  EXPECT_NE(got.find("pong 1\nIllegal move: e2e5\nstat01: "), std::string::npos) << got;
  EXPECT_NE(got.find("\npong 2\n"), std::string::npos) << got;
  // Nothing was played: after "exit" no search runs and no move is sent.
  EXPECT_EQ(got.find("move "), std::string::npos) << got;
}

// "edit" while the engine analyses or ponders stops the search; the editor's
// lines wait behind it instead of being read as moves, and later lines are
// answered.
TEST(WinboardPlay, EditDuringASearchKeepsItsLines) {
  const char* const editor = "edit\n#\nKa1\nQc2\nc\nKh8\n.\n";
  {
    Dialogue engine(OSTREL_BINARY);
    engine.send("xboard\nprotover 2\nnew\nforce\nanalyze\n.\n");
    engine.expect("stat01");
    engine.send(editor);
    engine.send(".\nexit\nping 9\n");
    engine.expect("pong 9");
    // Only the edited board has a queen on c2.
    engine.send("usermove Qc8\nping 10\n");
    engine.expect("pong 10");
    engine.send("quit\n");
    ProcessResult r = engine.finish();
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.find("Illegal move"), std::string::npos) << r.out;
  }
  {
    Dialogue engine(OSTREL_BINARY, {"-t"});
    engine.send("xboard\nprotover 2\nnew\nhard\nst 1\nusermove e2e4\n");
    engine.expect("move ");
    engine.expect("# starting to ponder");
    engine.send(editor);
    engine.send("ping 7\n");
    engine.expect("pong 7");
    engine.send("force\nusermove Qc8\nping 8\n");
    engine.expect("pong 8");
    engine.send("quit\n");
    ProcessResult r = engine.finish();
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.find("Illegal move"), std::string::npos) << r.out;
  }
}

// Analysis takes the lines of its table only: a "go" neither plays a move
// nor announces the end of the game, also when the analysis search has ended.
TEST(WinboardPlay, AnalysisIgnoresGameCommands) {
  Dialogue engine(OSTREL_BINARY);
  engine.send("xboard\nprotover 2\nnew\nforce\nsetboard 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1\nanalyze\n");
  engine.send("go\nping 1\n");
  engine.expect("pong 1");
  engine.send("white\ngo\nresult 1-0\nping 2\n");
  engine.expect("pong 2");
  engine.send("exit\nquit\n");
  ProcessResult r = engine.finish();
  EXPECT_EQ(r.exitStatus, 0);
  const std::string got = replies(r.out);
  EXPECT_EQ(got, "pong 1\npong 2\n") << r.out;
}

// Settings that arrive while the engine ponders run on the thread that
// starts the searches (a ThreadSanitizer build of the engine checks it).
TEST(WinboardPlayConcurrent, SettingsWhilePondering) {
  Dialogue engine(OSTREL_BINARY);
  engine.send("xboard\nprotover 2\nnew\nhard\npost\nlevel 0 1 0\ntime 6000\notim 6000\nusermove e2e4\n");
  engine.expect("move ");
  for (int i = 0; i < 3; ++i) {
    engine.send("option Strength=" + std::to_string(40 + i) + "\nlevel 0 2 0\nst 1\nlevel 40 1 0\ntime 5000\n" +
                "otim 5000\nhint\nping " + std::to_string(i) + "\n");
    engine.expect("pong " + std::to_string(i));
  }
  engine.send("usermove d2d4\n");
  engine.expect("move ");
  engine.send("hint\nping 9\n");
  engine.expect("pong 9");
  engine.send("quit\n");
  ProcessResult r = engine.finish();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
}

TEST(WinboardPlay, ConcurrentPingAndQuitDuringAnalysisAndPondering) {
  ProcessResult r = engine({{"xboard\nprotover 2\nnew\nanalyze\n"}, {"quit\n", 300ms}});
  EXPECT_FALSE(r.timedOut);
  // Lines that come before the analysis search has started still reach it:
  // queued, they would wait behind an endless search.
  r = engine({{"xboard\nprotover 2\nnew\nforce\nanalyze\nusermove e2e4\n.\nexit\nping 3\n"}, {"quit\n", 500ms}});
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(replies(r.out).find("pong 3\n"), std::string::npos) << r.out;
  r = engine({{"xboard\nprotover 2\nnew\nanalyze\nquit\n"}});
  EXPECT_FALSE(r.timedOut);
  // While it ponders (about a second after the move), a ping is answered at
  // once, not when the ponder search ends.
  Dialogue pondering(OSTREL_BINARY, {"-t"});
  pondering.send("xboard\nprotover 2\nnew\nhard\nlevel 0 1 0\ntime 1000\notim 1000\nusermove e2e4\n");
  pondering.expect("# starting to ponder");
  pondering.send("ping 5\n");
  pondering.expect("pong 5");
  pondering.send("quit\n");
  r = pondering.finish();
  EXPECT_FALSE(r.timedOut);
  const std::size_t pong = r.out.find("\npong 5\n");
  EXPECT_NE(r.out.find("\nmove "), std::string::npos) << r.out;
  EXPECT_LT(r.out.find("# starting to ponder"), pong);
  EXPECT_LT(pong, r.out.find("# done pondering"));
}

}  // namespace
}  // namespace ostrel::test
