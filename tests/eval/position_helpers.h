#pragma once
// Board set-up helpers for the evaluation tests.
#include <gtest/gtest.h>

#include <cctype>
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
    if (castling.find(c) != std::string::npos) rights += std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c));
  if (ep != "-") ep[1] = char('9' - ep[1] + '0');
  return out + (side == "w" ? " b " : " w ") + (rights.empty() ? "-" : rights) + " " + ep;
}

inline Square sq(const char* name) { return parseSquare(name); }

}  // namespace ostrel::test
