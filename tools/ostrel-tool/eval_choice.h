#pragma once
// The evaluation flags shared by the commands that evaluate or search:
// --eval hand|net picks the evaluation, --evalfile FILE a network file
// (and with it the network).
#include <memory>
#include <string>
#include <vector>

#include "nnue/network.h"
#include "search/search_options.h"

namespace ostrel::tool {

struct EvalChoice {
  int useNnue = -1;  // -1: the engine's default
  std::string file;
  static constexpr const char* Usage = "[--eval hand|net] [--evalfile FILE]";
};

// True when args[i] is one of the flags; its value is consumed. `bad` is set
// for a missing or unknown value.
bool readEvalFlag(const std::vector<std::string>& args, std::size_t& i, EvalChoice& choice, bool& bad);

// The network the choice asks for (null for the hand-written evaluation), with
// options.useNnue set to match. False, with the reason on standard error, when
// the file does not load or the network is asked for but the build has none.
bool resolveEvalChoice(const EvalChoice& choice, const char* command, SearchOptions& options,
                       std::shared_ptr<const nnue::Network>& network);

}  // namespace ostrel::tool
