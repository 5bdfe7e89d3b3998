#pragma once
// The bench: fixed positions, each searched to a fixed depth from cleared
// tables and ordering. On one thread its node total is the engine's
// behaviour signature (change the list or the work and every signature
// changes); `ostrel bench` and `ostrel-tool bench` both run it.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>

#include "search/controller.h"

namespace ostrel {

struct BenchPosition {
  const char* name;
  const char* fen;
};

std::span<const BenchPosition> benchPositions();

// Deep enough for every part of the search to take part, shallow enough for
// a run of a few seconds.
constexpr int BenchDepth = 12;

struct BenchSettings {
  int depth = BenchDepth;
  int threads = 1;
  int hashMb = 16;
  // The engine's evaluation by default: the network given, else the
  // built-in one; the hand-written evaluation when useNnue is off or the
  // build has no network.
  bool useNnue = true;
  std::shared_ptr<const nnue::Network> network;
};

struct BenchResult {
  std::uint64_t nodes;
  Score score;
};

// The work of one position.
BenchResult benchPosition(SearchController& controller, const Board& board, int depth);

// The evaluation's line, every position, a line each, then "Nodes searched: N" and "Nodes/second:
// M". 0, or 1 when a position does not read.
int runBench(const BenchSettings& settings, std::ostream& out);

}  // namespace ostrel
