#pragma once
// Consistency walk over a book: every position reachable from a start by
// book moves, with each raw entry checked against the position's moves.
#include <cstdint>

#include "book/book.h"

namespace ostrel {

struct BookWalkFigures {
  std::uint64_t positions = 0;        // distinct positions reached that have entries
  std::uint64_t entries = 0;          // raw entries seen in them
  std::uint64_t badEntries = 0;       // move number out of range or not a legal move
  std::uint64_t listedPositions = 0;  // positions the index pages list
  bool readFailed = false;
};

BookWalkFigures walkBook(OpeningBook& book, const Board& start);

}  // namespace ostrel
