#pragma once
// Boards for the whole-evaluation tests, with every evaluation table built
// (including the draw rule the board borrows from the evaluation).
#include <string>

#include "eval/evaluator.h"
#include "position_helpers.h"

namespace ostrel::evaltest {

inline Board boardFrom(const std::string& fen) {
  static const bool ready = (initSliderTables(), initEvalTables(), true);
  (void)ready;
  return test::boardFrom(fen);
}

inline std::string mirroredFen(const std::string& fen) { return test::colourFlipped(fen); }

}  // namespace ostrel::evaltest
