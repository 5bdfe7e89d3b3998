/*
 * Checks how OpeningBook reads a book file and turns its entries into moves to play. Tests build
 * an image with chosen weights, counts or damage, save it, open it and compare the result at three
 * stages: lookup for raw entries, bookMoves for filtered candidates with shares, and pickMove for
 * the random choice. Candidates are compared as text, SAN with a share out of 1024. The remaining
 * tests cover the announcement texts and files that cannot be opened.
 */
#include "book/book.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "book_fixtures.h"
#include "common/boards.h"
#include "common/process.h"

namespace ostrel::test {
namespace {

// openImage or startBook must run before moves, which asks the book opened last. Each call puts a
// new book in place of the old one and so ends earlier references.
class OpeningBookTest : public BookTest {
 protected:
  // Saves the image and opens it in a fresh book.
  OpeningBook& openImage(const BookImage& image) {
    image.save(dir.file("book.bin"));
    book = std::make_unique<OpeningBook>();
    // A fixed seed makes the random picks the same in every run.
    book->seed(1);
    std::ostringstream errors;
    EXPECT_EQ(book->open(dir.file("book.bin"), errors), 0) << errors.str();
    return *book;
  }
  // The start position with e4, d4 and Nf3, chained in that order.
  OpeningBook& startBook(int e4, int d4, int nf3, std::uint32_t countNf3 = 10) {
    // With a single index page, every hash code falls into page 0.
    BookImage image(1);
    image.addPosition(start.hashCode, {{bookIndex(start, "e4"), -1, e4, 10},
                                       {bookIndex(start, "d4"), -1, d4, 10},
                                       {bookIndex(start, "Nf3"), -1, nf3, countNf3}});
    return openImage(image);
  }
  std::string moves(const Board& board, BookSettings settings = {}) {
    std::vector<BookCandidate> c;
    book->bookMoves(board, settings, c);
    return describe(board, c);
  }

  TempDir dir;
  Board start;
  std::unique_ptr<OpeningBook> book;
};

TEST_F(OpeningBookTest, SelectivityAndStrengthShapeTheShares) {
  // With selectivity 0 the factor is 50/12 + 1 = 5 in whole numbers: d4 rises from 40 to 200 and
  // is held at 60, Nf3 goes from 2 to 10. Out of a total of 130 that gives 472, 472 and 78. With
  // selectivity 25 the factor is 3, so Nf3 becomes 6 of 126, a share of 48.
  struct Case {
    int e4, d4, nf3;
    BookSettings settings;
    // The count varies for Nf3 alone; e4 and d4 stay at 10. Strength 90 therefore drops just Nf3
    // with its count of 1, while strength 0 drops all three.
    std::uint32_t countNf3;
    // A share is weight x 1024 / total, rounded down: 60 and 40 give 614 and 409, which add up to
    // 1023. Heavier moves come first whatever their place in the chain.
    const char* expected;
  } cases[] = {
      // Weights as stored; Nf3 (2) falls under top x 50 / 1000 = 3.
      {60, 40, 2, {50, 100}, 10, "e4:614 d4:409"},
      // Everything below the top weight is cut.
      {60, 40, 2, {100, 100}, 10, "e4:1024"},
      // Lower weights times 50/12 + 1, never above the top; nothing is cut.
      {60, 40, 2, {0, 100}, 10, "e4:472 d4:472 Nf3:78"},
      {60, 40, 2, {75, 100}, 10, "e4:768 d4:256"},
      {60, 40, 2, {25, 100}, 10, "e4:487 d4:487 Nf3:48"},
      // Out-of-range settings are clamped.
      {60, 40, 2, {250, 100}, 10, "e4:1024"},
      {60, 40, 2, {-9, 100}, 10, "e4:472 d4:472 Nf3:78"},
      // Strength 90 asks for a count of 2, strength 0 for 1024.
      {60, 40, 30, {50, 90}, 1, "e4:614 d4:409"},
      {60, 40, 30, {50, 0}, 1, ""},
      // Weight 0 is never played; equal weights keep their chain order.
      {0, 40, 40, {100, 100}, 10, "d4:512 Nf3:512"},
      {30, 60, 30, {50, 100}, 10, "d4:512 e4:256 Nf3:256"},
  };
  for (const Case& c : cases) {
    startBook(c.e4, c.d4, c.nf3, c.countNf3);
    EXPECT_EQ(moves(start, c.settings), c.expected) << c.e4 << "/" << c.d4 << "/" << c.nf3 << " selectivity "
                                                    << c.settings.selectivity << " strength " << c.settings.strength;
  }
}

TEST_F(OpeningBookTest, RepeatedPositionHasNoBookMove) {
  startBook(60, 40, 2);
  const Board again = afterMoves({"Nf3", "Nf6", "Ng1", "Ng8"});
  // The hash code is the same as at the start, so the book alone cannot tell the two boards apart.
  ASSERT_EQ(again.hashCode, start.hashCode);
  std::vector<BookEntry> entries;
  // lookup goes by the hash code and still finds all three entries; the repetition takes effect
  // later, in bookMoves and pickMove.
  EXPECT_EQ(book->lookup(again, entries), 3);
  EXPECT_EQ(moves(again), "");
  EXPECT_EQ(book->pickMove(again, {}), NullMove);
  // The same book still answers for a board without the repetition, so the silence above came from
  // the history of the board.
  EXPECT_EQ(moves(start), "e4:614 d4:409");
}

TEST_F(OpeningBookTest, PickMoveFollowsTheShares) {
  startBook(60, 40, 2);
  std::map<std::string, int> picked;
  for (int i = 0; i < 2000; ++i) ++picked[moveText(start, book->pickMove(start, {}), SanFormat)];
  // Nf3 was cut before the draw and must not turn up. The size is checked first, because reading
  // the map with a missing key below would add it.
  ASSERT_EQ(picked.size(), 2u);
  // The shares add up to 1023, so about 1200 of 2000 picks should be e4 and 799 d4. The margin of
  // 120 is more than five standard deviations, which are about 22 picks.
  EXPECT_NEAR(picked["e4"], 2000 * 614 / 1023, 120);
  EXPECT_NEAR(picked["d4"], 2000 * 409 / 1023, 120);

  // One candidate is always chosen; an empty or all-zero list gives no move.
  const Move e4 = parseMoveAnyNotation(start, "e4");
  // This overload draws from a given list and needs no board or lookup.
  const BookCandidate only[] = {{e4, 1024}};
  const BookCandidate zero[] = {{e4, 0}};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(book->pickMove(only), e4);
  EXPECT_EQ(book->pickMove(zero), NullMove);
  EXPECT_EQ(book->pickMove(std::span<const BookCandidate>{}), NullMove);
  // The same seed gives the same games.
  std::string first, second;
  // Seeding again has to restart the sequence, whatever was drawn before.
  book->seed(7);
  for (int i = 0; i < 30; ++i) first += moveText(start, book->pickMove(start, {}), SanFormat);
  book->seed(7);
  for (int i = 0; i < 30; ++i) second += moveText(start, book->pickMove(start, {}), SanFormat);
  EXPECT_EQ(first, second);
}

TEST_F(OpeningBookTest, AnnouncementHintAndListingTexts) {
  startBook(60, 40, 2);
  std::vector<BookCandidate> c;
  // The test stops here if the count is wrong, since c[1] is read next.
  ASSERT_EQ(book->bookMoves(start, {}, c), 2);
  const Move d4 = c[1].move;
  // Percentages are rounded to the nearest number: 614 of 1024 is 59.96 and 409 is 39.94, shown as
  // 60 and 40.
  EXPECT_EQ(bookAnnouncementText(start, c, d4, BookAnnouncement::Uci),
            "info string book moves: (e4 60, d4 40), choosing d4");
  EXPECT_EQ(bookAnnouncementText(start, c, d4, BookAnnouncement::Kibitz),
            "tellics kibitz book moves: (e4 60, d4 40), choosing d4");
  EXPECT_EQ(bookAnnouncementText(start, c, d4, BookAnnouncement::Whisper),
            "tellics whisper book moves: (e4 60, d4 40), choosing d4");
  EXPECT_EQ(bookHintText(start, c), "Book moves: e4 d4");
  EXPECT_EQ(bookListText(start, c), " book moves:\n\te4\n\td4\n\n");
  c.pop_back();
  // With one candidate left the hint switches to the singular.
  EXPECT_EQ(bookHintText(start, c), "Book move: e4");
  // 1023 / 1024 rounds to 100.
  c[0].share = 1023;
  EXPECT_EQ(bookAnnouncementText(start, c, c[0].move, BookAnnouncement::Uci),
            "info string book moves: (e4 100), choosing e4");
  c.clear();
  EXPECT_EQ(bookHintText(start, c), "");
  EXPECT_EQ(bookListText(start, c), "\tNo book moves for this position.\n\n");
}

// Files that cannot be opened: the message once, then quiet retries; a book
// placed later is still found.
TEST_F(OpeningBookTest, OpenFailuresAreReportedOnce) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;  // empty name: no file at all
    const char* message;
  } cases[] = {
      {"", {}, "failed to open "},
      {"empty", {}, "failed to read header\n"},
      {"short", {BookVersion, 1}, "failed to read header\n"},
      {"v13", {13, 1, 0}, "expected book version 14, got 13\n"},
      {"v200", {200, 1, 0}, "expected book version 14, got 200\n"},
  };
  for (const Case& c : cases) {
    std::string name = "book-";
    name += c.name;
    const std::string path = dir.file(name);
    // A row with a name and no bytes creates an empty file, which opens but has no header; the row
    // without a name creates nothing.
    if (*c.name) dir.write(name, std::string(c.bytes.begin(), c.bytes.end()));
    OpeningBook b;
    std::ostringstream first, second;
    EXPECT_EQ(b.open(path, first), -1) << c.name;
    // The same object tries the same path again, and the second stream must stay empty.
    EXPECT_EQ(b.open(path, second), -1) << c.name;
    std::string expected = c.message;
    if (!*c.name) expected += path + "\n";
    EXPECT_EQ(first.str(), expected);
    EXPECT_EQ(second.str(), "") << c.name;
    EXPECT_FALSE(b.isOpen());
    std::vector<BookEntry> entries;
    // Without an open book lookup answers -1, unlike the 0 for a position whose chain gives no
    // entries.
    EXPECT_EQ(b.lookup(start, entries), -1);
    EXPECT_EQ(b.pickMove(start, {}), NullMove);
  }
  OpeningBook later;
  std::ostringstream quiet;
  const std::string path = dir.file("later.bin");
  EXPECT_EQ(later.open(path, quiet), -1);
  BookImage image(1);
  image.addPosition(start.hashCode, {{bookIndex(start, "e4"), -1, 1, 1}});
  image.save(path);
  // The earlier failure must not stick to the object: the same path opens once the file is there.
  EXPECT_EQ(later.open(path, quiet), 0);
  EXPECT_EQ(later.pickMove(start, {}), parseMoveAnyNotation(start, "e4"));
}

// Damaged books answer no move or the entries that lie inside the page; the
// sanitizer build checks that nothing is read outside what was read in.
TEST_F(OpeningBookTest, DamagedBooksNeverReadOutsideAPage) {
  const int e4 = bookIndex(start, "e4"), d4 = bookIndex(start, "d4");
  struct Case {
    const char* what;
    // Fills or damages the image after it is laid out and before it is saved.
    std::function<void(BookImage&)> damage;
    int indexPages;
    // 0 means the slot was found but its first entry lies outside the page; -1 means a page could
    // not be read or there is no index. Looping chains give each entry once, so e4 and d4 pointing
    // at each other count 2.
    int lookup;
    // Entries that lookup returns can still be refused here. Move number 250 is past the list of
    // the start position, so its weight of 9 is ignored and e4 gets the full 1024 with a weight of
    // 1.
    const char* moves;
  } cases[] = {
      {"sound",
       [&](BookImage& b) {
         b.addPosition(start.hashCode, {{e4, -1, 3, 5}, {d4, -1, 1, 5}});
       },
       1, 2, "e4:768 d4:256"},
      {"no index pages", [&](BookImage&) {}, 0, -1, ""},
      {"chain loops back",
       [&](BookImage& b) {
         b.addPosition(start.hashCode, {{e4, 1, 3, 5}, {d4, 0, 1, 5}});
       },
       1, 2, "e4:768 d4:256"},
      {"chain loops on itself",
       [&](BookImage& b) {
         b.addPosition(start.hashCode, {{e4, 0, 3, 5}});
       },
       1, 1, "e4:1024"},
      {"next past the page",
       [&](BookImage& b) {
         b.addPosition(start.hashCode, {{e4, 1024, 3, 5}});
       },
       1, 1, "e4:1024"},
      {"first entry past the page",
       [&](BookImage& b) {
         b.addSlot({start.hashCode, 0, 1024});
       },
       1, 0, ""},
      {"last entry of the page",
       [&](BookImage& b) {
         b.addPosition(start.hashCode, {{e4, -1, 3, 5}}, 1023);
       },
       1, 1, "e4:1024"},
      {"data page past the end",
       [&](BookImage& b) {
         b.addSlot({start.hashCode, 7, 0});
       },
       1, -1, ""},
      {"slot count above 1024",
       [&](BookImage& b) {
         b.addPosition(start.hashCode, {{e4, -1, 3, 5}});
         b.setSlotCount(0, 0xFFFFFFFF);
       },
       1, 1, "e4:1024"},
      {"move number past the list",
       [&](BookImage& b) {
         b.addPosition(start.hashCode, {{250, -1, 9, 5}, {e4, -1, 1, 5}});
       },
       1, 2, "e4:1024"},
      {"truncated index page",
       [&](BookImage& b) {
         b.addPosition(start.hashCode, {{e4, -1, 3, 5}});
         b.bytes().resize(BookHeaderBytes + 100);
       },
       1, -1, ""},
      {"truncated data page",
       [&](BookImage& b) {
         b.addPosition(start.hashCode, {{e4, -1, 3, 5}});
         b.bytes().resize(b.bytes().size() - 1);
       },
       1, -1, ""},
  };
  for (const Case& c : cases) {
    BookImage image(c.indexPages);
    c.damage(image);
    // Opening succeeds even for the damaged images, including the truncated ones; the trouble
    // shows at lookup.
    OpeningBook& b = openImage(image);
    std::vector<BookEntry> entries;
    EXPECT_EQ(b.lookup(start, entries), c.lookup) << c.what;
    EXPECT_EQ(moves(start), c.moves) << c.what;
  }
}

// A position with a pinned knight: the book may only offer legal moves.
TEST_F(OpeningBookTest, IllegalBookMovesAreNotOffered) {
  const Board pinned = fromFen("4r1k1/8/8/8/8/8/4N3/4K2R w K - 0 1");
  Board copy(pinned);
  MoveGenerator generator(copy, nullptr, 0);
  Move list[MoveGenerator::MaxMoves];
  // This list includes moves of the knight on e2, which would open the e-file to the rook on e8.
  const int n = generator.generateAll(list, true);
  int illegal = -1;
  for (int i = 0; i < n && illegal < 0; ++i)
    if (!isLegalMove(pinned, list[i])) illegal = i;
  // The number becomes a book entry below, so the test cannot go on without one.
  ASSERT_GE(illegal, 0);
  // With three index pages the slot is placed by the remainder of the hash code, and the reader
  // has to pick the same page.
  BookImage image(3);
  image.addPosition(pinned.hashCode, {{illegal, -1, 50, 5}, {bookIndex(pinned, "Kf1"), -1, 10, 5}});
  openImage(image);
  // The illegal move weighs 50 against 10, yet takes no part in the total: Kf1 gets the whole
  // 1024.
  EXPECT_EQ(moves(pinned), "Kf1:1024");
}

}  // namespace
}  // namespace ostrel::test
