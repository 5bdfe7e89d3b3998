/*
 * Chooses the network that evaluates positions and reports what came of it. A network loaded from
 * a file is handed to the controller, and a null pointer there means the built-in one, or the
 * hand-written evaluation if there is none. The other functions ask networkInUse, which applies
 * the same order, after the options have been set.
 */
#include "session/network_setup.h"

#include <memory>

#include "core/lines.h"
#include "nnue/accumulator.h"
#include "nnue/network.h"
#include "search/controller.h"
#include "search/statistics.h"

namespace ostrel {

namespace {

std::shared_ptr<const nnue::Network> networkInUse(Session& s) {
  // Null means evaluation by hand, either because the option is off or because neither a loaded
  // nor a built-in network exists.
  if (!s.options.search.useNnue) return nullptr;
  const auto loaded = s.controller().network();
  return loaded ? loaded : nnue::builtinNetwork();
}

}  // namespace

NetworkReport applyEvalFile(Session& s) {
  const std::string& file = s.options.search.evalFile;
  std::shared_ptr<const nnue::Network> net;
  NetworkReport report;
  if (!file.empty() && file != "<empty>") {
    std::string error;
    // The option file's relative name is meant from the executable's folder.
    net = nnue::Network::fromFile(s.readableFile(file), error);
    if (net)
      report = {false, "EvalFile " + file + ": network \"" + net->description() + "\", " +
                           std::to_string(net->hidden()) + " hidden units"};
    else
      report = {true, "EvalFile " + file + ": " + error + "; using " +
                          (nnue::builtinNetwork() ? "the built-in network" : "the hand-written evaluation")};
  }
  // Also called with null, after an empty name or a failed load, so that a network loaded earlier
  // does not stay in use.
  s.controller().setNetwork(net);
  return report;
}

void installNetwork(Session& s) {
  const NetworkReport r = applyEvalFile(s);
  if (r.failed) writeErrorLine("warning: " + r.text);
}

NetworkReport networkAvailability(Session& s) {
  if (!s.options.search.useNnue || networkInUse(s)) return {};
  return {true, "no network available; using the hand-written evaluation"};
}

std::string networkScoreText(Session& s, const Board& board) {
  // The shared pointer keeps the network alive for the whole evaluation, even if another one is
  // installed meanwhile.
  const auto net = networkInUse(s);
  if (!net) return {};
  // A stack of its own, reset for this network, leaves the accumulators of a search untouched.
  nnue::AccumulatorStack accumulators;
  accumulators.reset(*net);
  return scoreText(accumulators.evaluate(board));
}

}  // namespace ostrel
