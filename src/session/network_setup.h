#pragma once
// The session's side of the evaluation network: the file "EvalFile" names
// is loaded into the search controller, and a file that does not load
// leaves the built-in network in place with one message saying why.
#include <string>

#include "core/board.h"
#include "session/session.h"

namespace ostrel {

struct NetworkReport {
  bool failed = false;
  std::string text;  // empty: nothing worth telling
};

// At start-up: the option file's eval.file, complaints on standard error.
void installNetwork(Session& s);

// After options.search.evalFile changed: loads it (empty or "<empty>": the
// built-in network). Takes effect with the next search.
NetworkReport applyEvalFile(Session& s);

// What "Use NNUE" true means here: the text is set when there is no
// network to use and the engine evaluates by hand.
NetworkReport networkAvailability(Session& s);

// The raw network score for the side to move, as the search reports
// scores; empty when the options select no network or there is none.
std::string networkScoreText(Session& s, const Board& board);

}  // namespace ostrel
