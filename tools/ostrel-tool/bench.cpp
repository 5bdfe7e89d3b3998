// ostrel-tool bench: the node-count signature (the engine's `ostrel bench`
// runs the same), and the same work on more threads for measurements.
#include "diagnostics/bench.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/attacks.h"
#include "eval/evaluator.h"
#include "eval_choice.h"
#include "tool.h"

namespace ostrel::tool {

namespace {

// Turns the arguments into bench settings and passes them to runBench, whose result becomes the
// command's own. Bad arguments return 2 before any table is built. The slider and evaluation
// tables are set up next, and an evaluation choice that cannot be resolved returns 1 before the
// bench starts.
int benchMain(const std::vector<std::string>& args) {
  BenchSettings settings;
  EvalChoice eval;
  bool bad = false;
  for (size_t i = 0; i < args.size() && !bad; ++i) {
    if (readEvalFlag(args, i, eval, bad)) continue;
    if (i + 1 < args.size() && args[i] == "--threads")
      settings.threads = std::atoi(args[++i].c_str());
    else if (i + 1 < args.size() && args[i] == "--depth")
      settings.depth = std::atoi(args[++i].c_str());
    else
      bad = true;
  }
  // atoi gives 0 for text that is not a number, so "--depth x" is caught by the lower bound here,
  // while a flag without its value already set bad in the loop.
  if (bad || settings.threads < 1 || settings.threads > MaxThreads || settings.depth < 1 ||
      settings.depth > MaxSearchIterations) {
    std::fprintf(stderr, "usage: ostrel-tool bench [--threads N] [--depth N] %s\n", EvalChoice::Usage);
    return 2;
  }
  initSliderTables();
  initEvalTables();
  SearchOptions options;
  if (!resolveEvalChoice(eval, "bench", options, settings.network)) return 1;
  settings.useNnue = options.useNnue != 0;
  return runBench(settings, std::cout);
}

ToolCommand command("bench",
                    "[--threads N] [--depth N] [--eval hand|net] [--evalfile FILE]: node-count signature, "
                    "fixed-depth searches of fixed positions",
                    benchMain);

}  // namespace

}  // namespace ostrel::tool
