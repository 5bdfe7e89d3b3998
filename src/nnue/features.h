#pragma once
// The network's inputs: one feature per (piece, square) as seen from each
// side, and what a move changes among them.
#include "core/board.h"
#include "core/types.h"

namespace ostrel::nnue {

// Feature of `piece` on `sq` for the accumulator of `perspective`: the
// perspective's own pieces first, and Black sees the board flipped, so that
// both perspectives share one set of weights.
constexpr int featureIndex(Color perspective, Piece piece, Square sq) {
  return (pieceColor(piece) == perspective ? 0 : 384) + 64 * (pieceType(piece) - 1) +
         (perspective == White ? sq : sq ^ 56);
}

struct PieceOnSquare {
  Piece piece;
  Square square;
};

// Pieces leaving and entering squares. Castling moves two pieces, a capture
// removes two, a promotion swaps the pawn for another piece: never more than
// two of each.
struct FeatureChanges {
  PieceOnSquare removed[2];
  PieceOnSquare added[2];
  int removedCount = 0;
  int addedCount = 0;

  void remove(Piece p, Square sq) { removed[removedCount++] = {p, sq}; }
  void add(Piece p, Square sq) { added[addedCount++] = {p, sq}; }
  int size() const { return removedCount + addedCount; }
};

// What `move` changes on `board` (the position before the move). The one
// place that knows how each move kind moves pieces, castling included.
FeatureChanges featureChanges(const Board& board, Move move);

}  // namespace ostrel::nnue
