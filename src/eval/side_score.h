#pragma once
// Accumulator of one side's positional terms.

namespace ostrel {

struct SideScore {
  int mid = 0;  // weighted by the opponent's material
  int end = 0;  // weighted by the complement
  int any = 0;  // added unweighted
};

}  // namespace ostrel
