// ostrel-tool bench: the node-count signature (the engine's `ostrel bench`
// runs the same), and the same work on more threads for measurements.
#include "diagnostics/bench.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/attacks.h"
#include "eval/evaluator.h"
#include "tool.h"

namespace ostrel::tool {

namespace {

int benchMain(const std::vector<std::string>& args) {
  BenchSettings settings;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--threads")
      settings.threads = std::atoi(args[i + 1].c_str());
    else if (args[i] == "--depth")
      settings.depth = std::atoi(args[i + 1].c_str());
    else
      settings.threads = 0;
  }
  if (settings.threads < 1 || settings.threads > MaxThreads || settings.depth < 1 ||
      settings.depth > MaxSearchIterations || args.size() % 2) {
    std::fprintf(stderr, "usage: ostrel-tool bench [--threads N] [--depth N]\n");
    return 2;
  }
  initSliderTables();
  initEvalTables();
  return runBench(settings, std::cout);
}

ToolCommand command("bench",
                    "[--threads N] [--depth N]: node-count signature, fixed-depth searches of fixed positions",
                    benchMain);

}  // namespace

}  // namespace ostrel::tool
