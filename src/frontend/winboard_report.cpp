/*
 * Turns one iteration report into a thinking line; scores count 128 to the pawn, so 64 prints as
 * 50 and 1234 ms as 123.
 */
#include "frontend/winboard_report.h"

#include <cinttypes>
#include <cstdio>

#include "movegen/notation.h"

namespace ostrel {

std::string winboardPostLine(const IterationReport& r, const Board& root) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%2u%c %6d %6ld %8" PRIu64 " ", unsigned(r.depth), ' ', r.score * 100 / 128,
                long(r.timeMs / 10), r.nodes);
  return buf + variationText(root, r.pv.data(), int(r.pv.size()), SanFormat);
}

}  // namespace ostrel
