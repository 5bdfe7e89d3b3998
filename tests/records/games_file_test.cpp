/*
 * Stores games as PGN text in a file that is only appended to, and checks that they come back
 * unchanged. Sample records are made by replaying move lists, written through openGamesFile and
 * storeGame, and then examined as raw text, through readPgnGame and, where it is installed, by
 * pgn-extract. The file object is closed and opened again between games, so appending across runs
 * is covered too. Further cases look at a file whose last line has no end and at paths that cannot
 * be opened.
 */
#include "records/games_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "book/eco.h"
#include "common/boards.h"
#include "common/process.h"
#include "core/board.h"

namespace ostrel {
namespace {

// Binary mode keeps the line ends as they are on disk. A file that cannot be opened gives an empty
// string, so a caller that expects text also finds out that the file is missing.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the first of the two paths that can be executed, or an empty string, on which the caller
// skips the outside check.
std::string pgnExtract() {
  for (const char* p : {"/usr/games/pgn-extract", "/usr/bin/pgn-extract"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

// Three games as save_game would store them: a mate with every extra tag and
// awkward names, a game set up with Black to move, and a long one that wraps.
std::vector<GameRecord> sampleGames() {
  const EcoClassifier eco;
  std::vector<GameRecord> games(3);
  const test::PlayedLine mate = test::playLine("e4 e5 Bc4 Nc6 Qh5 Nf6 Qxf7#");
  games[0].moves = mate.san;
  games[0].eco = eco.classify(mate.hashes).code;
  // The result carries a comment after the score; a reader is expected to give back just the
  // score.
  games[0].result = "1-0 {White mates}";
  // Quotes and a backslash have to be escaped inside a tag value, and unescaped again when read.
  games[0].opponentName = "Joe \"the\" Back\\slash";
  games[0].engineColor = Black;
  games[0].engineRating = 2050;
  games[0].opponentRating = 2400;
  games[0].icsHost = "freechess.org";
  games[0].baseSeconds = 300;
  games[0].incrementMs = 500;

  games[1].startFen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
  games[1].moves = test::playLine("e5 Nf3 Nc6 Bb5 a6", test::fromFen(games[1].startFen)).san;
  games[1].eco = "";

  std::string shuffle;
  // Each round of four moves leads back to the starting position. 30 rounds make 120 plies, and
  // with d4 d5 the game has 122, far more than fits on one line.
  for (int i = 0; i < 30; ++i) shuffle += "Nc3 Nc6 Nb1 Nb8 ";
  games[2].moves = test::playLine(shuffle + "d4 d5").san;
  games[2].result = "1/2-1/2";
  return games;
}

TEST(GamesFile, AppendsGamesThatReadBackAndThatPgnExtractAccepts) {
  test::TempDir dir;
  const std::string path = dir.file("games.pgn");
  const std::vector<GameRecord> games = sampleGames();
  {
    GamesFile file;
    std::ostringstream err;
    // The empty name makes the default path, given after it, the one that is used.
    ASSERT_TRUE(openGamesFile(file, true, "", path, err));
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(storeGame(file, games[0]));
    EXPECT_TRUE(storeGame(file, games[1]));
  }
  {
    // Reopened later, as by a second run of the engine.
    GamesFile file;
    std::ostringstream err;
    ASSERT_TRUE(file.open(path, err));
    EXPECT_FALSE(storeGame(file, GameRecord{}));  // no moves: nothing is written
    EXPECT_TRUE(storeGame(file, games[2]));
  }
  const std::string text = fileText(path);
  EXPECT_NE(text.find("[ECO \"C23\"]"), std::string::npos) << text;
  EXPECT_NE(text.find("1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7# 1-0 {White mates}\n\n[Event"), std::string::npos);
  // With Black to move the first number is written with three dots, and a record without a result
  // ends in an asterisk.
  EXPECT_NE(text.find("\n1... e5 2. Nf3 Nc6 3. Bb5 a6 *\n\n"), std::string::npos);

  std::ifstream in(path);
  for (const GameRecord& g : games) {
    // The games are read from one stream in the order they were stored, so each call must stop
    // exactly where the next game begins.
    const PgnGame back = readPgnGame(in);
    EXPECT_EQ(back.status, PgnGame::Complete);
    EXPECT_EQ(back.san, g.moves);
    EXPECT_EQ(back.startFen, g.startFen);
    // "1-0 {White mates}" is cut at the blank to "1-0". "1/2-1/2" has no blank, so find returns
    // npos and substr keeps it whole.
    EXPECT_EQ(back.result, g.result.empty() ? "*" : g.result.substr(0, g.result.find(' ')));
    const PgnTags written = gameTags(g);
    for (const PgnTag& t : written) {
      bool found = false;
      // The comparison goes one way: each tag written must be read back, while further tags in the
      // file are no failure.
      for (const PgnTag& b : back.tags) found = found || b == t;
      EXPECT_TRUE(found) << t.name << " " << t.value;
    }
  }
  // Nothing may follow the third game, which also shows that the record without moves left no
  // trace.
  EXPECT_TRUE(readPgnGame(in).moves.empty());

  const std::string validator = pgnExtract();
  if (validator.empty()) GTEST_SKIP() << "pgn-extract not installed";
  test::ProcessSpec job(validator, {"-r", path});
  const test::ProcessResult r = test::runProcess(job);
  const std::string report = r.out + r.err;
  EXPECT_NE(report.find("3 games matched out of 3."), std::string::npos) << report;
  EXPECT_EQ(report.find("Line number"), std::string::npos) << report;
  EXPECT_EQ(report.find("Failed"), std::string::npos) << report;
  // Matches both "Error" and "error".
  EXPECT_EQ(report.find("rror"), std::string::npos) << report;
}

TEST(GamesFile, ANewGameStartsOnItsOwnLine) {
  test::TempDir dir;
  dir.write("games.pgn", "[Event \"x\"]\n\n1. e4 *");  // no line end after the last game
  GamesFile file;
  std::ostringstream err;
  ASSERT_TRUE(file.open(dir.file("games.pgn"), err));
  ASSERT_TRUE(storeGame(file, sampleGames()[1]));
  const std::string text = fileText(dir.file("games.pgn"));
  // The old tag line has 11 characters and two line ends follow it, so the old moves start at 13.
  // Finding them there shows that the earlier text is untouched and that one line end was put in
  // before the new game.
  EXPECT_EQ(text.find("1. e4 *\n[Event \"?\"]\n"), 13u) << text;
}

TEST(GamesFile, OpensOnlyWhenStoringAndWarnsWhenItCannot) {
  test::TempDir dir;
  std::ostringstream err;
  GamesFile file;
  EXPECT_FALSE(openGamesFile(file, false, "", dir.file("games.pgn"), err));
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(::access(dir.file("games.pgn").c_str(), F_OK), -1);
  EXPECT_EQ(err.str(), "");

  // A given path that cannot be opened is not replaced by the default one: opening fails, and
  // storing afterwards is refused.
  EXPECT_FALSE(openGamesFile(file, true, dir.file("no/such/dir/g.pgn"), dir.file("games.pgn"), err));
  EXPECT_EQ(err.str(), "Warning: cannot open game file. Games will not be saved.\n");
  EXPECT_FALSE(storeGame(file, sampleGames()[0]));

  // The same object can be opened after a failed attempt.
  EXPECT_TRUE(openGamesFile(file, true, dir.file("mine.pgn"), dir.file("games.pgn"), err));
  EXPECT_TRUE(storeGame(file, sampleGames()[0]));
  EXPECT_FALSE(fileText(dir.file("mine.pgn")).empty());
  EXPECT_EQ(gamesFilePath("", "/x/games.pgn"), "/x/games.pgn");
}

}  // namespace
}  // namespace ostrel
