#pragma once
// Follows a book from the start position as play does, with every text the
// protocols make of the book moves: whatever the file holds, what the book
// offers must be legal and its shares must add up. Shared by the targets of
// the two book formats.
#include <sstream>
#include <vector>

#include "book/book_file.h"
#include "fuzz_support.h"
#include "movegen/generate.h"

namespace ostrel::fuzz {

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
