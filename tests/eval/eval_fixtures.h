#pragma once
// Helpers for the evaluation tests: boards from FEN and colour-flipped twins.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>

#include "core/board.h"
#include "eval/evaluator.h"

namespace ostrel::evaltest {

// Builds the evaluation tables once per test binary.
struct EvalTablesReady {
  EvalTablesReady() { initEvalTables(); }
};

inline Board boardFrom(const std::string& fen) {
  static EvalTablesReady ready;
  Board b;
  EXPECT_TRUE(b.setFromFen(fen)) << fen;
  return b;
}

// Ranks mirrored, colours, side to move and castling rights exchanged.
inline std::string mirroredFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side, castling = "-", ep = "-";
  in >> placement >> side >> castling >> ep;
  std::string ranks[8], out;
  int r = 0;
  for (char ch : placement) {
    if (ch == '/')
      ++r;
    else
      ranks[r] += std::isalpha(static_cast<unsigned char>(ch)) ? char(ch ^ 0x20) : ch;
  }
  for (int i = 7; i >= 0; --i) out += ranks[i] + (i ? "/" : "");
  out += side == "w" ? " b " : " w ";
  std::string rights;
  for (char want : std::string("KQkq"))
    if (castling.find(char(want ^ 0x20)) != std::string::npos) rights += want;
  out += (rights.empty() ? "-" : rights) + " ";
  if (ep == "-")
    out += "-";
  else
    out += std::string(1, ep[0]) + char('1' + '8' - ep[1]);
  return out;
}

inline std::string mirroredFen(const Board& b) { return mirroredFen(b.fen()); }

}  // namespace ostrel::evaltest
