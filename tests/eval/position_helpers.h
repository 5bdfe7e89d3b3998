#pragma once
// Board set-up helpers for the evaluation tests.
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/pawns.h"
#include "eval/pieces.h"

namespace ostrel::test {

inline void initPawnAndPieceTables() {
  initSliderTables();
  initPawnTables();
  initPieceTables();
}

inline Board boardFrom(const std::string& fen) {
  Board b;
  EXPECT_TRUE(b.setFromFen(fen)) << fen;
  return b;
}

// The same position with colours exchanged and ranks mirrored.
inline std::string colourFlipped(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side, castling = "-", ep = "-";
  in >> placement >> side >> castling >> ep;
  std::vector<std::string> ranks;
  std::stringstream parts(placement);
  for (std::string rank; std::getline(parts, rank, '/');) ranks.push_back(rank);
  std::string out;
  for (auto it = ranks.rbegin(); it != ranks.rend(); ++it) {
    if (!out.empty()) out += '/';
    for (char c : *it) out += std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c));
  }
  std::string rights;
  for (char c : std::string("kqKQ"))
    if (castling.find(c) != std::string::npos)
      rights += std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c));
  if (ep != "-") ep[1] = char('9' - ep[1] + '0');
  return out + (side == "w" ? " b " : " w ") + (rights.empty() ? "-" : rights) + " " + ep;
}

inline Square sq(const char* name) { return parseSquare(name); }

inline Bitboard squareSet(std::initializer_list<const char*> names) {
  Bitboard b = 0;
  for (const char* n : names) b |= squareBit(sq(n));
  return b;
}

// A position written from White's side, or its colour-flipped twin: the side
// under test is White in the first and Black in the second.
struct Oriented {
  Board board;
  Color side;
  Bitboard orient(Bitboard b) const { return side == White ? b : __builtin_bswap64(b); }
  Square orient(Square s) const { return side == White ? s : s ^ 56; }
};

inline Oriented oriented(const std::string& fen, bool flip) {
  return {boardFrom(flip ? colourFlipped(fen) : fen), flip ? Black : White};
}

}  // namespace ostrel::test
