#pragma once
// Board set-up shared by the test suites.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/board.h"
#include "movegen/movegen.h"
#include "movegen/notation.h"

namespace ostrel::test {

// The position of `fen`; the test fails when the text does not parse.
inline Board fromFen(const std::string& fen) {
  Board b;
  EXPECT_TRUE(b.setFromFen(fen)) << fen;
  return b;
}

// A line of SAN moves played from `board`, as the front end records a game:
// each move in the engine's SAN and the hash code after it. The test fails
// at the first move that is not legal.
struct PlayedLine {
  std::vector<std::string> san;
  std::vector<std::uint64_t> hashes;
  Board board;  // the position at the end
};
inline PlayedLine playLine(const std::string& moves, const Board& start = Board()) {
  PlayedLine line{{}, {}, start};
  std::istringstream in(moves);
  for (std::string text; in >> text;) {
    const Move m = parseMove(line.board, line.board.sideToMove, SanFormat, text);
    if (isNullMove(m) || !isLegalMove(line.board, m)) {
      ADD_FAILURE() << moves << ": " << text;
      break;
    }
    line.san.push_back(moveText(line.board, m, SanFormat));
    line.board.doMove(m);
    line.hashes.push_back(line.board.hashCode);
  }
  return line;
}

}  // namespace ostrel::test
