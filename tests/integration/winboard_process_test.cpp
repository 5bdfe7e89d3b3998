// The Winboard protocol through the real binary's standard input and output.
#include <gtest/gtest.h>

#include "common/process.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

std::string run(const std::string& input, std::vector<std::string> args = {}) {
  ProcessResult r = runProcess(ProcessSpec(OSTREL_BINARY, std::move(args), {{input}}));
  EXPECT_EQ(r.exitStatus, 0);
  return r.out;
}

// Lines of the output after the banner, "# " lines left out.
std::vector<std::string> replies(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = out.find('\n');
  while (at != std::string::npos && at + 1 < out.size()) {
    std::size_t end = out.find('\n', at + 1);
    std::string line = out.substr(at + 1, end - at - 1);
    if (line.rfind("# ", 0) != 0) lines.push_back(line);
    at = end;
  }
  return lines;
}

TEST(WinboardProcess, HandshakeIllegalMoveAndPing) {
  auto lines = replies(run("xboard\nprotover 2\nnew\nforce\nusermove e2e4\nusermove e2e5\nping 1\nquit\n"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(
      lines[0],
      "feature name=1 setboard=1 san=1 usermove=1 ping=1 ics=1 playother=0 sigint=0 colors=0 analyze=1 debug=1 "
      "memory=1 smp=1 variants=\"normal,fischerandom\" egt=\"syzygy\" option=\"Book selectivity -spin 50 1 100\" "
      "option=\"Can resign -check 1\" option=\"Position learning -check 1\" option=\"Strength -spin 100 0 100\" "
      "option=\"Use NNUE -check 1\" option=\"EvalFile -file <empty>\" option=\"BookFile -file book.bin\" "
      "myname=\"Ostrel Vireo\"");
  EXPECT_EQ(lines[1], "feature done=0");
  EXPECT_EQ(lines[2], "feature done=1");
  EXPECT_EQ(lines[3], "Illegal move: e2e5");
  EXPECT_EQ(lines[4], "pong 1");
}

TEST(WinboardProcess, UnreadableLinesStaySilentMoveShapedOnesAreRefused) {
  // Front ends answer features with "accepted"/"rejected" lines; those and
  // unknown words get no reply, a move-shaped line that is not legal does.
  std::string out =
      run("xboard\nforce\naccepted usermove\nrejected san\nhello\nplayother\ne2e5\nNf6\nping x7\n"
          "option Foo=1\nst 0\nst -\nquit\n");
  EXPECT_NE(out.find("Illegal move: e2e5\nIllegal move: Nf6\npong x7\n"
                     "# Warning: invalid option name \"Foo\"\n"
                     "# illegal value for st command: 0\n# illegal value for st command: -\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("hello"), std::string::npos);
  EXPECT_EQ(out.find("accepted"), std::string::npos);
}

TEST(WinboardProcess, MovesThatExposeTheKingAreIllegal) {
  // The bishop is pinned, d2 is covered by the rook: refused as "usermove"
  // and as a bare move; the king's legal step is played.
  std::string out =
      run("xboard\nprotover 2\nsetboard 4k3/3r4/8/8/8/8/4B3/4K3 w - - 0 1\nforce\nusermove e1d2\nKd2\n"
          "setboard 4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1\nforce\nusermove e2d3\ne2d3\nBd3\nusermove e1f1\nping 1\n"
          "quit\n");
  EXPECT_NE(out.find("Illegal move: e1d2\nIllegal move: Kd2\nIllegal move: e2d3\nIllegal move: e2d3\n"
                     "Illegal move: Bd3\npong 1\n"),
            std::string::npos)
      << out;
}

// The position after a sequence of commands, as seen through which moves are
// legal: each probe is answered "Illegal move" or accepted silently.
TEST(WinboardProcess, SetupAndTakeBack) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;  // the replies, joined by newlines
  };
  const Case cases[] = {
      {"bad setboard refuses moves until a valid one",
       "force\nsetboard 8/8/8 w - -\ne2e4\nsetboard 4k3/8/8/8/8/8/8/4K3 w - - 0 1\nKe2\nping 1\n",
       "tellusererror Illegal position\nIllegal move: e2e4\npong 1"},
      {"setboard keeps the previous position when refused",
       "force\ne2e4\nsetboard 4k3/8/8/8/8/8/8/4K2r b - - 0 1\nnew\nforce\ne2e4\ne7e5\nping 2\n",
       "tellusererror Illegal position\npong 2"},
      {"undo and remove", "force\ne2e4\ne7e5\nremove\ne2e4\nundo\ne7e5\nd2d4\nping 3\n",
       "Illegal move: e7e5\npong 3"},
      {"undo right after new does nothing", "new\nforce\nundo\ne2e4\nping 4\n", "pong 4"},
      {"take-back stops at setboard",
       "force\ne2e4\nsetboard 4k3/8/8/8/8/8/8/4K3 b - - 0 1\nundo\ne2e4\nKd7\nping 5\n",
       "Illegal move: e2e4\npong 5"},
      {"result leaves nothing to take back", "force\ne2e4\nresult 1-0 {White wins}\nundo\ne2e4\nping 6\n",
       "Illegal move: e2e4\npong 6"},
      {"edit builds a castling position", "force\nedit\n#\nKe1\nRa1\nc\nKe8\n.\ne1c1\nping 7\n", "pong 7"},
      {"edit gives no castling right without the rook", "force\nedit\n#\nKe1\nRh2\nc\nKe8\n.\ne1g1\nping 8\n",
       "Illegal move: e1g1\npong 8"},
      {"edit without a king is refused", "force\nedit\n#\nKe1\n.\ne2e4\nedit\n#\nKe1\nc\nKe8\n.\nKe2\nping 9\n",
       "tellusererror Illegal position\nIllegal move: e2e4\npong 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = run(std::string("xboard\n") + c.input + "quit\n");
    std::string got;
    for (const std::string& line : replies(out)) got += (got.empty() ? "" : "\n") + line;
    EXPECT_EQ(got, c.expected);
  }
}

TEST(WinboardProcess, LoadGamePlaysTheMainLine) {
  TempDir dir;
  dir.write("g.pgn",
            "[Event \"t\"]\n[White \"a\"]\n[Black \"b\"]\n\n"
            "1. e4 e5 (1... c5 2. Nf3) 2. Nf3 {a comment} Nc6 ; to the end of the line\n"
            "3. Bc4 Bc5 4. 0-0 Nf6 5. Qxh7 *\n");
  dir.write("fen.pgn", "[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n[SetUp \"1\"]\n\n1. O-O Kd7 *\n");
  // After the illegal fifth move: White, castled, to move. Take-back reaches
  // the moves read; a file that cannot be opened changes nothing.
  ProcessResult r = runProcess(ProcessSpec(
      OSTREL_BINARY, {},
      {{"xboard\nloadgame " + dir.file("g.pgn") + "\nforce\nKe1\nd3\nundo\nundo\nundo\nO-O\nloadgame " +
        dir.file("none.pgn") + "\nRe1\nloadgame " + dir.file("fen.pgn") + "\nRh1\nKg2\nping 1\nquit\n"}}));
  EXPECT_EQ(r.err, "Illegal move\nfile not found: " + dir.file("none.pgn") + "\n");
  std::string got;
  for (const std::string& line : replies(r.out)) got += line + "\n";
  EXPECT_EQ(got, "Illegal move: Ke1\nIllegal move: Re1\nIllegal move: Rh1\npong 1\n");
}

TEST(WinboardProcess, EditEndsAtEndOfInput) {
  ProcessResult r = runProcess(ProcessSpec(OSTREL_BINARY, {}, {{"xboard\nedit\nKe1\n"}}));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_FALSE(r.timedOut);
}

}  // namespace
}  // namespace ostrel::test
