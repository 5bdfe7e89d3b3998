#pragma once
// Board set-up shared by the test suites.
#include <gtest/gtest.h>

#include <string>

#include "core/board.h"

namespace ostrel::test {

// The position of `fen`; the test fails when the text does not parse.
inline Board fromFen(const std::string& fen) {
  Board b;
  EXPECT_TRUE(b.setFromFen(fen)) << fen;
  return b;
}

}  // namespace ostrel::test
