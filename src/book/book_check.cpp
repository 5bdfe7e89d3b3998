#include "book/book_check.h"

#include <unordered_set>
#include <vector>

#include "movegen/movegen.h"

namespace ostrel {

namespace {

// Depth first on one board: a book line is only as deep as the games it
// came from, so the recursion stays shallow.
void walkFrom(OpeningBook& book, Board& board, std::unordered_set<std::uint64_t>& seen, BookWalkFigures& figures) {
  if (!seen.insert(board.hashCode).second) return;
  std::vector<BookEntry> entries;
  const int n = book.lookup(board, entries);
  if (n < 0) figures.readFailed = true;
  if (n <= 0) return;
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
    const BoardState saved = board.state();
    board.doMove(moves[e.moveIndex]);
    walkFrom(book, board, seen, figures);
    board.undoMove(moves[e.moveIndex], saved);
  }
}

}  // namespace

BookWalkFigures walkBook(OpeningBook& book, const Board& start) {
  BookWalkFigures figures;
  const std::int64_t listed = book.listedPositions();
  if (listed < 0) {
    figures.readFailed = true;
    return figures;
  }
  figures.listedPositions = std::uint64_t(listed);
  std::unordered_set<std::uint64_t> seen;
  Board board(start);
  walkFrom(book, board, seen, figures);
  return figures;
}

}  // namespace ostrel
