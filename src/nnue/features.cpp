#include "nnue/features.h"

namespace ostrel::nnue {

FeatureChanges featureChanges(const Board& board, Move move) {
  FeatureChanges changes;
  if (isNullMove(move)) return changes;
  const Color us = board.sideToMove;
  const Square from = moveFrom(move), to = moveTo(move);
  const MoveKind kind = kindOf(move);
  const Piece mover = board.squares[from];

  if (kind == KingsideCastle || kind == QueensideCastle) {
    // Where king and rook go comes from the board (any files in Chess960;
    // the king may stay, or land where its rook stood: removals and
    // additions are separate features, so that needs no special case).
    const CastlingPath& path = board.castling[us][wingOf(move)];
    const Piece rook = board.squares[path.rookFrom];
    changes.remove(mover, from);
    changes.remove(rook, path.rookFrom);
    changes.add(mover, path.kingTo);
    changes.add(rook, path.rookTo);
    return changes;
  }

  changes.remove(mover, from);
  const Square captureSquare = kind == EnPassant ? to + (us == White ? -8 : 8) : to;
  const Piece captured = board.squares[captureSquare];
  if (captured != Empty) changes.remove(captured, captureSquare);
  Piece arriving = mover;
  if (kind == Promotion) {
    // As the board does: an unreadable promotion type makes a queen.
    PieceType promoted = movePromotion(move);
    if (promoted < Knight || promoted > Queen) promoted = Queen;
    arriving = makePiece(us, promoted);
  }
  changes.add(arriving, to);
  return changes;
}

}  // namespace ostrel::nnue
