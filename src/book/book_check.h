#pragma once
// Consistency walk over a book: every position reachable from a start by
// book moves, with each raw entry checked against the position's moves.
#include <cstdint>

#include "book/book.h"
#include "book/polyglot.h"

namespace ostrel {

struct BookWalkFigures {
  std::uint64_t positions = 0;        // distinct positions reached that have entries
  std::uint64_t entries = 0;          // raw entries seen in them
  std::uint64_t badEntries = 0;       // not a legal move (or a move number out of range)
  std::uint64_t listedPositions = 0;  // positions the book lists
  bool readFailed = false;
};

BookWalkFigures walkBook(OpeningBook& book, const Board& start);
BookWalkFigures walkBook(PolyglotBook& book, const Board& start);

}  // namespace ostrel
