#pragma once
// The search group of the engine's options. Every search thread works on its
// own copy, so the record is a plain value type.
#include <cstdint>
#include <string>

#include "search/limits.h"

namespace ostrel {

struct SearchOptions {
  int checksInQsearch = 1;
  std::uint64_t hashTableSize = 32ull << 20;  // bytes
  int canResign = 1;
  int resignThreshold = -500;
  int useTablebases = 0;
  bool tablebaseSearch = true;  // off while the root is resolved by the tables
  std::string syzygyPath = "syzygy";
  int syzygy50MoveRule = 1;
  int syzygyProbeDepth = 4;
  int strength = 100;  // 0..100, 100 = full strength
  int multiPV = 1;     // 1..10
  int ncpus = 1;
  int searchTuning = 3;
  int easyMoveMargin = 200;                                  // centipawns
  int moveOverhead = static_cast<int>(DefaultMoveOverhead);  // ms, 0..5000
  int useNnue = 1;       // evaluate with the network (SearchController::setNetwork) when there is one
  std::string evalFile;  // the front end loads it and hands the network to the controller
};

}  // namespace ostrel
