#include "book/book_check.h"

#include <functional>
#include <unordered_set>
#include <vector>

#include "movegen/movegen.h"

namespace ostrel {

namespace {

// A position's raw entries as legal moves: the number of entries, with the
// ones that are no legal move counted in `bad`; -1 when a read fails.
using EntryMoves = std::function<int(const Board& board, std::vector<Move>& legal, std::uint64_t& bad)>;

// Depth first on one board: a book line is only as deep as the games it
// came from, so the recursion stays shallow.
void walkFrom(const EntryMoves& entryMoves, Board& board, std::unordered_set<std::uint64_t>& seen,
              BookWalkFigures& figures) {
  if (!seen.insert(board.hashCode).second) return;
  std::vector<Move> legal;
  const int n = entryMoves(board, legal, figures.badEntries);
  if (n < 0) figures.readFailed = true;
  if (n <= 0) return;
  ++figures.positions;
  figures.entries += std::uint64_t(n);
  for (const Move m : legal) {
    const BoardState saved = board.state();
    board.doMove(m);
    walkFrom(entryMoves, board, seen, figures);
    board.undoMove(m, saved);
  }
}

BookWalkFigures walk(std::int64_t listed, const EntryMoves& entryMoves, const Board& start) {
  BookWalkFigures figures;
  if (listed < 0) {
    figures.readFailed = true;
    return figures;
  }
  figures.listedPositions = std::uint64_t(listed);
  std::unordered_set<std::uint64_t> seen;
  Board board(start);
  walkFrom(entryMoves, board, seen, figures);
  return figures;
}

}  // namespace

BookWalkFigures walkBook(OpeningBook& book, const Board& start) {
  return walk(
      book.listedPositions(),
      [&book](const Board& board, std::vector<Move>& legal, std::uint64_t& bad) {
        std::vector<BookEntry> entries;
        const int n = book.lookup(board, entries);
        if (n <= 0) return n;
        Board position(board);
        MoveGenerator generator(position, nullptr, 0);
        Move moves[MoveGenerator::MaxMoves];
        const int moveCount = generator.generateAll(moves, true);
        for (const BookEntry& e : entries) {
          if (e.moveIndex >= moveCount || !isLegalMove(board, moves[e.moveIndex]))
            ++bad;
          else
            legal.push_back(moves[e.moveIndex]);
        }
        return n;
      },
      start);
}

BookWalkFigures walkBook(PolyglotBook& book, const Board& start) {
  return walk(
      book.isOpen() ? std::int64_t(book.keyCount()) : -1,
      [&book](const Board& board, std::vector<Move>& legal, std::uint64_t& bad) {
        std::vector<PolyglotEntry> entries;
        const int n = book.lookup(polyglotKey(board), entries);
        for (const PolyglotEntry& e : entries) {
          if (e.move == 0) continue;  // the format's "no move"
          const Move m = polyglotMove(board, e.move);
          if (m == NullMove)
            ++bad;
          else
            legal.push_back(m);
        }
        return n;
      },
      start);
}

}  // namespace ostrel
