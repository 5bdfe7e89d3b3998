// A Polyglot book as the engine opens book.bin: followed from the start
// position, with the raw entries of each position on the way; an entry the
// reader hands over as a move must be that move.
#include "book/polyglot.h"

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
  PolyglotBook* polyglot = book.polyglotBook();
  if (polyglot) check(polyglot->keyCount() <= polyglot->entryCount(), "more keys than entries");
  std::vector<PolyglotEntry> entries;
  std::vector<WeightedBookMove> moves;
  ostrel::fuzz::walkBook(book, [&](const Board& board) {
    if (!polyglot) return;
    const std::uint64_t key = polyglotKey(board);
    const int found = polyglot->lookup(key, entries);
    check(found == int(entries.size()) || (found == -1 && entries.empty()), "lookup count and entries disagree");
    for (const PolyglotEntry& e : entries) {
      check(e.key == key, "an entry of another key");
      polyglotMoveText(e.move);
      const Move m = polyglotMove(board, e.move);
      check(isNullMove(m) || isLegalMove(board, m), "an entry read as an illegal move", board.fen());
    }
    std::ostringstream damage;
    polyglot->moves(board, moves, damage);
    for (const WeightedBookMove& w : moves) check(isLegalMove(board, w.move), "an illegal weighted move");
  });
  return 0;
}
