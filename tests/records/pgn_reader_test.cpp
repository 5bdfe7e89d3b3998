/*
 * Reads PGN from single tokens up to whole collections. The lower layers, nextToken and readTags,
 * are checked for what they return and for where they leave the stream, because readPgnGame is
 * called again and again on one stream and each game must end just before the next. The later
 * cases cover illegal moves and positions, files that cannot be read, Chess960, input cut short or
 * without sense, and a large collection that is written out and read again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/process.h"
#include "common/test_support.h"
#include "core/board.h"
#include "records/pgn.h"

namespace ostrel {
namespace {

// Puts one blank between words and none at the ends; no words give an empty string.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST(PgnTokens, EachKindFromItsFirstCharacters) {
  // The input packs in the cases that are easy to confuse. "3..." splits into the number "3." and
  // "..", while a lone dot is of no special kind. "0-0+" is castling but "0-1" a result. Comments
  // do not nest, so "{a {comment}" ends at the first closing brace, and one begun with a semicolon
  // stops at the line end. The bracket that opens a new line ends the game.
  std::istringstream in(
      "12. e4 $14 (3... c5) {a {comment} 0-0+ O-O-O 1/2-1/2 .. . ! # exd8=Q+ 0-1 * 7 ; rest of line\n1-0 [Next");
  const std::vector<std::pair<PgnTokenKind, std::string>> expected = {
      {PgnTokenKind::MoveNumber, "12."},
      {PgnTokenKind::Move, "e4"},
      {PgnTokenKind::Nag, "$14"},
      {PgnTokenKind::VariationStart, "("},
      {PgnTokenKind::MoveNumber, "3."},
      {PgnTokenKind::DoubleDot, ".."},
      {PgnTokenKind::Move, "c5"},
      {PgnTokenKind::VariationEnd, ")"},
      {PgnTokenKind::Comment, "{a {comment}"},
      {PgnTokenKind::Move, "0-0+"},
      {PgnTokenKind::Move, "O-O-O"},
      {PgnTokenKind::Result, "1/2-1/2"},
      {PgnTokenKind::DoubleDot, ".."},
      {PgnTokenKind::Other, "."},
      {PgnTokenKind::Other, "!"},
      {PgnTokenKind::MateSign, "#"},
      {PgnTokenKind::Move, "exd8=Q+"},
      {PgnTokenKind::Result, "0-1"},
      {PgnTokenKind::Result, "*"},
      {PgnTokenKind::MoveNumber, "7"},
      {PgnTokenKind::Comment, "; rest of line"},
      {PgnTokenKind::Result, "1-0"},
      {PgnTokenKind::EndOfGame, ""},
  };
  for (const auto& [kind, text] : expected) {
    const PgnToken t = nextToken(in);
    EXPECT_EQ(int(t.kind), int(kind)) << text;
    EXPECT_EQ(t.text, text);
  }
  EXPECT_EQ(in.peek(), '[');  // left for the next game's tags
}

// The tags are damaged in different ways and none may cost the ones after it. "vent" is still
// taken as Event, a value without its closing quote runs to the end of the line and keeps the
// bracket, 300 characters are cut to 255, and a tag without a value gets an empty one.
TEST(PgnTags, ReadsPairsUnescapedAndSurvivesBrokenOnes) {
  const std::string longValue(300, 'x');
  std::istringstream in(
      "{between games}\n; a line\n% escape\n[vent \"Paris\"]\n[White \"Joe \\\"the\\\" B\\\\S\"]\n"
      "[Black \"no closing quote]\n[Round \"" +
      longValue + "\"]\n[Annotator]\n\n1. e4");
  PgnTags tags;
  readTags(in, tags);
  ASSERT_EQ(tags.size(), 5u);
  EXPECT_EQ(tags[0], (PgnTag{"Event", "Paris"}));
  EXPECT_EQ(tags[1], (PgnTag{"White", "Joe \"the\" B\\S"}));
  EXPECT_EQ(tags[2], (PgnTag{"Black", "no closing quote]"}));
  EXPECT_EQ(tags[3], (PgnTag{"Round", longValue.substr(0, 255)}));
  EXPECT_EQ(tags[4], (PgnTag{"Annotator", ""}));
  // readTags must not use up any of the moves when it meets the first line that is no tag.
  EXPECT_EQ(nextToken(in).text, "1.");
}

// Two games without the empty line between them: the first with comments,
// variations, annotations and castling with zeros; the second from a FEN
// with Black to move.
const char* const OperaAndEnding = R"([Event "Paris"]
[Site "Paris FRA"]
[Date "1858.??.??"]
[White "Morphy, Paul"]
[Black "Duke Karl / Count Isouard"]
[Result "1-0"]
[ECO "C41"]

{Played in a box at the opera.} 1.e4 e5 2.Nf3 d6 3.d4 Bg4 $6 {Weak.}
(3...exd4 4.Nxd4 (4.Qxd4 Nc6) Nf6) 4.dxe5 Bxf3 5.Qxf3 dxe5 6.Bc4 Nf6 ; threatens mate
7.Qb3 Qe7 8.Nc3!? c6 9.Bg5 b5 10.Nxb5! cxb5 11.Bxb5+ Nbd7 12.0-0-0 Rd8
%a line the reader passes over
13.Rxd7 Rxd7 14.Rd1 Qe6 15.Bxd7+ Nxd7 16.Qb8+!! Nxb8 17.Rd8# 1-0
[Event "Ending"]
[SetUp "1"]
[FEN "8/8/4k3/8/8/4K3/4P3/8 b - - 0 40"]

40... Kd5 41. Kd3 Ke5 42. e4 (42. Ke3) 1/2-1/2
)";

TEST(PgnReader, ReadsTheMainLineOfEachGameOfAFile) {
  std::istringstream in(OperaAndEnding);
  const PgnGame opera = readPgnGame(in);
  EXPECT_EQ(opera.status, PgnGame::Complete);
  // The moves come back in plain form: "Nxb5!" without its mark, "0-0-0" with letters, and nothing
  // from the comments or the nested variations.
  EXPECT_EQ(joined(opera.san),
            "e4 e5 Nf3 d6 d4 Bg4 dxe5 Bxf3 Qxf3 dxe5 Bc4 Nf6 Qb3 Qe7 Nc3 c6 Bg5 b5 Nxb5 cxb5 Bxb5+ Nbd7 O-O-O Rd8 "
            "Rxd7 Rxd7 Rd1 Qe6 Bxd7+ Nxd7 Qb8+ Nxb8 Rd8#");
  EXPECT_EQ(opera.result, "1-0");
  EXPECT_EQ(opera.startFen, "");
  ASSERT_EQ(opera.tags.size(), 7u);
  EXPECT_EQ(opera.tags[4], (PgnTag{"Black", "Duke Karl / Count Isouard"}));
  // Replaying the moves shows that they fit the texts and the starting position, which comparing
  // the texts alone would not.
  Board board = opera.start;
  for (Move m : opera.moves) board.doMove(m);
  // Compares only the first field of the FEN, the placement of the pieces.
  EXPECT_EQ(board.fen().substr(0, board.fen().find(' ')), "1n1Rkb1r/p4ppp/4q3/4p1B1/4P3/8/PPP2PPP/2K5");

  // The second game follows the result of the first without an empty line, so the result alone
  // must end a game.
  const PgnGame ending = readPgnGame(in);
  EXPECT_EQ(ending.status, PgnGame::Complete);
  EXPECT_EQ(ending.startFen, "8/8/4k3/8/8/4K3/4P3/8 b - - 0 40");
  EXPECT_EQ(ending.start.sideToMove, Black);
  EXPECT_EQ(joined(ending.san), "Kd5 Kd3 Ke5 e4");
  EXPECT_EQ(ending.result, "1/2-1/2");

  // At the end of the input the reader still reports Complete; a caller knows the end by the
  // missing tags and moves.
  const PgnGame none = readPgnGame(in);
  EXPECT_EQ(none.status, PgnGame::Complete);
  EXPECT_TRUE(none.moves.empty() && none.tags.empty());
}

// The moves before the bad one are kept, so "1. e4 e5 2. Ke3 Nc6" leaves "e4 e5". A position that
// is refused leaves no moves at all.
TEST(PgnReader, StopsAtTheFirstBadMoveOrRefusesTheGame) {
  const struct {
    const char* text;
    PgnGame::Status status;
    const char* message;
    const char* moves;
  } cases[] = {
      {"1. e4 e5 2. Ke3 Nc6 *", PgnGame::IllegalMove, "Illegal move", "e4 e5"},
      {"1. e4 Zz9 *", PgnGame::IllegalMove, "Illegal move", "e4"},
      {"1. O-O *", PgnGame::IllegalMove, "Illegal move", ""},
      {"1. e4 e5 2. e4", PgnGame::IllegalMove, "Illegal move", "e4 e5"},
      // A game with no result ends with the input.
      {"1. e4 e5 2. Nf3", PgnGame::Complete, "", "e4 e5 Nf3"},
      {"[FEN \"8/8/8/8/8/8/8/K7 w - - 0 1\"]\n1. Kb1 *", PgnGame::BadPosition, "Illegal position", ""},
      // The side not to move stands in check.
      {"[FEN \"4k3/4R3/8/8/8/8/8/4K3 w - - 0 1\"]\n1. Kd1 *", PgnGame::BadPosition, "Illegal position", ""},
      {"[FEN \"not a position\"]\n1. e4 *", PgnGame::BadPosition, "Illegal position", ""},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    const PgnGame game = readPgnGame(in);
    EXPECT_EQ(game.status, c.status) << c.text;
    EXPECT_EQ(game.message, c.message) << c.text;
    EXPECT_EQ(joined(game.san), c.moves) << c.text;
  }
  const PgnGame missing = loadPgnFile("/nonexistent/dir/games.pgn");
  EXPECT_EQ(missing.status, PgnGame::CannotOpen);
  EXPECT_EQ(missing.message, "file not found: /nonexistent/dir/games.pgn");
  // Neither a directory nor a FIFO, which would never end, is read.
  test::TempDir dir;
  // Opening a FIFO for reading normally blocks until somebody writes to it, so a loader that just
  // opened the path would hang here instead of failing.
  ASSERT_EQ(mkfifo(dir.file("fifo.pgn").c_str(), 0600), 0);
  for (const std::string& path : {std::string("/"), dir.file("fifo.pgn")}) {
    const PgnGame refused = loadPgnFile(path);
    EXPECT_EQ(refused.status, PgnGame::CannotOpen);
    EXPECT_EQ(refused.message, "file not found: " + path + " (not a regular file)");
  }
}

// What a Variant tag and a Chess960 FEN make of a game: Chess960 under its
// usual names, or from castling only Chess960 has; another game's rules refuse it.
TEST(PgnReader, VariantTagAndChess960Castling) {
  // The rooks stand on the b and g files and the castling field names those files, which standard
  // castling rights cannot express.
  const std::string frc = "[FEN \"1r2k1r1/3p2p1/8/8/8/8/3P2P1/1R2K1R1 w GBgb - 0 1\"]\n";
  const struct {
    std::string text;
    PgnGame::Status status;
    // Set by a Chess960 name in any of the three spellings, or by the castling field when there is
    // no tag. "From Position" with a rook on its corner stays standard chess.
    bool chess960;
    const char* moves;
  } cases[] = {
      {"[Variant \"Chess960\"]\n" + frc + "1. O-O-O O-O-O *", PgnGame::Complete, true, "O-O-O O-O-O"},
      {"[Variant \"Fischerandom\"]\n1. e4 *", PgnGame::Complete, true, "e4"},
      {"[Variant \"chess 960\"]\n1. e4 *", PgnGame::Complete, true, "e4"},
      {"[Variant \"Standard\"]\n1. e4 *", PgnGame::Complete, false, "e4"},
      {"[Variant \"From Position\"]\n[FEN \"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1\"]\n1. O-O-O *", PgnGame::Complete, false,
       "O-O-O"},
      // No tag, but rooks off the corners.
      {frc + "1. O-O-O *", PgnGame::Complete, true, "O-O-O"},
      {"[Variant \"Crazyhouse\"]\n1. e4 *", PgnGame::UnknownVariant, false, ""},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    const PgnGame game = readPgnGame(in);
    EXPECT_EQ(game.status, c.status) << c.text;
    EXPECT_EQ(game.chess960, c.chess960) << c.text;
    EXPECT_EQ(joined(game.san), c.moves) << c.text;
  }
}

// The text is cut after each possible number of bytes, from none to the whole, so the end falls
// inside tags, comments, variations and moves alike.
TEST(PgnReader, EveryCutOfAGameReadsWithoutHarm) {
  const std::string text = OperaAndEnding;
  for (std::size_t n = 0; n <= text.size(); ++n) {
    std::istringstream in(text.substr(0, n));
    // Three reads: one for each of the two games and one past the end.
    for (int g = 0; g < 3; ++g) {
      const PgnGame game = readPgnGame(in);
      ASSERT_NE(game.status, PgnGame::CannotOpen);
      // Holds whatever the status: a move is recorded together with its text or not at all.
      ASSERT_EQ(game.moves.size(), game.san.size());
    }
  }
  // Bytes that are no PGN at all.
  std::string noise;
  // 7919 is odd, so any 256 steps in a row produce each byte value once, and 4096 bytes go through
  // them 16 times.
  for (int i = 0; i < 4096; ++i) noise += char((i * 7919 + 13) % 256);
  std::istringstream in(noise);
  // The limit of 50 ends the loop even if a read makes no progress. No result is compared; getting
  // through is the point.
  for (int g = 0; g < 50 && in.peek() != EOF; ++g) readPgnGame(in);
}

TEST(PgnReader, LoadsTheFirstGameOfAFile) {
  test::TempDir dir;
  dir.write("two.pgn", OperaAndEnding);
  const PgnGame game = loadPgnFile(dir.file("two.pgn"));
  EXPECT_EQ(game.status, PgnGame::Complete);
  // 17 moves by White and 16 by Black.
  EXPECT_EQ(game.moves.size(), 33u);
}

// Thousands of games written by other programs: every one reads to its
// result, and writing it again and reading that back gives the same game.
TEST(PgnReader, ReadsAndRewritesACollectionOfMatchOpenings) {
  OSTREL_REQUIRE_SHARED(zip, "openings/8moves_v3.pgn.zip");
  if (::access("/usr/bin/unzip", X_OK) != 0) GTEST_SKIP() << "unzip not installed";
  // With -p unzip writes the unpacked text to standard output, so the games are read from memory
  // and no file is left behind.
  test::ProcessSpec job("/usr/bin/unzip", {"-p", zip});
  const test::ProcessResult r = test::runProcess(job);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::istringstream in(r.out);
  int games = 0;
  // A game without tags ends the loop, as that is what the reader returns at the end of the input.
  for (PgnGame game = readPgnGame(in); !game.tags.empty(); game = readPgnGame(in), ++games) {
    ASSERT_EQ(game.status, PgnGame::Complete) << "game " << games + 1;
    ASSERT_FALSE(game.moves.empty());
    ASSERT_FALSE(game.result.empty());
    std::istringstream again(pgnText(game.san, game.startFen, game.result, White, game.tags, "2026.01.02"));
    const PgnGame back = readPgnGame(again);
    ASSERT_EQ(back.status, PgnGame::Complete);
    // Compares the moves themselves, so the second reading must arrive at the same game whatever
    // the layout of the text.
    ASSERT_EQ(back.moves, game.moves);
    ASSERT_EQ(back.result, game.result);
  }
  // Guards against a loop that stopped early, for instance at a game whose tags were not read.
  EXPECT_GT(games, 30000);
}

}  // namespace
}  // namespace ostrel
