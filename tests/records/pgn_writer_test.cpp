/*
 * Exercises the PGN writer by comparing the text it returns with expected games. Tests that fix
 * everything call the long form of pgnText with moves, start position, result, engine colour, tags
 * and a set date. The others fill a GameRecord, call the short form and search for fragments that
 * leave the date out, since that form writes the current day. Tag order, escaping, result
 * clean-up, move numbering, Chess960 tags and line wrapping are covered in turn.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "movegen/notation.h"
#include "records/pgn.h"

namespace ostrel {
namespace {

// Splits at any run of white space, newlines included, so it serves both to build move lists and
// to count the tokens of wrapped move text. Empty text gives an empty list.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(PgnWriter, WritesTheSevenTagsThenTheExtraTagsEscapedAndTheMoveText) {
  GameRecord game;
  game.moves = words("e4 e5 Nf3 Nc6 Bb5 a6");
  game.result = "0-1";
  // With the engine playing Black, the opponent's name and 2400 have to land in the White tags,
  // and 2050 in BlackElo.
  game.engineColor = Black;
  game.opponentName = "Joe \"the\" Back\\slash";
  game.engineRating = 2050;
  game.opponentRating = 2400;
  game.icsHost = "freechess.org";
  game.eco = "C60";
  game.baseSeconds = 300;
  game.incrementMs = 500;
  // The date is passed in, so the whole text can be compared byte for byte. The base time stays in
  // seconds while the 500 ms increment is written as 0.5 seconds.
  EXPECT_EQ(pgnText(game.moves, game.startFen, game.result, game.engineColor, gameTags(game), "2026.01.02"),
            "[Event \"?\"]\n"
            "[Site \"freechess.org\"]\n"
            "[Date \"2026.01.02\"]\n"
            "[Round \"?\"]\n"
            "[White \"Joe \\\"the\\\" Back\\\\slash\"]\n"
            "[Black \"Ostrel Vireo\"]\n"
            "[Result \"0-1\"]\n"
            "[ECO \"C60\"]\n"
            "[WhiteElo \"2400\"]\n"
            "[BlackElo \"2050\"]\n"
            "[TimeControl \"300+0.5\"]\n"
            "\n"
            "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 0-1\n"
            "\n");
}

TEST(PgnWriter, LeavesOutUnknownTagsAndDefaultsTheRest) {
  GameRecord game;
  game.moves = {"d4"};
  game.eco = "";  // a classifier that found nothing still writes the tag
  const std::string text = pgnText(game);
  // The fragment starts at the White tag to keep the date out of it. An untouched record puts the
  // engine on White, and the missing opponent name and result become "?" and "*".
  EXPECT_NE(text.find("[White \"Ostrel Vireo\"]\n[Black \"?\"]\n[Result \"*\"]\n[ECO \"\"]\n\n1. d4 *\n\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Elo"), std::string::npos);
  EXPECT_EQ(text.find("TimeControl"), std::string::npos);
  EXPECT_EQ(text.find("FEN"), std::string::npos);
  // The opening [Date " is 7 characters long, so 11 characters from there hold the ten of the date
  // and the closing quote.
  const std::string date = text.substr(text.find("[Date \"") + 7, 11);
  EXPECT_EQ(date, pgnDate() + "\"");
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) EXPECT_TRUE(std::isdigit(date[i])) << date;
  EXPECT_TRUE(date[4] == '.' && date[7] == '.') << date;

  // An unset eco drops the tag altogether, unlike the empty string above, which still writes it.
  game.eco.reset();
  // A tag has to stay on one line, so the newline in the name is written as a space.
  game.opponentName = "line\nbreak";
  const std::string noEco = pgnText(game);
  EXPECT_EQ(noEco.find("ECO"), std::string::npos);
  EXPECT_NE(noEco.find("[Black \"line break\"]"), std::string::npos) << noEco;
}

TEST(PgnWriter, ResultTextGivesTheTagAndEndsTheMoveText) {
  // Each case gives the result text handed in, the value expected in the Result tag and the ending
  // expected after the moves. Only a leading proper result reaches the tag: "resign" has none, so
  // the tag is "*" and the word survives as a comment.
  const struct {
    const char* result;
    const char* tag;
    const char* last;
  } cases[] = {
      {"", "*", "*"},
      {"1-0", "1-0", "1-0"},
      {"1/2-1/2", "1/2-1/2", "1/2-1/2"},
      {"1-0 {White mates}", "1-0", "1-0 {White mates}"},
      // Text that would break the file is kept as one well-formed comment.
      {"0-1 {Black {wins", "0-1", "0-1 {Black wins}"},
      {"resign", "*", "* {resign}"},
  };
  for (const auto& c : cases) {
    const std::string text = pgnText({"e4"}, "", c.result, White, {}, "2026.01.02");
    EXPECT_NE(text.find(std::string("[Result \"") + c.tag + "\"]"), std::string::npos) << c.result;
    // The two newlines pin the result to the end of the game, so nothing may follow it.
    EXPECT_NE(text.find(std::string("1. e4 ") + c.last + "\n\n"), std::string::npos) << c.result << "\n" << text;
  }
}

TEST(PgnWriter, TimeControlTexts) {
  const struct {
    // The base is in seconds and the increment in milliseconds. A zero increment drops the plus
    // part, and trailing zeros go: 3000 gives 3, 2250 gives 2.25 and 10 gives 0.01.
    std::int64_t base, incMs;
    const char* text;
  } cases[] = {
      {300, 0, "300"}, {300, 500, "300+0.5"}, {180, 3000, "180+3"}, {60, 2250, "60+2.25"}, {0, 10, "0+0.01"}};
  for (const auto& c : cases) EXPECT_EQ(timeControlText(c.base, c.incMs), c.text) << c.base << " " << c.incMs;
}

TEST(PgnWriter, FromAFenWithBlackToMoveNumbersFromTheFenAndCarriesIt) {
  GameRecord game;
  game.startFen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  game.moves = words("Bb5 a6");
  EXPECT_NE(pgnText(game).find("[SetUp \"1\"]\n[FEN \"" + game.startFen + "\"]\n\n3. Bb5 a6 *\n"), std::string::npos)
      << pgnText(game);

  game.startFen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
  game.moves = words("e5 Nf3 Nc6");
  EXPECT_NE(pgnText(game).find("\n1... e5 2. Nf3 Nc6 *\n"), std::string::npos) << pgnText(game);
  // The board's own FEN after moves, as a set-up game records it.
  Board board;
  // Three half moves from the standard start leave Black to move in move 2, so the first number
  // must be "2...".
  for (const char* uci : {"e2e4", "e7e5", "g1f3"}) board.doMove(parseMove(board, board.sideToMove, UciFormat, uci));
  game.startFen = board.fen();
  game.moves = words("Nc6 Bb5");
  EXPECT_NE(pgnText(game).find("\n2... Nc6 3. Bb5 *\n"), std::string::npos) << pgnText(game);
  // A FEN without move counters numbers from 1.
  game.startFen = "4k3/8/8/8/8/8/8/4K2R b K -";
  game.moves = words("Kd7 O-O");
  EXPECT_NE(pgnText(game).find("\n1... Kd7 2. O-O *\n"), std::string::npos) << pgnText(game);
}

// A Chess960 game names its variant and always carries its start position,
// the standard one too; its castling moves are O-O and O-O-O.
TEST(PgnWriter, Chess960GamesCarryTheVariantAndTheirStart) {
  GameRecord game;
  game.chess960 = true;
  game.moves = words("d4 d5");
  EXPECT_NE(
      pgnText(game).find("[Variant \"Chess960\"]\n[SetUp \"1\"]\n[FEN \"" + Board().fen() + "\"]\n\n1. d4 d5 *\n"),
      std::string::npos)
      << pgnText(game);
  // The castling field names the rooks by file, here g and b, and the FEN has to come out exactly
  // as it was given.
  game.startFen = "1r2k1r1/3p2p1/8/8/8/8/3P2P1/1R2K1R1 w GBgb - 0 1";
  game.moves = words("O-O-O O-O");
  EXPECT_NE(pgnText(game).find("[Variant \"Chess960\"]\n[SetUp \"1\"]\n[FEN \"" + game.startFen +
                               "\"]\n\n1. O-O-O O-O *\n"),
            std::string::npos)
      << pgnText(game);
}

TEST(PgnWriter, WrapsAt69ColumnsWithoutSplittingANumberFromItsMove) {
  std::vector<std::string> moves;
  // The four knight moves lead back to the start, so 60 rounds give 240 moves. With the one added
  // below, the numbers run from 1 to 121 and the token lengths vary.
  for (int i = 0; i < 60; ++i)
    for (const char* m : {"Nf3", "Nf6", "Ng1", "Ng8"}) moves.push_back(m);
  moves.push_back("Qxd8+");
  const std::string text = pgnText(moves, "", "1/2-1/2 {a very long comment to push the result onto its own line}",
                                   White, {}, "2026.01.02");
  // The first empty line ends the tags, and adding 2 skips both newline characters.
  const std::string movetext = text.substr(text.find("\n\n") + 2);
  std::istringstream in(movetext);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines.back(), "");
  // The last entry is the empty line that closes the game, so the loop stops before it.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_LE(line.size(), 69u) << line;
    EXPECT_FALSE(line.empty());
    EXPECT_NE(line.back(), '.') << line;
    EXPECT_NE(line.front(), ' ') << line;
    // A line is full: the next token would not have fitted.
    if (i + 2 < lines.size()) {
      // Works out what the writer would have had to add to the line above. A line starting with a
      // digit opens with a number and its move, as in "57. Ng1", which counts as one token up to
      // the second blank; otherwise it is the first word.
      const std::string& below = lines[i + 1];
      const std::size_t blank = below.find(' ');
      // The result with its comment is one token.
      const std::string next = i + 3 == lines.size()    ? below
                               : std::isdigit(below[0]) ? below.substr(0, below.find(' ', blank + 1))
                                                        : below.substr(0, blank);
      // The extra 1 is the blank that would join the token to the line.
      EXPECT_GT(line.size() + 1 + next.size(), 69u) << line << " | " << next;
    }
  }
  // This text is 66 characters long, so it fits within 69 only on a line of its own.
  EXPECT_EQ(lines[lines.size() - 2], "1/2-1/2 {a very long comment to push the result onto its own line}");
  // 241 moves bring 121 numbers, and the result with its twelve comment words adds 13, which makes
  // 375 tokens. A lost or split token would change the sum.
  EXPECT_EQ(words(movetext).size(), moves.size() + (moves.size() + 1) / 2 + 13);
}

}  // namespace
}  // namespace ostrel
