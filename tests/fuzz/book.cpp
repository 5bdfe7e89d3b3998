// The opening book file as the engine opens book.bin (the format told by
// content), seeded with Ostrel's own format: followed from the start
// position, with the raw chains of each position on the way.
#include <sstream>
#include <vector>

#include "book_walk.h"
#include "core/attacks.h"

using namespace ostrel;
using ostrel::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initSliderTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  BookFile* opened = ostrel::fuzz::openInputBook(data, size);
  if (!opened) return 0;
  BookFile& book = *opened;
  OpeningBook* own = book.ostrelBook();
  if (own) check(own->listedPositions() >= -1, "a negative count of listed positions");
  std::vector<BookEntry> entries;
  ostrel::fuzz::walkBook(book, [&](const Board& board) {
    if (!own) return;
    const int found = own->lookup(board, entries);
    check(found == int(entries.size()) || (found == -1 && entries.empty()), "lookup count and entries disagree");
    check(entries.size() <= BookEntriesPerPage, "a chain longer than its page");
  });
  return 0;
}
