#pragma once
// Opens the input as a book and follows it from the start position as play
// does, with every text the protocols make of the book moves: whatever the
// file holds, what the book offers must be legal and its shares must add
// up. Shared by the targets of the two book formats.
#include <sstream>
#include <vector>

#include "book/book_file.h"
#include "fuzz_support.h"
#include "movegen/generate.h"

namespace ostrel::fuzz {

// The input as the engine's book.bin, opened as the engine opens it; null
// when the engine would refuse it.
inline BookFile* openInputBook(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file("book.bin");
  static BookFile book;
  file.write(data, size);
  book.close();  // the path stays the same, the content does not
  std::ostringstream errors;
  if (book.open(file.path(), errors) != 0) return nullptr;
  book.seed(size);
  return &book;
}

// `visit` sees every position on the way before its book moves are asked.
template <class Visit>
void walkBook(BookFile& book, Visit&& visit) {
  Board board;
  std::vector<BookCandidate> candidates;
  std::ostringstream errors;
  for (int ply = 0; ply < 24; ++ply) {
    visit(board);
    const BookSettings settings{ply * 37 % 101, 100 - ply * 13 % 101};
    book.bookMoves(board, settings, candidates, errors);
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
}

}  // namespace ostrel::fuzz
