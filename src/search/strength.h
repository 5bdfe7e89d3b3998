#pragma once
// Playing-strength limiting: the settings a weakened search runs with and
// the occasional choice of a lesser root move. The computations work on
// plain data so that they can be checked without running a search;
// StrengthLimiter ties them to the controller's hook.
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/types.h"
#include "search/strength_hook.h"

namespace ostrel {

constexpr int FullStrength = 100;
constexpr int StrengthLevelMax = 1024;

// Out-of-range settings (rc file, Winboard "Strength") are clamped, not refused.
int clampStrength(long long strength);

// UCI_Elo to strength and back, through levels measured in games against
// each other: UCI_Elo differences are rating differences, 2600 is full
// strength, and 1000 the weakest level the range reaches.
int strengthFromElo(long long elo);
int eloFromStrength(int strength);

// Weakening applies below full strength to timed and background searches;
// only an unlimited foreground search (analysis by "go infinite") is spared.
bool strengthApplies(int strength, bool background, std::int64_t timeLimit);

// Fills the delay, time-check, ply-limit and depth-adjust fields of `setup`
// from its strength, limits and `strengthLevel` (already drawn).
// `nonPawnUnits` is the non-pawn material of both sides in pawn units
// (3/3/5/9, each side capped at 31); endgames get a little more depth.
// Trace texts are appended to `trace` when the setup asks for them.
void applyStrengthLimits(StrengthSetup& setup, int nonPawnUnits, std::vector<std::string>* trace);

// `q` of the lesser-move thresholds: how readily a weak setting strays.
int lesserMoveBase(int strength);

struct RootCandidate {
  Move move;
  Score score;
};

// Walks up to four moves after the best one (candidates in root order,
// best first; only moves the search scored) and returns the index of the
// move to play: 0 keeps the best. `bestScore` is the best move's score.
int chooseLesserMove(std::span<const RootCandidate> candidates, Score bestScore, int strength, int strengthLevel,
                     std::vector<std::string>* trace);

// Sleeps `delayMs` in slices of at most 10 ms, ending early once `stopped()`
// says so, so that a weakened search still answers "stop" at once.
template <class Stopped>
void rootPause(int delayMs, Stopped&& stopped) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(delayMs);
  for (auto now = Clock::now(); now < until && !stopped(); now = Clock::now())
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(10)));
}

// The controller's strength hook: draws strengthLevel from its own
// generator and applies the functions above. Trace lines go to `lines`.
class StrengthLimiter : public StrengthHook {
 public:
  using LineFunction = std::function<void(const std::string&)>;

  StrengthLimiter();
  void setLineFunction(LineFunction lines) { lines_ = std::move(lines); }

  void setUp(StrengthSetup& setup) override;
  Move chooseMove(const RootMoveGenerator& root, Move best, Score bestScore, const StrengthSetup& setup,
                  int threadIndex) override;

 private:
  void write(const std::vector<std::string>& lines) const;

  std::mt19937 random_;
  LineFunction lines_;
};

}  // namespace ostrel
