// ostrel-tool book FILE [--check | FEN]: a position's book moves, or a walk
// over every position the book reaches from the start. FILE is an Ostrel
// book or a Polyglot book.
#include "book/book.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "book/book_check.h"
#include "book/book_file.h"
#include "core/attacks.h"
#include "movegen/notation.h"
#include "tool.h"

namespace ostrel::tool {

namespace {

int bookMain(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: ostrel-tool book FILE [--check | FEN]\n");
    return 2;
  }
  // The slider tables are filled before the first board is set up or a book is walked.
  initSliderTables();
  BookFile book;
  if (book.open(args[0], std::cerr) != 0) return 1;
  // --check counts only as the sole argument after FILE. In any other place it becomes part of the
  // FEN text below.
  if (args.size() == 2 && args[1] == "--check") {
    // A null ostrelBook() means a Polyglot book, so this relies on a successful open leaving one
    // of the two pointers set.
    const BookWalkFigures f =
        book.ostrelBook() ? walkBook(*book.ostrelBook(), Board()) : walkBook(*book.polyglotBook(), Board());
    std::printf("positions reached %llu of %llu listed, entries %llu, bad entries %llu%s\n",
                static_cast<unsigned long long>(f.positions), static_cast<unsigned long long>(f.listedPositions),
                static_cast<unsigned long long>(f.entries), static_cast<unsigned long long>(f.badEntries),
                f.readFailed ? ", read failures" : "");
    // Listed positions that the walk did not reach do not change the status; only bad entries and
    // read failures do.
    return f.badEntries == 0 && !f.readFailed ? 0 : 1;
  }
  std::string fen;
  // An unquoted FEN arrives split at its spaces. Joining the parts with single spaces gives the
  // same text as a quoted one.
  for (std::size_t i = 1; i < args.size(); ++i) fen += (fen.empty() ? "" : " ") + args[i];
  Board board;
  // Without a FEN the board keeps its default state, the same one the walk starts from.
  if (!fen.empty() && !board.setFromFen(fen)) {
    std::fprintf(stderr, "book: invalid FEN\n");
    return 2;
  }
  std::vector<BookCandidate> candidates;
  book.bookMoves(board, BookSettings{}, candidates, std::cerr);
  std::fputs(bookListText(board, candidates).c_str(), stdout);
  // Shares are in 1024ths, so 256 is a quarter.
  for (const BookCandidate& c : candidates)
    std::printf("%s share %d/1024\n", moveText(board, c.move, SanFormat).c_str(), c.share);
  if (OpeningBook* own = book.ostrelBook()) {
    std::vector<BookEntry> entries;
    own->lookup(board, entries);
    std::printf("raw entries %zu\n", entries.size());
  } else {
    // The stored entries as they are, so that weights and learn fields can be checked.
    std::vector<PolyglotEntry> entries;
    // Polyglot books are looked up by their own kind of key, so it is worked out here from the
    // board.
    const std::uint64_t key = polyglotKey(board);
    book.polyglotBook()->lookup(key, entries);
    std::printf("polyglot key %016llx, raw entries %zu\n", static_cast<unsigned long long>(key), entries.size());
    for (const PolyglotEntry& e : entries)
      std::printf("%s weight %u learn %u\n", polyglotMoveText(e.move).c_str(), unsigned(e.weight), unsigned(e.learn));
  }
  return 0;
}

ToolCommand bookCommand(
    "book", "FILE [--check | FEN]: list a position's moves in an Ostrel or Polyglot book, or check the whole book",
    bookMain);

}  // namespace
}  // namespace ostrel::tool
