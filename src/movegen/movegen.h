#pragma once
// Move generation: the phased generator of the search, complete move lists
// (all moves, check evasions, quiescence captures and checks) and the root
// move list.
//
// Moves are pseudo-legal except check evasions and root moves, which are
// legal. Every list follows a fixed generation order: the search's ordering
// and the opening book's move numbering both depend on it.
#include <span>
#include <vector>

#include "core/board.h"
#include "core/types.h"
#include "movegen/ordering.h"

namespace ostrel {

class MoveGenerator {
 public:
  // Capacity of every move list handed to the generate functions.
  static constexpr int MaxMoves = 220;
  static constexpr int MaxLosingCaptures = 100;

  // The hash move is kept only when the board accepts it as playable here.
  // `searchState` may be null: quiet moves are then unscored and killers and
  // counter moves are not used.
  explicit MoveGenerator(Board& board, const SearchContext* searchState = nullptr, int ply = 0,
                         Move hashMove = NullMove, Move previousMove = NullMove);
  MoveGenerator(const MoveGenerator&) = delete;
  MoveGenerator& operator=(const MoveGenerator&) = delete;

  // Search order for a side not in check; NullMove when exhausted. Moves
  // carrying the skip mark are handed out too and must be passed over.
  virtual Move nextMove(int& ordinal);
  virtual ~MoveGenerator() = default;
  // Search order for a side in check (all moves legal).
  virtual Move nextEvasion(int& ordinal);
  virtual bool moreMoves() const;

  // All moves: legal evasions when in check, else captures then quiet moves.
  // `sortedForNumbering` puts them into the order the opening book indexes.
  int generateAll(Move* moves, bool sortedForNumbering = false);
  // The legal moves, in the order of generateAll.
  int generateLegal(Move* moves);
  // Captures of men in `targets`, all promotions, en passant.
  int generateCaptures(Move* moves, Bitboard targets);
  // Quiet moves: castling, piece moves, pawn pushes short of the last rank.
  int generateQuiets(Move* moves);
  // Legal moves out of check.
  int generateEvasions(Move* moves);
  // Quiet checking moves; `discoveryCandidates` are the mover's men that
  // stand alone between one of its sliders and the enemy king.
  int generateChecks(Move* moves, Bitboard discoveryCandidates);

  Move getHashMove() const { return hashMove; }
  int getPhase() const { return phase; }

 protected:
  // Ordering score of a capture or promotion: victim first, then cheap mover.
  static int captureScore(Move move);
  void sortBatch(int* scores);
  void prepareQuiets();
  void prepareEvasions();
  bool isKiller(Move move) const;

  Board& board;
  const SearchContext* searchState;
  int ply;
  int losingCount = 0;
  int batchIndex = 0;
  int ordinal = 0;
  int batchSize = 0;
  int phase = 0;
  Move hashMove;
  Move previousMove;
  Bitboard checkers = 0;
  int checkerCount = 0;
  Square checkerSquare = InvalidSquare;
  Move* batch = moves;
  Move losingCaptures[MaxLosingCaptures];
  // The two slots after the list hold this ply's killers.
  Move moves[MaxMoves + 2];
};

struct RootMove {
  Move move;
  int score;
};

// Legal moves of the root position with one score each; the root search
// writes the scores and the list is reordered between iterations.
class RootMoveGenerator : public MoveGenerator {
 public:
  RootMoveGenerator(Board& board, const SearchContext* searchState = nullptr, Move hashMove = NullMove);

  Move nextMove(int& ordinal) override;
  ~RootMoveGenerator() override = default;
  Move nextEvasion(int& ordinal) override { return nextMove(ordinal); }
  bool moreMoves() const override { return batchIndex < int(rootMoves.size()); }

  // initial: rescore from scratch (hash move, exchange values). Shallow
  // iterations re-sort by the scores the search assigned; deeper ones only
  // bring the hash move to the front.
  void reorder(Move hashMove, int depth, bool initial);
  void resetAndSort();
  // Marks every move whose low 48 bits are not in `allowed`; returns how many.
  int excludeMovesNotIn(std::span<const Move> allowed);

  std::vector<RootMove> rootMoves;

 private:
  void clearSkipMarks();
  void stableSortByScore();
};

// True when the pseudo-legal `move` does not leave the mover's king attacked.
bool isLegalMove(const Board& board, Move move);
// The side's men that may not leave the line between an enemy slider and
// their king.
Bitboard pinnedMen(const Board& board, Color side);
// The side to move's men standing alone between one of its own sliders and
// the enemy king: moving one may uncover a check (for generateChecks).
Bitboard discoveredCheckCandidates(const Board& board);

}  // namespace ostrel
