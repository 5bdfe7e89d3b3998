#pragma once
// Static evaluation with its per-thread pawn and king caches.
#include <cstdint>
#include <memory>

#include "core/types.h"
#include "eval/pawns.h"
#include "eval/side_score.h"

namespace ostrel {

class Board;

// Builds every evaluation table (masks, king zones) and installs the rule by
// which the stronger side cannot win into the board's draw tests. Idempotent;
// called once by program start-up before any search thread exists.
void initEvalTables();

// The evaluation's preconditions: both kings present, at most eight pawns per side,
// none on the first or last rank, at most sixteen men per side. Positions
// reached by legal play always qualify; check text input with this first.
bool evaluable(const Board& board);

// Material corrections from the point of view of `side`.
int materialAdjust(const Board& board, Color side);
int pawnlessAdjust(const Board& board, Color side);

// Weight of the middlegame component, by a material level 0..31.
extern const int PhaseWeight[32];

// The parts of one evaluation, for debugging output.
struct EvalTerms {
  Score material = 0;    // relative to the side to move
  Score positional = 0;  // White's point of view, after strength scaling
  SideScore white, black;
  int whiteWeight = 0, blackWeight = 0;  // PhaseWeight of each side's material
  bool shortcut = false;                 // decided by the KPK bitbase alone
};

class Evaluator {
 public:
  // `strength` is the front end's search.strength option (0..100): the
  // evaluation cannot see the options, so its owner passes it in.
  explicit Evaluator(int strength = 100);
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  void clearCaches();
  void setStrength(int strength) { strength_ = strength; }
  int strength() const { return strength_; }

  // Static score relative to the side to move.
  Score evaluate(const Board& board) { return run(board, nullptr); }
  Score evaluate(const Board& board, EvalTerms& terms) { return run(board, &terms); }

  static constexpr int PawnEntries = 16384;
  static constexpr int KingEntries = 8132;  // not a power of two on purpose: the index is key % KingEntries

 private:
  // Two cache lines, never straddling a third.
  struct alignas(64) PawnHashEntry {
    std::uint64_t key;
    PawnRecord record[2];
  };
  static_assert(sizeof(PawnHashEntry) == 128);
  struct KingCacheEntry {
    std::uint64_t key;
    std::int32_t cover;        // INVALID_SCORE when not computed
    std::int32_t kingEndgame;  // INVALID_SCORE when not computed
  };

  static std::uint64_t pawnKey(const Board& board);
  static std::uint64_t kingKey(const Board& board, Color side);
  Score run(const Board& board, EvalTerms* terms);
  const PawnRecord* pawnRecords(const Board& board);
  const KingCacheEntry& kingEntry(const Board& board, Color side, std::uint64_t key, const PawnRecord* records);

  std::unique_ptr<PawnHashEntry[]> pawnTable_;
  std::unique_ptr<KingCacheEntry[]> kingCache_[2];
  int strength_;
};

}  // namespace ostrel
