// ostrel-tool syzygy-random N [SEED]: N random legal positions of three and
// four men for tablebase cross-checks, a quarter of them with an en passant
// right and a third with fifty-move counts of 85 to 100.
#include <cstdio>
#include <cstdlib>
#include <random>

#include "syzygy_positions.h"
#include "tool.h"

namespace ostrel::tool {
namespace {

int randomMain(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: ostrel-tool syzygy-random N [SEED]\n");
    return 2;
  }
  const long n = std::atol(args[0].c_str());
  std::mt19937_64 rng(args.size() > 1 ? std::strtoull(args[1].c_str(), nullptr, 10) : 20261220);
  for (long i = 0; i < n; ++i) std::printf("%s\n", randomTbPosition(rng, TbPositionMix()).c_str());
  return 0;
}

ToolCommand randomCommand("syzygy-random", "N [SEED]: random 3-4-man positions (FEN with counters) for table checks",
                          randomMain);

}  // namespace
}  // namespace ostrel::tool
