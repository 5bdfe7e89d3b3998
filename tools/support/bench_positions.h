#pragma once
// The fixed positions of `ostrel-tool bench`, whose node total is the
// engine's behaviour signature: change the list and every signature changes.
#include <span>

namespace ostrel {

struct BenchPosition {
  const char* name;
  const char* fen;
};

std::span<const BenchPosition> benchPositions();

}  // namespace ostrel
