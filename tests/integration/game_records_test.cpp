// Finished games in the games file and games loaded from PGN files, through
// the real binary's Winboard commands.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "book/eco.h"
#include "common/boards.h"
#include "core/attacks.h"
#include "engine_install.h"
#include "records/pgn.h"

namespace ostrel::test {
namespace {

class GameRecords : public testing::Test {
 protected:
  static void SetUpTestSuite() { initSliderTables(); }

  static std::vector<PgnGame> readGames(const std::string& text) {
    std::istringstream in(text);
    std::vector<PgnGame> games;
    for (;;) {
      PgnGame g = readPgnGame(in);
      if (g.tags.empty() && g.moves.empty()) break;
      games.push_back(std::move(g));
      if (games.size() > 10) break;
    }
    return games;
  }
  static std::string ecoOf(const PlayedLine& line) { return EcoClassifier().classify(line.hashes).code; }
};

TEST_F(GameRecords, EveryFinishedGameIsStoredWithItsTags) {
  const std::string blackToMove = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
  EngineInstall engine("");
  ProcessResult r = engine.run(
      "xboard\nprotover 2\nnew\nname Foo \"Bar\" \\x\nrating 2400 2100\nics chess.example.org\nlevel 40 5 0.5\n"
      "force\ne4\ne5\nNf3\nresult 1-0 {White wins}\n"
      // A game without moves is not stored, nor one stored already.
      "new\nnew\nlevel 0 2 0\nsetboard " +
      blackToMove +
      "\nforce\nc5\nNf3\nd6\n"
      "new\nwhite\nics -\nforce\nd4\nquit\n");
  EXPECT_EQ(r.err, "");
  const std::string text = engine.read("games.pgn");
  const std::vector<PgnGame> games = readGames(text);
  ASSERT_EQ(games.size(), 3u) << text;

  const PlayedLine first = playLine("e4 e5 Nf3");
  const PgnTags firstTags = {{"Event", "?"},       {"Site", "chess.example.org"}, {"Date", pgnDate()},
                             {"Round", "?"},       {"White", "Foo \"Bar\" \\x"},  {"Black", "Ostrel Vireo"},
                             {"Result", "1-0"},    {"ECO", ecoOf(first)},         {"WhiteElo", "2100"},
                             {"BlackElo", "2400"}, {"TimeControl", "300+0.5"}};
  EXPECT_EQ(games[0].tags, firstTags);
  EXPECT_EQ(games[0].san, first.san);
  EXPECT_EQ(games[0].result, "1-0");
  EXPECT_NE(text.find("[White \"Foo \\\"Bar\\\" \\\\x\"]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n1. e4 e5 2. Nf3 1-0 {White wins}\n\n"), std::string::npos) << text;

  const PlayedLine second = playLine("c5 Nf3 d6", fromFen(blackToMove));
  EXPECT_EQ(games[1].startFen, blackToMove);
  EXPECT_EQ(games[1].san, second.san);
  EXPECT_EQ(games[1].result, "*");
  // "new" forgets the opponent's name, not the ratings or the server.
  EXPECT_NE(text.find("[White \"?\"]\n[Black \"Ostrel Vireo\"]\n[Result \"*\"]\n[ECO \"" + ecoOf(second) +
                      "\"]\n[WhiteElo \"2100\"]\n[BlackElo \"2400\"]\n[SetUp \"1\"]\n[FEN \"" + blackToMove +
                      "\"]\n[TimeControl \"120\"]\n\n1... c5 2. Nf3 d6 *\n\n"),
            std::string::npos)
      << text;

  // Stored at the end of the run; the engine plays White now, and not on a
  // server ("ics -").
  EXPECT_EQ(games[2].san, std::vector<std::string>{"d4"});
  EXPECT_NE(text.find("[Site \"?\"]\n[Date \"" + pgnDate() +
                      "\"]\n[Round \"?\"]\n[White \"Ostrel Vireo\"]\n[Black \"?\"]\n[Result \"*\"]\n[ECO \"" +
                      ecoOf(playLine("d4")) +
                      "\"]\n[WhiteElo \"2400\"]\n[BlackElo \"2100\"]\n[TimeControl \"120\"]\n\n1. d4 *\n\n"),
            std::string::npos)
      << text;
}

// "result" ends the record, not the board: moves played after it (force
// mode) are a game of their own from the position where the last one ended.
TEST_F(GameRecords, MovesAfterResultStartFromWhereTheGameEnded) {
  EngineInstall engine("");
  ProcessResult r = engine.run("xboard\nprotover 2\nnew\nforce\ne2e4\ne7e5\nresult 1-0\nf1c4\nb8c6\nnew\nquit\n");
  EXPECT_EQ(r.err, "");
  const std::string text = engine.read("games.pgn");
  const std::vector<PgnGame> games = readGames(text);
  ASSERT_EQ(games.size(), 2u) << text;
  EXPECT_EQ(games[0].san, playLine("e4 e5").san);
  EXPECT_EQ(games[0].startFen, "");
  const Board ended = playLine("e4 e5").board;
  EXPECT_EQ(games[1].start.fen(), ended.fen()) << text;
  EXPECT_EQ(games[1].san, playLine("Bc4 Nc6", ended).san);
  EXPECT_NE(text.find("[SetUp \"1\"]"), std::string::npos) << text;
}

TEST_F(GameRecords, WhenNothingIsStored) {
  struct Case {
    const char* name;
    const char* rc;
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {"uci", "", "uci\nxboard\nnew\nforce\ne4\ne5\nresult 1-0\nnew\nd4\nquit\n", ""},
      {"store_games off", "store_games=false\n", "xboard\nnew\nforce\ne4\nresult 1-0\nquit\n", ""},
      {"no moves", "", "xboard\nnew\nresult 1-0\nnew\nforce\nquit\n", ""},
      {"file cannot be opened", "game_pathname=/nonexistent-folder/games.pgn\n",
       "xboard\nnew\nforce\ne4\nresult 1-0\nping 1\nquit\n",
       "Warning: cannot open game file. Games will not be saved.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineInstall engine(c.rc);
    ProcessResult r = engine.run(c.input);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(engine.read("games.pgn"), "");
  }
}

// xboard sends SIGTERM right after "quit": the engine ends as for "quit",
// storing the game, also from the middle of a search.
TEST_F(GameRecords, TerminationSignalEndsTheEngineLikeQuit) {
  struct Case {
    const char* name;
    std::string input;
    std::string moves;
  };
  const Case cases[] = {
      {"idle", "xboard\nprotover 2\nnew\nforce\ne4\ne5\n", "1. e4 e5 *\n"},
      {"searching", "xboard\nprotover 2\nnew\nst 30\ne4\n", "1. e4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineInstall engine("");
    Dialogue dialogue(engine.binary());
    dialogue.send(c.input);
    // Once the engine answers, it takes the signal itself.
    dialogue.expect("feature done=1");
    dialogue.signal(SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    ProcessResult r = dialogue.finish(std::chrono::seconds(10), false);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5)) << "the search was not stopped";
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(engine.read("games.pgn").find("\n\n" + c.moves), std::string::npos) << engine.read("games.pgn");
  }
}

// A file as other programs write them: comments of both kinds, nested
// variations, annotation glyphs, an escape line, zeros for castling, and a
// second game that is not read.
constexpr const char* AnnotatedGames =
    "% written by hand\n"
    "[Event \"Club \\\"Open\\\"\"]\n[Site \"?\"]\n[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n"
    "{Opening comment} 1. e4 $1 c5 (1... e5 2. Nf3 (2. f4 exf4) Nc6 {inside}) 2. Nf3 d6!? ; rest of line\n"
    "3. d4 cxd4 4. Nxd4 Nf6 5. Nc3 a6 6. Be2 e5 7. Nb3 Be7 8. 0-0 0-0 {both\n castled} 9. Be3 $14 1-0\n\n"
    "[Event \"second\"]\n\n1. d4 d5 *\n";

TEST_F(GameRecords, LoadgameReadsTheMainLineOfARealFile) {
  struct Case {
    const char* name;
    std::string file;
    std::string nextMove;  // played after loading, to show whose turn it is
    std::string fen;
    std::string line;
  };
  const Case cases[] = {
      {"annotated", AnnotatedGames, "Nbd7", "",
       "e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6 Be2 e5 Nb3 Be7 O-O O-O Be3 Nbd7"},
      {"from a position",
       "[FEN \"4k3/8/8/8/8/8/4P3/R3K3 b Q - 3 40\"]\n[SetUp \"1\"]\n\n40... Kd7 41. O-O-O+ Ke6 *\n", "e4",
       "4k3/8/8/8/8/8/4P3/R3K3 b Q - 3 40", "Kd7 O-O-O+ Ke6 e4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineInstall engine("");
    engine.dir.write("game.pgn", c.file);
    ProcessResult r = engine.run("xboard\nprotover 2\nforce\ne4\nloadgame " + engine.file("game.pgn") + "\nforce\n" +
                                 c.nextMove + "\nquit\n");
    EXPECT_EQ(r.err, "");
    const std::vector<PgnGame> games = readGames(engine.read("games.pgn"));
    // The game replaced by the loaded one is not stored.
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].startFen, c.fen);
    const PlayedLine expected = playLine(c.line, c.fen.empty() ? Board() : fromFen(c.fen));
    EXPECT_EQ(games[0].san, expected.san);
  }
}

// Fischerandom games are stored as Chess960 with their start, and loadgame
// brings the variant back: the king taking its rook castles again.
TEST_F(GameRecords, Chess960GamesStoredAndLoadedBack) {
  const std::string frc = "1r2k1r1/3p2p1/8/8/8/8/3P2P1/1R2K1R1 w GBgb - 0 1";
  EngineInstall engine("");
  ProcessResult r = engine.run("xboard\nprotover 2\nnew\nvariant fischerandom\nsetboard " + frc +
                               "\nforce\nO-O-O\nresult *\nnew\nvariant fischerandom\nforce\nd4\nresult *\n"
                               "new\nforce\ne4\nresult *\nquit\n");
  EXPECT_EQ(r.err, "");
  const std::string text = engine.read("games.pgn");
  std::vector<PgnGame> games = readGames(text);
  ASSERT_EQ(games.size(), 3u) << text;
  EXPECT_TRUE(games[0].chess960 && games[1].chess960);
  EXPECT_FALSE(games[2].chess960);
  EXPECT_NE(text.find("[Variant \"Chess960\"]\n[SetUp \"1\"]\n[FEN \"" + frc + "\"]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Variant \"Chess960\"]\n[SetUp \"1\"]\n[FEN \"" + Board().fen() + "\"]\n"), std::string::npos)
      << text;
  EXPECT_EQ(games[0].san, std::vector<std::string>{"O-O-O"});

  // The first game again, and Black castles the Chess960 way.
  engine.dir.write("frc.pgn", text);
  r = engine.run("xboard\nprotover 2\nloadgame " + engine.file("frc.pgn") + "\nforce\ne8b8\nquit\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("Illegal move"), std::string::npos) << r.out;
  games = readGames(engine.read("games.pgn").substr(text.size()));
  ASSERT_EQ(games.size(), 1u);
  EXPECT_TRUE(games[0].chess960);
  EXPECT_EQ(games[0].san, (std::vector<std::string>{"O-O-O", "O-O-O"}));
}

// Debian's pgn-extract as an independent reader of the file, when installed.
TEST_F(GameRecords, AnotherReaderAcceptsTheGamesFile) {
  const char* tool = "/usr/games/pgn-extract";
  if (::access(tool, X_OK) != 0) GTEST_SKIP() << "pgn-extract not installed";
  EngineInstall engine("");
  engine.run(
      "xboard\nprotover 2\nnew\nname \"quoted\" \\ name\nforce\ne4\ne5\nNf3\nNc6\nBb5\nresult 1/2-1/2 {agreed}\n"
      "new\nsetboard 4k3/8/8/8/8/8/4P3/R3K3 b Q - 3 40\nforce\nKd7\nO-O-O+\nKe6\nquit\n");
  const std::string log = engine.file("pgn-extract.log");
  ProcessSpec job(tool, {"-s", "-r", "-l" + log, engine.file("games.pgn")});
  ProcessResult r = runProcess(job);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(engine.read("pgn-extract.log"), "");
}

}  // namespace
}  // namespace ostrel::test
