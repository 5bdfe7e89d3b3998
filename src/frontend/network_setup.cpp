/*
 * Selects the evaluation network: the one loaded from the EvalFile option, else the built-in one,
 * or none when useNnue is off. applyEvalFile replaces the shared fileNetwork and passes it to the
 * controller, while networkInUse makes the choice for the availability check and the score text.
 * Load problems are returned as text.
 */
#include "frontend/network_setup.h"

#include <memory>

#include "core/board.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "nnue/accumulator.h"
#include "nnue/network.h"
#include "search/controller.h"
#include "search/statistics.h"

namespace ostrel {

namespace {

// The network loaded from EvalFile, null while the built-in one is used.
// Only the input thread changes it.
std::shared_ptr<const nnue::Network> fileNetwork;

std::shared_ptr<const nnue::Network> networkInUse() {
  if (!options.search.useNnue) return nullptr;
  return fileNetwork ? fileNetwork : nnue::builtinNetwork();
}

}  // namespace

NetworkReport applyEvalFile(SearchController& controller) {
  const std::string& file = options.search.evalFile;
  // Dropped before loading, so a failed load falls back to the built-in network and not to the
  // previous file.
  fileNetwork = nullptr;
  NetworkReport report;
  if (!file.empty() && file != "<empty>") {
    std::string error;
    fileNetwork = nnue::Network::fromFile(file, error);
    if (fileNetwork)
      report = {false, "EvalFile " + file + ": network \"" + fileNetwork->description() + "\", " +
                           std::to_string(fileNetwork->hidden()) + " hidden units"};
    else
      report = {true, "EvalFile " + file + ": " + error + "; using " +
                          (nnue::builtinNetwork() ? "the built-in network" : "the hand-written evaluation")};
  }
  // Also reached with null, after a failed load or without a file name.
  controller.setNetwork(fileNetwork);
  return report;
}

void installNetwork(SearchController& controller) {
  const NetworkReport r = applyEvalFile(controller);
  if (r.failed) writeErrorLine("warning: " + r.text);
}

NetworkReport networkAvailability() {
  // Switching the network off by option is no failure and gives an empty report.
  if (!options.search.useNnue || networkInUse()) return {};
  return {true, "no network available; using the hand-written evaluation"};
}

std::string networkScoreText(const Board& board) {
  const auto net = networkInUse();
  if (!net) return {};
  nnue::AccumulatorStack accumulators;
  accumulators.reset(*net);
  return scoreText(accumulators.evaluate(board));
}

}  // namespace ostrel
