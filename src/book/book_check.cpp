#include "book/book_check.h"

#include <unordered_set>
#include <vector>

#include "movegen/movegen.h"

namespace ostrel {

BookWalkFigures walkBook(OpeningBook& book, const Board& start) {
  BookWalkFigures figures;
  const std::int64_t listed = book.listedPositions();
  if (listed < 0) {
    figures.readFailed = true;
    return figures;
  }
  figures.listedPositions = std::uint64_t(listed);
  std::unordered_set<std::uint64_t> seen;
  std::vector<Board> pending{start};
  std::vector<BookEntry> entries;
  while (!pending.empty()) {
    Board board = pending.back();
    pending.pop_back();
    if (!seen.insert(board.hashCode).second) continue;
    const int n = book.lookup(board, entries);
    if (n < 0) figures.readFailed = true;
    if (n <= 0) continue;
    ++figures.positions;
    figures.entries += std::uint64_t(n);
    MoveGenerator generator(board, nullptr, 0);
    Move moves[MoveGenerator::MaxMoves];
    const int moveCount = generator.generateAll(moves, true);
    for (const BookEntry& e : entries) {
      if (e.moveIndex >= moveCount || !isLegalMove(board, moves[e.moveIndex])) {
        ++figures.badEntries;
        continue;
      }
      Board next(board);
      next.doMove(moves[e.moveIndex]);
      pending.push_back(next);
    }
  }
  return figures;
}

}  // namespace ostrel
