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
    // The squares Board::doMove uses; where the rook starts and ends must
    // follow the board's castling rules, so that is the part to adapt when
    // they change.
    const bool kingside = kind == KingsideCastle;
    const Square kingTo = kingside ? from + 2 : from - 2;
    const Square rookFrom = kingside ? from + 3 : from - 4;
    const Square rookTo = kingside ? from + 1 : from - 1;
    const Piece rook = board.squares[rookFrom];
    changes.remove(mover, from);
    changes.remove(rook, rookFrom);
    changes.add(mover, kingTo);
    changes.add(rook, rookTo);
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
