#pragma once
// The engine's side of the evaluation network: the file "EvalFile" names is
// loaded into the search controller, and a file that does not load leaves
// the built-in network in place with one message saying why.
#include <string>

namespace ostrel {

class Board;
class SearchController;

struct NetworkReport {
  bool failed = false;
  std::string text;  // empty: nothing worth telling
};

// At start-up: the option file's eval.file, complaints on standard error.
void installNetwork(SearchController& controller);

// After options.search.evalFile changed: loads it (empty or "<empty>": the
// built-in network). Takes effect with the next search.
NetworkReport applyEvalFile(SearchController& controller);

// What "Use NNUE" true means in this build: the text is set when the
// engine has no network to use and evaluates by hand.
NetworkReport networkAvailability();

// The raw network score for the side to move, as the search reports
// scores; empty when the options select no network or there is none.
std::string networkScoreText(const Board& board);

}  // namespace ostrel
