#include "book/polyglot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "book/book_file.h"
#include "book_fixtures.h"
#include "common/boards.h"
#include "common/process.h"

namespace ostrel::test {
namespace {

// "e2e4", "g7h8n": the move field as the format packs it.
std::uint16_t code(const std::string& text) {
  auto square = [&](std::size_t at) { return (text[at + 1] - '1') * 8 + (text[at] - 'a'); };
  int promotion = 0;
  if (text.size() > 4) promotion = int(std::string("nbrq").find(text[4])) + 1;
  return std::uint16_t(square(2) | square(0) << 6 | promotion << 12);
}

struct Entry {
  std::uint64_t key;
  std::uint16_t move;
  std::uint16_t weight;
};

std::string polyglotImage(const std::vector<Entry>& entries) {
  std::string bytes;
  auto put = [&bytes](std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bytes += char(v >> (8 * i));
  };
  for (const Entry& e : entries) {
    put(e.key, 8);
    put(e.move, 2);
    put(e.weight, 2);
    put(0, 4);
  }
  return bytes;
}

// Moves in coordinate notation from the start, made as a game makes them.
Board played(const std::string& moves) {
  Board board;
  std::istringstream in(moves);
  for (std::string text; in >> text;) {
    const Move m = parseMoveAnyNotation(board, text);
    EXPECT_FALSE(isNullMove(m)) << text;
    board.doMove(m);
  }
  return board;
}

class PolyglotTest : public BookTest {
 protected:
  // Writes the entries as a book, in key order, and opens it.
  BookFile& open(std::vector<Entry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    dir.write("book.bin", polyglotImage(entries));
    std::ostringstream errors;
    EXPECT_EQ(book.open(dir.file("book.bin"), errors), 0) << errors.str();
    EXPECT_EQ(book.format(), BookFormat::Polyglot);
    return book;
  }
  std::string moves(const Board& board, std::string* errors = nullptr) {
    std::vector<BookCandidate> c;
    std::ostringstream lines;
    book.bookMoves(board, {}, c, lines);
    if (errors) *errors = lines.str();
    return describe(board, c);
  }

  TempDir dir;
  BookFile book;
  Board start;
};

// The keys the format's description lists, for the position set up from its
// FEN and for the same position reached by the moves: en passant counts only
// with a pawn beside the pushed one, castling rights go with king and rook.
TEST_F(PolyglotTest, KeysOfTheDocumentedPositions) {
  struct Case {
    const char* moves;
    const char* fen;
    std::uint64_t key;
  } cases[] = {
      {"", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0x463b96181691fc9c},
      {"e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0x823c9b50fd114196},
      {"e2e4 d7d5", "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", 0x0756b94461c50fb0},
      {"e2e4 d7d5 e4e5", "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", 0x662fafb965db29d4},
      {"e2e4 d7d5 e4e5 f7f5", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 0x22a48b5a8e47ff78},
      {"e2e4 d7d5 e4e5 f7f5 e1e2", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3", 0x652a607ca3f242c1},
      {"e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", "rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4",
       0x00fdd303c946bdd9},
      {"a2a4 b7b5 h2h4 b5b4 c2c4", "rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3",
       0x3c8123ea7b067637},
      {"a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3", "rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4",
       0x5c3f9b829b279560},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(polyglotKey(fromFen(c.fen)), c.key) << c.fen;
    EXPECT_EQ(polyglotKey(played(c.moves)), c.key) << c.moves;
  }
}

// Castling is written as king takes rook (the king's own step is taken too),
// the promotion piece sits in bits 12-14, and anything that is not a legal
// move of the position decodes to no move.
TEST_F(PolyglotTest, MoveFieldsDecodeToLegalMoves) {
  const Board castles = fromFen("r3k2r/pppq1ppp/8/8/8/8/PPPQ1PPP/R3K2R w KQkq - 0 1");
  const Board blackCastles = fromFen("r3k2r/pppq1ppp/8/8/8/8/PPPQ1PPP/R3K2R b KQkq - 0 1");
  const Board promotions = fromFen("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
  const Board pinned = fromFen("4r1k1/8/8/8/8/8/4N3/4K2R w K - 0 1");
  struct Case {
    const Board& board;
    const char* move;
    const char* san;  // empty: no move
  } cases[] = {
      {start, "e2e4", "e4"},
      {start, "g1f3", "Nf3"},
      {castles, "e1h1", "O-O"},
      {castles, "e1a1", "O-O-O"},
      {castles, "e1g1", "O-O"},
      {blackCastles, "e8h8", "O-O"},
      {blackCastles, "e8a8", "O-O-O"},
      {promotions, "a7a8n", "a8=N"},
      {promotions, "a7a8b", "a8=B"},
      {promotions, "a7a8r", "a8=R"},
      {promotions, "a7a8q", "a8=Q"},
      {promotions, "a7b8q", "axb8=Q+"},
      {promotions, "a7a8", ""},  // a pawn on the last rank must promote
      {start, "e2e5", ""},
      {start, "e1h1", ""},   // rook and king are not free to castle
      {pinned, "e2c3", ""},  // pinned knight
      {pinned, "e1h1", "O-O"},
  };
  for (const Case& c : cases) {
    const Move m = polyglotMove(c.board, code(c.move));
    EXPECT_EQ(isNullMove(m) ? "" : moveText(c.board, m, SanFormat), c.san) << c.move;
  }
  // Promotion values above the queen are not moves of any position.
  EXPECT_TRUE(isNullMove(polyglotMove(promotions, std::uint16_t(code("a7a8") | 5 << 12))));
  EXPECT_EQ(polyglotMoveText(code("g7h8n")), "g7h8n");
}

// Weights become shares as for the engine's own book; weight 0 and the
// format's null move are left out; a repeated position gets no book move.
TEST_F(PolyglotTest, WeightsGiveTheShares) {
  const std::uint64_t key = polyglotKey(start);
  open({{key - 1, code("a2a3"), 5},
        {key, 0, 9},
        {key, code("e2e4"), 3},
        {key, code("g1f3"), 0},
        {key, code("d2d4"), 1},
        {key + 1, code("h2h3"), 5}});
  EXPECT_EQ(moves(start), "e4:768 d4:256");
  const Board elsewhere = played("g1f3");
  EXPECT_EQ(moves(elsewhere), "");
  EXPECT_EQ(moves(played("g1f3 g8f6 f3g1 f6g8")), "");
}

// Every bad file is one line, said once; the book then offers nothing.
TEST_F(PolyglotTest, BadFilesAreRefusedWithOneLine) {
  const std::uint64_t key = polyglotKey(start);
  const std::string entries = polyglotImage({{key, code("e2e4"), 1}, {key + 1, code("e2e4"), 1}});
  const std::string unsorted = polyglotImage({{key + 1, code("e2e4"), 1}, {key, code("e2e4"), 1}});
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string bytes;  // not written for the folder, the FIFO and the missing file
    std::string message;
  } cases[] = {
      {"short", entries.substr(0, 10), ": not an opening book (10 bytes: "},
      {"ragged", entries.substr(0, 24), ": not an opening book (24 bytes: "},
      {"unsorted", unsorted, ": not a Polyglot book (keys out of order at entry 1)"},
      {"folder", "", ": not a regular file"},
      {"fifo", "", ": not a regular file"},
      {"missing", "", ""},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    if (!c.bytes.empty()) dir.write(c.name, c.bytes);
    BookFile b;
    std::ostringstream first, second;
    EXPECT_EQ(b.open(path, first), -1) << c.name;
    EXPECT_EQ(b.open(path, second), -1) << c.name;
    const std::string said = first.str();
    EXPECT_NE(said.find(path + c.message), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(second.str(), "") << c.name;
    EXPECT_FALSE(b.isOpen());
    std::vector<BookCandidate> candidates;
    std::ostringstream quiet;
    EXPECT_EQ(b.bookMoves(start, {}, candidates, quiet), 0);
  }
}

// A move that is not legal where the file lists it shows the file is not a
// book of this game: one line, and no move from it afterwards.
TEST_F(PolyglotTest, AnIllegalEntryDisablesTheBook) {
  const Board afterE4 = played("e2e4");
  open({{polyglotKey(afterE4), code("e7e5"), 1},
        {polyglotKey(start), code("e2e4"), 2},
        {polyglotKey(start), code("e2e5"), 1}});
  std::string errors;
  EXPECT_EQ(moves(start, &errors), "");
  EXPECT_NE(errors.find(": damaged Polyglot book (move e2e5 is not legal in rnbqkbnr/"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
  EXPECT_EQ(moves(start, &errors), "");
  EXPECT_EQ(moves(afterE4, &errors), "");
  EXPECT_EQ(errors, "");
}

// Content, not the name, decides the format; a file that is neither is
// refused.
TEST_F(PolyglotTest, TheFormatIsToldByContent) {
  BookImage own(1);
  own.addPosition(start.hashCode, {{bookIndex(start, "d4"), -1, 1, 1}});
  own.save(dir.file("own.bk"));
  dir.write("polyglot.book", polyglotImage({{polyglotKey(start), code("c2c4"), 1}}));
  std::ostringstream errors;
  BookFile b;
  ASSERT_EQ(b.open(dir.file("own.bk"), errors), 0);
  EXPECT_EQ(b.format(), BookFormat::Ostrel);
  std::vector<BookCandidate> c;
  b.bookMoves(start, {}, c, errors);
  EXPECT_EQ(describe(start, c), "d4:1024");
  ASSERT_EQ(b.open(dir.file("polyglot.book"), errors), 0);
  EXPECT_EQ(b.format(), BookFormat::Polyglot);
  b.bookMoves(start, {}, c, errors);
  EXPECT_EQ(describe(start, c), "c4:1024");
  EXPECT_EQ(errors.str(), "");
}

// Games written here, made into a book by Debian's polyglot: the book must
// offer every move the games played, castling and promotions included, with
// weights from the games (all drawn, so a weight counts games).
TEST_F(PolyglotTest, ReadsABookMadeByPolyglot) {
  const char* maker = "/usr/games/polyglot";
  if (::access(maker, X_OK) != 0) GTEST_SKIP() << maker << " not installed";
  const std::vector<std::string> games = {
      "e4 e5 Nf3 Nc6 Bc4 Bc5 O-O Nf6 d3 O-O",
      "d4 d5 Nc3 Nc6 Bf4 Bf5 Qd2 Qd7 O-O-O O-O-O",
      "e4 d5 e5 f5 exf6 Nc6 fxg7 Nf6 gxh8=Q",
      "e4 d5 e5 f5 exf6 Nc6 fxg7 Nf6 gxh8=N",
  };
  std::string pgn;
  for (const std::string& g : games) {
    pgn += "[Event \"test\"]\n[Result \"1/2-1/2\"]\n\n";
    std::istringstream in(g);
    int ply = 0;
    for (std::string san; in >> san; ++ply) pgn += (ply % 2 ? "" : std::to_string(ply / 2 + 1) + ". ") + san + ' ';
    pgn += "1/2-1/2\n\n";
  }
  dir.write("games.pgn", pgn);
  ProcessSpec job(maker,
                  {"make-book", "-pgn", dir.file("games.pgn"), "-bin", dir.file("book.bin"), "-min-game", "1"});
  ProcessResult made = runProcess(job);
  ASSERT_EQ(made.exitStatus, 0) << made.out << made.err;

  std::ostringstream errors;
  ASSERT_EQ(book.open(dir.file("book.bin"), errors), 0) << errors.str();
  ASSERT_EQ(book.format(), BookFormat::Polyglot);
  for (const std::string& g : games) {
    Board board;
    std::istringstream in(g);
    for (std::string san; in >> san;) {
      std::vector<BookCandidate> c;
      book.bookMoves(board, {}, c, errors);
      const Move m = parseMove(board, board.sideToMove, SanFormat, san);
      EXPECT_TRUE(std::any_of(c.begin(), c.end(), [m](const BookCandidate& x) { return movesEqual(x.move, m); }))
          << g << ": " << san << " not among " << describe(board, c);
      board.doMove(m);
    }
  }
  EXPECT_EQ(moves(start), "e4:768 d4:256");
  EXPECT_EQ(moves(played("e2e4 d7d5 e4e5 f7f5 e5f6 b8c6 f6g7 g8f6")), "gxh8=Q:512 gxh8=N:512");
  EXPECT_EQ(errors.str(), "");

  // The tool's walk reaches every position the book lists.
  ProcessResult check = runProcess(ProcessSpec(OSTREL_TOOL_BINARY, {"book", dir.file("book.bin"), "--check"}));
  EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "positions reached 26 of 26 listed, entries 29, bad entries 0\n");
}

// The tool lists a position's moves with their shares and the stored entries.
TEST_F(PolyglotTest, TheToolListsAPositionsMoves) {
  const Board afterE4 = played("e2e4");
  dir.write("book.bin",
            polyglotImage({{polyglotKey(afterE4), code("c7c5"), 7}, {polyglotKey(afterE4), code("e7e5"), 9}}));
  ProcessResult r = runProcess(ProcessSpec(OSTREL_TOOL_BINARY, {"book", dir.file("book.bin"), afterE4.fen()}));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            " book moves:\n\te5\n\tc5\n\n"
            "e5 share 576/1024\nc5 share 448/1024\n"
            "polyglot key 823c9b50fd114196, raw entries 2\n"
            "c7c5 weight 7 learn 0\ne7e5 weight 9 learn 0\n");
}

}  // namespace
}  // namespace ostrel::test
