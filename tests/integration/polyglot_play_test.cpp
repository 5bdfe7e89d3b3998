// Polyglot books made by Debian's polyglot at test time, played through the
// "BookFile" option of both protocols and the option file.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_install.h"

namespace ostrel::test {
namespace {

constexpr const char* PolyglotProgram = "/usr/games/polyglot";

class PolyglotPlay : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(PolyglotProgram)) GTEST_SKIP() << "no " << PolyglotProgram;
    // Drawn games keep the moves of both sides; each line ends in castling
    // so that the format's king-takes-rook castling is played.
    makeBook(engine.dir, "e4.bin", "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O Nf6");
    makeBook(work, "d4.bin", "1. d4 d5 2. Nf3 Nf6 3. g3 g6 4. Bg2 Bg7 5. O-O O-O");
    work.write("bad.bin", "seventeen bytes!!");
  }
  static void makeBook(const TempDir& dir, const std::string& name, const std::string& moves) {
    std::string pgn;
    for (int game = 0; game < 2; ++game) pgn += "[Event \"line\"]\n[Result \"1/2-1/2\"]\n\n" + moves + " 1/2-1/2\n\n";
    dir.write(name + ".pgn", pgn);
    ProcessSpec make(PolyglotProgram,
                     {"make-book", "-pgn", dir.file(name + ".pgn"), "-bin", dir.file(name), "-min-game", "1"});
    make.workingDirectory = dir.path();
    const ProcessResult r = runProcess(make);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    ASSERT_TRUE(std::filesystem::exists(dir.file(name))) << r.out;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // The option file names a book beside the executable.
  EngineInstall engine{"book.book_enabled=true\nbook.book_file=e4.bin\n"};
  TempDir work;  // the engine's working directory
};

// UCI: the option file's book, then one named relative to the working
// directory (both castlings from its stored king-takes-rook moves), then a
// bad file: one message, and the engine searches instead.
TEST_F(PolyglotPlay, UciPlaysTheBooksMoves) {
  Dialogue uci(engine.binary(), {}, work.path());
  uci.send("uci\nposition startpos\ngo wtime 10000 btime 10000\n");
  EXPECT_EQ(uci.expect("info string book moves: "), "info string book moves: (e4 100), choosing e4");
  EXPECT_EQ(uci.expect("bestmove "), "bestmove e2e4");
  uci.send("setoption name BookFile value d4.bin\nposition startpos\ngo wtime 10000 btime 10000\n");
  EXPECT_EQ(uci.expect("bestmove "), "bestmove d2d4");
  uci.send("position startpos moves d2d4 d7d5 g1f3 g8f6 g2g3 g7g6 f1g2 f8g7\ngo wtime 10000 btime 10000\n");
  EXPECT_EQ(uci.expect("bestmove "), "bestmove e1g1");
  uci.send("position startpos moves d2d4 d7d5 g1f3 g8f6 g2g3 g7g6 f1g2 f8g7 e1g1\ngo wtime 10000 btime 10000\n");
  EXPECT_EQ(uci.expect("bestmove "), "bestmove e8g8");

  uci.send("setoption name BookFile value bad.bin\nposition startpos\ngo depth 3\n");
  EXPECT_NE(uci.expect("info string ").find(work.file("bad.bin") + ": not an opening book"), std::string::npos);
  uci.expect("bestmove ");
  uci.send("ucinewgame\nposition startpos\ngo depth 3\n");
  uci.expect("bestmove ");
  const ProcessResult r = uci.finish();
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(count(r.out, "not an opening book"), 1) << r.out;
  EXPECT_NE(r.out.find(" depth 3 "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

// Winboard: the same option ("feature option=" offers it as a file).
TEST_F(PolyglotPlay, WinboardOptionNamesTheBook) {
  Dialogue xboard(engine.binary(), {}, work.path());
  xboard.send("xboard\nprotover 2\n");
  EXPECT_NE(xboard.expect("feature ").find(" option=\"BookFile -file e4.bin\""), std::string::npos);
  xboard.send("new\nforce\nhint\noption BookFile=d4.bin\nnew\nforce\nhint\n");
  EXPECT_EQ(xboard.expect("Book move"), "Book move: e4");
  EXPECT_EQ(xboard.expect("Book move"), "Book move: d4");
  EXPECT_EQ(xboard.finish().exitStatus, 0);
}

// The tool lists a position's moves with their stored weights; castling is
// shown as the format stores it.
TEST_F(PolyglotPlay, ToolListsTheMovesOfAPosition) {
  const std::string book = work.file("d4.bin");
  const ProcessResult start = runProcess(
      ProcessSpec(OSTREL_TOOL_BINARY, {"book", book, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"}));
  EXPECT_EQ(start.exitStatus, 0) << start.err;
  EXPECT_NE(start.out.find("\td4\n"), std::string::npos) << start.out;
  EXPECT_NE(start.out.find("d2d4 weight "), std::string::npos) << start.out;
  const ProcessResult castling = runProcess(ProcessSpec(
      OSTREL_TOOL_BINARY, {"book", book, "rnbqk2r/ppp1ppbp/5np1/3p4/3P4/5NP1/PPP1PPBP/RNBQK2R w KQkq - 2 5"}));
  EXPECT_NE(castling.out.find("e1h1 weight "), std::string::npos) << castling.out;
  const ProcessResult bad = runProcess(ProcessSpec(OSTREL_TOOL_BINARY, {"book", work.file("bad.bin"), "--check"}));
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_NE(bad.err.find("not an opening book"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace ostrel::test
