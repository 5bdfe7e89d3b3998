/*
 * Feeds PGN text and generated games to BookMaker and checks the resulting book by reading it back
 * with OpeningBook. The fixture's make runs the whole path of parsing, writing and opening, and
 * leaves the figures, warnings and opened book in members for the test to inspect. Expected
 * weights and counts are worked out by hand from the short PGN above the fixture. Other tests skip
 * the file and look at the built image, or run the command line tool as a separate process.
 */
#include "book/book_maker.h"

#include <gtest/gtest.h>

#include <sstream>

#include "book/book.h"
#include "book/book_check.h"
#include "book_fixtures.h"
#include "common/process.h"

namespace ostrel::test {
namespace {

// Tags, comments, variations, NAGs, annotation marks, move numbers glued to
// moves, an escape line, a game without tags and one from a FEN.
constexpr const char* SmallPgn = R"([Event "first"]
[White "A \"quoted\" name"]
[Result "1-0"]

1. e4 {a comment with 1. d4 inside} e5 (1... c5 2. Nf3 (2. c3) d6) 2. Nf3 $1 Nc6 3.Bb5!? a6 1-0

[Event "second"]
[Result "0-1"]
1. e4 e5 2. Nf3 ; rest of line ignored 2... Qh4
Nf6 0-1
% escape line 1. h4
[Result "1/2-1/2"]
1. d4 d5 1/2-1/2

1. e4 c5 *

[FEN "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1"]
[SetUp "1"]
1... Kd7 2. e4 *
)";

// One make call replaces the book, figures and warnings of the call before, and entries reads from
// the latest book, so call make first.
class BookMakerTest : public BookTest {
 protected:
  OpeningBook& make(const std::string& pgn, BookMakerSettings settings = {}) {
    BookMaker maker(settings);
    std::istringstream in(pgn);
    std::ostringstream warnings;
    maker.addPgn(in, "small.pgn", warnings);
    this->warnings = warnings.str();
    std::ostringstream errors;
    EXPECT_TRUE(maker.write(dir.file("book.bin"), figures, errors)) << errors.str();
    // This destroys the book of the previous call, so a reference returned earlier must not be
    // used after it.
    book = std::make_unique<OpeningBook>();
    EXPECT_EQ(book->open(dir.file("book.bin"), errors), 0) << errors.str();
    return *book;
  }
  // "SAN weight/count" of every raw entry in chain order.
  std::string entries(const Board& board) {
    std::vector<BookEntry> raw;
    // The return value is not needed here: a position without entries leaves the vector empty,
    // which gives the empty text the tests compare with.
    book->lookup(board, raw);
    Board copy(board);
    MoveGenerator generator(copy, nullptr, 0);
    Move list[MoveGenerator::MaxMoves];
    const int n = generator.generateAll(list, true);
    std::string text;
    for (const BookEntry& e : raw) {
      if (!text.empty()) text += ' ';
      // A number past the generated list prints as a question mark instead of indexing beyond the
      // moves.
      text += e.moveIndex < n ? moveText(board, list[e.moveIndex], SanFormat) : "?";
      text += ' ';
      text += std::to_string(e.weight) + '/' + std::to_string(e.count);
    }
    return text;
  }

  TempDir dir;
  std::unique_ptr<OpeningBook> book;
  BookMakerFigures figures;
  std::string warnings;
};

TEST_F(BookMakerTest, SmallPgnReadsBackWithWeightsFromResults) {
  make(SmallPgn);
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(figures.games, 5u);
  // One term for each game in file order. Moves inside comments, variations, the semicolon remark
  // and the escape line do not count, so the first game gives e4 e5 Nf3 Nc6 Bb5 a6, which is 6.
  EXPECT_EQ(figures.plies, 6u + 4u + 2u + 2u + 2u);
  // A win counts 2, a draw or no result 1, a loss 0 (and is left out).
  struct Case {
    // Weights are seen from the side that moves. For e4 the win gives 2, the loss 0 and the
    // unfinished game 1, hence 3/3; the reply e5 gets 0 from the first game and 2 from the second,
    // hence 2/2.
    std::vector<std::string> line;
    const char* expected;
  } cases[] = {
      {{}, "e4 3/3 d4 1/1"},
      {{"e4"}, "e5 2/2 c5 1/1"},
      {{"e4", "e5"}, "Nf3 2/2"},
      {{"e4", "e5", "Nf3"}, "Nf6 2/1"},
      {{"e4", "e5", "Nf3", "Nc6"}, "Bb5 2/1"},
      {{"e4", "e5", "Nf3", "Nc6", "Bb5"}, ""},
      {{"e4", "e5", "Nf3", "Nc6", "Bb5", "a6"}, ""},
      {{"d4", "d5"}, ""},
      {{"e4", "c5"}, ""},
      {{"d4"}, "d5 1/1"},
      {{"h4"}, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& m : c.line) line += m + " ";
    EXPECT_EQ(entries(afterMoves(c.line)), c.expected) << line;
  }
  const Board fen = fromFen("4k3/8/8/8/8/8/4P3/4K3 b - - 0 1");
  EXPECT_EQ(entries(fen), "Kd7 1/1");
  EXPECT_EQ(entries(afterMoves({"Kd7"}, fen)), "e4 1/1");
  // The position after 3.Bb5 is left out: its only move lost.
  EXPECT_EQ(figures.positions, 8u);
  // Two entries each after the start and after e4, and one in each of the other six positions.
  EXPECT_EQ(figures.entries, 10u);
  EXPECT_EQ(figures.indexPages, 1);
  EXPECT_EQ(figures.dataPages, 1);
  EXPECT_EQ(figures.bytes, std::uint64_t(BookHeaderBytes + BookIndexPageBytes + BookDataPageBytes));
  const BookWalkFigures walk = walkBook(*book, Board());
  // Not reached from the start: the FEN game's two and the one after the
  // dropped 3...Nc6.
  EXPECT_EQ(walk.positions, 5u);
  // This counts what the index lists, whether or not the walk can get there.
  EXPECT_EQ(walk.listedPositions, 8u);
  EXPECT_EQ(walk.badEntries, 0u);
}

TEST_F(BookMakerTest, PlyLimitAndMinimumCount) {
  // The settings are the ply limit, then the minimum count. With a limit of 1 just the first move
  // of a game is taken, so nothing is listed after e4. With a minimum of 2, Nf6 goes although its
  // weight is 2, because it was played once.
  struct Case {
    BookMakerSettings settings;
    std::vector<std::string> line;
    const char* expected;
  } cases[] = {
      {{1, 1}, {}, "e4 3/3 d4 1/1"},
      {{1, 1}, {"e4"}, ""},
      {{2, 1}, {"e4"}, "e5 2/2 c5 1/1"},
      {{2, 1}, {"e4", "e5"}, ""},
      {{40, 2}, {}, "e4 3/3"},
      {{40, 2}, {"e4"}, "e5 2/2"},
      {{40, 2}, {"e4", "e5"}, "Nf3 2/2"},
      {{40, 2}, {"e4", "e5", "Nf3"}, ""},
  };
  for (const Case& c : cases) {
    make(SmallPgn, c.settings);
    EXPECT_EQ(entries(afterMoves(c.line)), c.expected)
        << "plies " << c.settings.plyLimit << " min count " << c.settings.minCount << " after " << c.line.size();
  }
}

TEST_F(BookMakerTest, UnreadableMoveEndsItsGameOnly) {
  // The first game keeps e4 and e5 from before the illegal king move, and its result still counts:
  // e4 gets 2 for the win. Nc6 is skipped although it could be played by itself.
  make("[Result \"1-0\"]\n1. e4 e5 2. Ke3 Nc6 1-0\n\n1. d4 Nf6 *\n1. Zz9\n");
  EXPECT_EQ(warnings,
            "small.pgn: game 1: illegal move \"Ke3\" at ply 3; the rest of the game is skipped\n"
            "small.pgn: game 3: illegal move \"Zz9\" at ply 1; the rest of the game is skipped\n");
  // Rejected games are part of this total.
  EXPECT_EQ(figures.games, 3u);
  EXPECT_EQ(figures.rejectedGames, 2u);
  EXPECT_EQ(entries(Board()), "e4 2/1 d4 1/1");
  EXPECT_EQ(entries(afterMoves({"e4", "e5"})), "");
}

// Awkward text: what can be read is taken, nothing else happens (the
// sanitizer build watches the reader).
TEST_F(BookMakerTest, AwkwardPgnText) {
  // Plies played before a bad move still count, so a null move after e4 gives one rejected game
  // with one ply. An unclosed comment or tag swallows the text after it and no game begins, while
  // three bare result stars make three games without moves.
  struct Case {
    const char* text;
    std::uint64_t games, rejected, plies;
  } cases[] = {
      {"", 0, 0, 0},
      {"{ never closed 1. e4", 0, 0, 0},
      {"[Event \"never closed", 0, 0, 0},
      {"[Result \"1-0\"", 0, 0, 0},
      {"1. e4 ( 1. d4 ( 1. c4 ) ) ) ) e5 *", 1, 0, 2},
      {"1. e4 ((((( e5", 1, 0, 1},
      {"1... 2. 3.... 99999999999999999999. e4 *", 1, 0, 1},
      {"1.e4 e5 2.Nf3 Nc6 3.Bc4 Bc5 4.O-O Nf6 5.d3 O-O 6.Bg5 h6 7.Bxf6 Qxf6 8.Nc3 d6 *", 1, 0, 16},
      {"1. e4 -- 2. d4 *", 1, 1, 1},
      {"1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0", 1, 0, 7},
      {"[FEN \"8/P6k/8/8/8/8/8/K7 w - - 0 1\"]\n1. a8=N Kg6 2. Nb6 *", 1, 0, 3},
      {"[FEN \"not a position\"]\n1. e4 *", 1, 1, 0},
      {"[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n1. e4 *", 1, 1, 0},
      {"[FEN \"8/8/8/8/8/8/8/Q5K1 w - - 0 1\"]\n1. Qa2 *", 1, 1, 0},      // no black king
      {"[FEN \"4k3/8/8/8/8/8/8/4Q1K1 w - - 0 1\"]\n1. Qxe8 *", 1, 1, 0},  // the king en prise
      {"e4 e5\n[Event \"next\"]\nd4 d5", 2, 0, 4},
      {"* * *", 3, 0, 0},
      {"\x01\xff\x80 $ $$ ] } ) ; \n%", 1, 1, 0},
  };
  for (const Case& c : cases) {
    BookMaker maker;
    std::istringstream in(c.text);
    std::ostringstream warnings;
    maker.addPgn(in, "x.pgn", warnings);
    BookMakerFigures f;
    // The figures are all that matters here, so the returned image is dropped.
    maker.build(f);
    EXPECT_EQ(f.games, c.games) << c.text;
    EXPECT_EQ(f.rejectedGames, c.rejected) << c.text;
    EXPECT_EQ(f.plies, c.plies) << c.text;
    // A warning must appear exactly when a game was rejected, and odd text that could be read must
    // stay silent.
    EXPECT_EQ(warnings.str().empty(), c.rejected == 0) << c.text << "\n" << warnings.str();
  }
}

// Many positions: the index grows until no page overflows, and every
// position's chain stays inside one data page.
TEST_F(BookMakerTest, LargeBooksSpreadOverPages) {
  BookMaker maker;
  // Every pair of first moves and every reply: 20 x 20 x 20 lines.
  Board start;
  Move first[MoveGenerator::MaxMoves];
  const int n1 = MoveGenerator(start, nullptr, 0).generateLegal(first);
  std::uint64_t expectedEntries = 0;
  for (int i = 0; i < n1; ++i) {
    Board b1 = start;
    b1.doMove(first[i]);
    Move second[MoveGenerator::MaxMoves];
    const int n2 = MoveGenerator(b1, nullptr, 0).generateLegal(second);
    for (int j = 0; j < n2; ++j) {
      Board b2 = b1;
      b2.doMove(second[j]);
      Move third[MoveGenerator::MaxMoves];
      const int n3 = MoveGenerator(b2, nullptr, 0).generateLegal(third);
      for (int k = 0; k < n3; ++k) {
        const Move line[] = {first[i], second[j], third[k]};
        // Without a result each move weighs 1, so no entry is dropped for having weight 0.
        maker.addGame(start, line, GameResult::Unknown);
      }
      // Every third move is an entry of its own, because no two of the 400 pairs lead to the same
      // position.
      expectedEntries += std::uint64_t(n3);
    }
  }
  BookMakerFigures f;
  const std::vector<unsigned char> image = maker.build(f);
  ASSERT_FALSE(image.empty());
  // The start, 20 positions after one move and 400 after two. Positions after the third move have
  // no continuation and are not listed.
  EXPECT_EQ(f.positions, 1u + 20u + 400u);
  EXPECT_EQ(f.entries, 20u + 400u + expectedEntries);
  EXPECT_GT(f.dataPages, 8);
  EXPECT_EQ(f.bytes, image.size());
  std::ostringstream errors;
  ASSERT_TRUE(maker.write(dir.file("big.bin"), f, errors));
  OpeningBook big;
  ASSERT_EQ(big.open(dir.file("big.bin"), errors), 0);
  const BookWalkFigures walk = walkBook(big, start);
  // All games begin at the start position, so the walk must reach everything that was built.
  EXPECT_EQ(walk.positions, f.positions);
  EXPECT_EQ(walk.entries, f.entries);
  EXPECT_EQ(walk.badEntries, 0u);
  EXPECT_FALSE(walk.readFailed);
  // Building must leave the collected games untouched: this is the third pass over them, after
  // build and write.
  BookMakerFigures again;
  EXPECT_EQ(maker.build(again), image) << "the same games give the same bytes";
}

TEST_F(BookMakerTest, ToolBuildsAndChecksABook) {
  dir.write("small.pgn", SmallPgn);
  ProcessSpec job(OSTREL_TOOL_BINARY, {"makebook", "--plies", "3", dir.file("small.pgn"), "-o", dir.file("t.bin")});
  ProcessResult r = runProcess(job);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // Three plies from the first two games and two from the other three make 12. The search from
  // position 0 checks the beginning of the output, so more text may follow.
  EXPECT_EQ(r.out.rfind("games 5 (cut short 0), moves taken 12, positions 6, entries 8\n", 0), 0u) << r.out;

  ProcessResult check = runProcess(ProcessSpec(OSTREL_TOOL_BINARY, {"book", dir.file("t.bin"), "--check"}));
  EXPECT_EQ(check.exitStatus, 0);
  // The two positions of the FEN game cannot be reached from the start, and their two entries are
  // missing from the 6 as well.
  EXPECT_EQ(check.out, "positions reached 4 of 6 listed, entries 6, bad entries 0\n");

  // In turn: no output file, a ply limit of 0, and a minimum count whose value is a file name.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"makebook", dir.file("small.pgn")},
           {"makebook", "--plies", "0", dir.file("small.pgn"), "-o", dir.file("u.bin")},
           {"makebook", "--min", dir.file("small.pgn"), "-o", dir.file("u.bin")}}) {
    ProcessResult u = runProcess(ProcessSpec(OSTREL_TOOL_BINARY, bad));
    EXPECT_EQ(u.exitStatus, 2) << bad[1];
    EXPECT_NE(u.err.find("usage: ostrel-tool makebook"), std::string::npos);
  }
  ProcessResult missing =
      runProcess(ProcessSpec(OSTREL_TOOL_BINARY, {"makebook", dir.file("none.pgn"), "-o", dir.file("u.bin")}));
  // A missing input is a failure at run time with status 1, apart from the status 2 for wrong
  // usage.
  EXPECT_EQ(missing.exitStatus, 1);
  // The wrong calls above name this file too, so none of them may have created it.
  EXPECT_FALSE(std::ifstream(dir.file("u.bin")).good());
}

}  // namespace
}  // namespace ostrel::test
