// The opening book file: opened as the engine opens book.bin, then followed
// from the start position as play follows it, with every text the
// protocols make of the book moves. A damaged book may offer nothing, but
// what it offers must be legal and its shares must add up.
#include "book/book.h"

#include <sstream>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "fuzz_support.h"
#include "movegen/generate.h"

using namespace ostrel;
using ostrel::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initSliderTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  static ostrel::fuzz::MemoryFile file("book.bin");
  file.write(data, size);
  OpeningBook book;
  std::ostringstream errors;
  if (book.open(file.path(), errors) != 0) return 0;
  book.seed(size);
  check(book.listedPositions() >= -1, "a negative count of listed positions");

  Board board;
  std::vector<BookEntry> entries;
  std::vector<BookCandidate> candidates;
  for (int ply = 0; ply < 24; ++ply) {
    const int found = book.lookup(board, entries);
    check(found == int(entries.size()) || (found == -1 && entries.empty()), "lookup count and entries disagree");
    check(entries.size() <= BookEntriesPerPage, "a chain longer than its page");

    const BookSettings settings{ply * 37 % 101, 100 - ply * 13 % 101};
    book.bookMoves(board, settings, candidates);
    int total = 0;
    for (const BookCandidate& c : candidates) {
      check(isLegalMove(board, c.move), "the book offers an illegal move", board.fen());
      check(c.share > 0 && c.share <= 1024, "a book share outside 1..1024");
      total += c.share;
    }
    check(total <= 1024, "book shares add up to more than the whole");
    if (candidates.empty()) break;
    bookAnnouncementText(board, candidates, candidates.front().move, BookAnnouncement::Uci);
    bookAnnouncementText(board, candidates, candidates.back().move, BookAnnouncement::Whisper);
    bookHintText(board, candidates);
    bookListText(board, candidates);
    const Move move = book.pickMove(candidates);
    check(!isNullMove(move), "no move picked from a non-empty choice");
    board.doMove(move);
  }
  return 0;
}
