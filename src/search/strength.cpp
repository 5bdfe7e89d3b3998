/*
 * Weakens a search by tightening its limits, pausing after root moves and sometimes playing a move
 * other than the best. StrengthLimiter::setUp comes first: it draws strengthLevel and fills in the
 * setup. chooseMove later reads the level from that setup, so it must be handed the filled record.
 * Both change nothing in the play when strengthApplies says no. The calculations, and the mapping
 * between Elo and strength, are free functions on plain numbers.
 */
#include "search/strength.h"

#include <algorithm>
#include <cmath>

#include "core/move.h"
#include "movegen/root_moves.h"

namespace ostrel {

int clampStrength(long long strength) { return int(std::clamp<long long>(strength, 0, FullStrength)); }

namespace {

// Strength against its rating below full strength, from matches of each
// level against its neighbours (3+0.03, the network evaluating). Ascending
// in both columns; between two rows the mapping is linear.
struct EloLevel {
  int elo, strength;
};
constexpr EloLevel EloLevels[] = {
    {1000, 21}, {1210, 30}, {1340, 40}, {1655, 50}, {1895, 60}, {2245, 70}, {2540, 90}, {2600, 100},
};

}  // namespace

// Interpolates and rounds down: 1500 lies between 1340 and 1655 and gives 40 + 160 * 10 / 315 =
// 45. Values below the table get its first strength, values from 2600 on get 100.
int strengthFromElo(long long elo) {
  if (elo <= EloLevels[0].elo) return EloLevels[0].strength;
  for (std::size_t i = 1; i < std::size(EloLevels); ++i) {
    const EloLevel &lo = EloLevels[i - 1], &hi = EloLevels[i];
    if (elo < hi.elo) return int(lo.strength + (elo - lo.elo) * (hi.strength - lo.strength) / (hi.elo - lo.elo));
  }
  return FullStrength;
}

int eloFromStrength(int strength) {
  const int s = clampStrength(strength);
  if (s <= EloLevels[0].strength) return EloLevels[0].elo;
  for (std::size_t i = 1; i < std::size(EloLevels); ++i) {
    const EloLevel &lo = EloLevels[i - 1], &hi = EloLevels[i];
    // Rounded up, so that the Elo shown maps back to this strength.
    const int span = hi.strength - lo.strength;
    // Strength 45 gives 1340 + (5 * 315 + 9) / 10 = 1498, which maps back to 45; 1497 would map to
    // 44.
    if (s <= hi.strength) return lo.elo + ((s - lo.strength) * (hi.elo - lo.elo) + span - 1) / span;
  }
  return EloLevels[std::size(EloLevels) - 1].elo;
}

bool strengthApplies(int strength, bool background, std::int64_t timeLimit) {
  return clampStrength(strength) < FullStrength && (background || timeLimit != UnlimitedTime);
}

void applyStrengthLimits(StrengthSetup& setup, int nonPawnUnits, std::vector<std::string>* trace) {
  const int s = clampStrength(setup.strength);
  const int plies = std::max(1, setup.maxIterations);
  // Uses the ply limit as it came in, before it is lowered below: strength 50 with 10 plies gives
  // 0.2 + 0.1 = 0.3.
  const double f = (100 - s) / 250.0 + 1.0 / plies;
  const bool tracing = trace && setup.trace;

  if (setup.background) {
    setup.rootMoveDelay = 0;
  } else {
    const std::int64_t limit = std::max<std::int64_t>(0, setup.timeLimit);
    // Three tenths of the time, shared among the legal moves: 10000 ms and 30 moves give 100 ms,
    // which f = 0.3 turns into a pause of 30 ms.
    const float perMove = float(limit) * 0.3f / float(std::max(1, setup.legalRootMoves));
    const double delay = std::trunc(double(std::trunc(perMove))) * f;
    // A pause longer than the whole search could never be waited out.
    setup.rootMoveDelay =
        int(std::clamp<double>(std::trunc(delay), 0, double(std::min<std::int64_t>(limit, 1 << 30))));
  }
  if (tracing) trace->push_back("# waitTime=" + std::to_string(setup.rootMoveDelay));

  // With two or more plies f is at most 0.9 and the divisor is 1; with a single ply f reaches 1
  // and the divisor is 9, so 256 becomes 28.
  setup.timeCheckInterval = std::max(1, setup.timeCheckInterval / (int(std::trunc(f)) * 8 + 1));

  if (s > 95) return;
  // Strength 50 gives x = 4.16: 4 plies, 5 in an endgame, and a depth adjust of 1 from the
  // fraction. At strength 0 x is 0.75, so the limit is one ply and depthAdjust stays as it was.
  const double x = std::pow(2.1, s / 25.0) - 0.25;
  int p = std::max(1, int(std::trunc(x)));
  if (s > 10 && nonPawnUnits < 16) p += std::min(2, p / 8 + 1);
  setup.maxIterations = std::min(plies, p);
  if (x > 1) setup.depthAdjust = int(std::lround(4 * (x - std::trunc(x))));
  if (tracing) {
    trace->push_back("# ply limit =" + std::to_string(setup.maxIterations));
    trace->push_back("# depth adjust =" + std::to_string(setup.depthAdjust));
  }
}

// Falls from 750 at strength 0 through 103 at 50 to 28 at 100.
int lesserMoveBase(int strength) {
  const double tenths = clampStrength(strength) / 10.0;
  return int(std::trunc(750 / (tenths * tenths * 0.25 + 1)));
}

// One level serves all steps and a later hit replaces an earlier one, so a low level strays
// further. With q = 103 and equal scores the thresholds are 103, 51, 34 and 25: level 40 ends on
// index 2, level 103 or more keeps the best.
int chooseLesserMove(std::span<const RootCandidate> candidates, Score bestScore, int strength, int strengthLevel,
                     std::vector<std::string>* trace) {
  if (candidates.size() < 2) return 0;
  const int q = lesserMoveBase(strength);
  const Score v = bestScore;
  Score current = v;
  int choice = 0;
  const int last = int(std::min<std::size_t>(candidates.size(), 5));
  for (int i = 1; i < last; ++i) {
    const Score e = candidates[i].score;
    int threshold = 0;
    // The distance is measured from the best score, so a run of near-equal
    // moves cannot walk the choice down step by step.
    if (e <= current && v - e <= 1280) threshold = int(std::trunc(q / (2 * (std::exp((v - e) / 384.0) - 1) + i)));
    if (strengthLevel < threshold) {
      choice = i;
      current = e;
      if (trace)
        trace->push_back("# suboptimal: index= " + std::to_string(i) + " score=" + std::to_string(e) +
                         " val=" + std::to_string(v) + " threshold=" + std::to_string(threshold) +
                         " r=" + std::to_string(strengthLevel));
    }
  }
  return choice;
}

StrengthLimiter::StrengthLimiter() : random_(5489) {
  random_.seed(std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
}

void StrengthLimiter::write(const std::vector<std::string>& lines) const {
  if (lines_)
    for (const std::string& line : lines) lines_(line);
}

void StrengthLimiter::setUp(StrengthSetup& setup) {
  setup.strength = clampStrength(setup.strength);
  if (!strengthApplies(setup.strength, setup.background, setup.timeLimit)) return;
  setup.strengthLevel = std::uniform_int_distribution<int>(0, StrengthLevelMax)(random_);
  std::vector<std::string> trace;
  applyStrengthLimits(setup, setup.nonPawnUnits, &trace);
  write(trace);
}

Move StrengthLimiter::chooseMove(const RootMoveGenerator& root, Move best, Score bestScore,
                                 const StrengthSetup& setup, int threadIndex) {
  if (!strengthApplies(setup.strength, setup.background, setup.timeLimit) || isNullMove(best)) return best;
  // The best move first, then the other scored moves in root order (by
  // score, stable), as the root generator would hand them out.
  std::vector<RootCandidate> candidates{{best, bestScore}};
  for (const RootMove& rm : root.rootMoves)
    if (!isExcluded(rm.move) && rm.score != INVALID_SCORE && !movesEqual(rm.move, best))
      candidates.push_back({rm.move, rm.score});
  // Sorting starts after the first entry: index 0 must remain the best move, whatever the others
  // score.
  std::stable_sort(candidates.begin() + 1, candidates.end(),
                   [](const RootCandidate& a, const RootCandidate& b) { return a.score > b.score; });
  std::vector<std::string> trace;
  const bool tracing = setup.trace && threadIndex == 0;
  const int choice =
      chooseLesserMove(candidates, bestScore, setup.strength, setup.strengthLevel, tracing ? &trace : nullptr);
  write(trace);
  return candidates[std::size_t(choice)].move;
}

}  // namespace ostrel
