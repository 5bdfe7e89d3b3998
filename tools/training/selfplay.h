#pragma once
// Self-play games for training data: an opening line plus a few random
// plies, then both sides searched with a fixed node budget. A game depends
// only on the seed and its index (each game gets a fresh search controller
// and its own random stream), so any number of workers gives the same games.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/board.h"
#include "nnue/network.h"
#include "training/datafile.h"

namespace ostrel::training {

struct SelfPlaySettings {
  std::uint64_t seed = 1;
  std::uint64_t nodes = 8000;  // per move
  int hashMb = 8;
  int randomPlies = 4;                           // after the opening line
  int openingMaxScore = 400;                     // an opening searched beyond this is drawn again
  int recordFromPly = 16;                        // no position of an earlier game ply is kept
  int winScore = 1024;                           // score adjudication: held by the winner's side ...
  int winPlies = 6;                              // ... for this many plies in a row
  int drawScore = 16;                            // |score| at most this ...
  int drawPlies = 12;                            // ... for this many plies in a row ...
  int drawFromPly = 80;                          // ... from this game ply on
  int maxPlies = 500;                            // longer games are draws
  bool tablebases = false;                       // adjudicate by the (already opened) Syzygy tables
  bool useNnue = true;                           // false: the hand-written evaluation
  std::shared_ptr<const nnue::Network> network;  // null: the built-in one
};

// Opening lines as move lists from the initial position.
struct Openings {
  std::vector<Move> moves;
  std::vector<std::uint32_t> starts;  // line i is moves[starts[i] .. starts[i + 1])
  std::size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }
};
// Reads every game of a PGN file; lines cut short by an illegal move keep
// their legal part. False when the file cannot be read or holds no line.
bool loadOpenings(const std::string& path, Openings& out, std::string& error);

enum class GameEnd : int {
  Checkmate,
  Stalemate,
  Repetition,
  FiftyMoves,
  Material,
  Tablebase,
  ScoreWin,
  ScoreDraw,
  Length,
  Count
};
const char* gameEndName(GameEnd end);

struct PlayedGame {
  std::vector<PackedPosition> positions;  // results filled in, the first flagged GameStart
  int result = Drawn;
  int plies = 0;  // from the initial position
  GameEnd end = GameEnd::Length;
  std::uint64_t nodes = 0;
};

class SelfPlayer {
 public:
  SelfPlayer(const SelfPlaySettings& settings, const Openings* openings) : settings_(settings), openings_(openings) {}
  PlayedGame play(std::uint64_t gameIndex) const;

 private:
  SelfPlaySettings settings_;
  const Openings* openings_;
};

}  // namespace ostrel::training
