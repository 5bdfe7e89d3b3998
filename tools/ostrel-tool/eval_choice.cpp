/*
 * Turns the evaluation flags into a choice, and the choice into a network with a matching useNnue.
 * A command offers each argument to readEvalFlag while parsing and calls resolveEvalChoice once
 * afterwards. Loading waits until then, so the order of the flags does not matter: --eval hand
 * wins over --evalfile on either side of it, and the file is then not opened.
 */
#include "eval_choice.h"

#include <cstdio>

namespace ostrel::tool {

bool readEvalFlag(const std::vector<std::string>& args, std::size_t& i, EvalChoice& choice, bool& bad) {
  const std::string& a = args[i];
  if (a != "--eval" && a != "--evalfile") return false;
  if (i + 1 >= args.size()) {
    bad = true;
    return true;
  }
  const std::string& value = args[++i];
  if (a == "--evalfile") {
    choice.file = value;
    // Naming a file implies the network, but an earlier --eval keeps its say.
    if (choice.useNnue < 0) choice.useNnue = 1;
  } else if (value == "hand" || value == "net") {
    choice.useNnue = value == "net";
  } else {
    bad = true;
  }
  return true;
}

bool resolveEvalChoice(const EvalChoice& choice, const char* command, SearchOptions& options,
                       std::shared_ptr<const nnue::Network>& network) {
  // A choice of -1 leaves the caller's own setting in force.
  if (choice.useNnue >= 0) options.useNnue = choice.useNnue;
  network = nullptr;
  if (!options.useNnue) return true;
  if (choice.file.empty()) {
    network = nnue::builtinNetwork();
    // By default a build without a network evaluates by hand, as the engine does.
    if (!network && choice.useNnue < 0) options.useNnue = 0;
    if (!network && choice.useNnue > 0) {
      std::fprintf(stderr, "ostrel-tool %s: this build has no built-in network; give --evalfile\n", command);
      return false;
    }
    return true;
  }
  std::string error;
  network = nnue::Network::fromFile(choice.file, error);
  if (!network) {
    std::fprintf(stderr, "ostrel-tool %s: %s: %s\n", command, choice.file.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace ostrel::tool
