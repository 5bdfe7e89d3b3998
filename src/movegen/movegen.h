#pragma once
// The phased move picker of the search: hands out the moves of one node in
// search order, generating each stage only when the previous one is used up.
#include "core/board.h"
#include "core/types.h"
#include "movegen/generate.h"
#include "movegen/search_context.h"

namespace ostrel {

// The picker's stages, in the order nextMove goes through them.
enum class Stage : int {
  Start,
  HashMove,  // the table's move, when playable here
  Captures,  // captures and promotions, best victim first; losing ones are put aside
  Killer1,
  Killer2,
  CounterMove,     // empty: the counter move is handed out within the quiet batch
  Quiets,          // by history when there is a search context
  LosingCaptures,  // the captures put aside, in the order found
  Done,
  Evasions,  // nextEvasion: the whole list of moves out of check
};

class MoveGenerator {
 public:
  // Capacity of every move list handed to the generate functions.
  static constexpr int MaxMoves = ostrel::MaxMoves;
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

  // The lists of generate.h for this board; promotions to rook and bishop
  // come at ply 0 only.
  int generateAll(Move* moves, bool sortedForNumbering = false) {
    return ostrel::generateAll(board, moves, ply == 0, sortedForNumbering);
  }
  int generateLegal(Move* moves) { return ostrel::generateLegal(board, moves, ply == 0); }
  int generateCaptures(Move* moves, Bitboard targets) {
    return ostrel::generateCaptures(board, moves, targets, ply == 0);
  }
  int generateQuiets(Move* moves) { return ostrel::generateQuiets(board, moves); }
  // Also records the checking men for the picker.
  int generateEvasions(Move* moves);
  int generateChecks(Move* moves, Bitboard discoveryCandidates) {
    return ostrel::generateChecks(board, moves, discoveryCandidates);
  }

  Move getHashMove() const { return hashMove; }

 protected:
  // Ordering score of a capture or promotion: victim first, then cheap mover.
  static int captureScore(Move move);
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
  Stage stage = Stage::Start;  // the stage whose batch is being handed out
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

}  // namespace ostrel
