#include "movegen/see.h"

#include "core/attacks.h"
#include "core/bitboard.h"
#include "core/move.h"

namespace ostrel {

namespace {

inline Bitboard bit(Square s) { return squareBit(s); }

inline bool onLastRank(Square s, Color c) { return (s >> 3) == (c == White ? 7 : 0); }

// What promoting adds: the new piece minus the pawn it replaces.
inline int promotionGain(int promotion) { return (promotion == Empty ? 0 : MaterialValue[promotion]) - PawnValue; }

// The capture sequence on one square, played out on the unchanged board:
// used men stay where they are, and a slider joins only when it stands
// behind its own side's most recent capturer.
class Exchange {
 public:
  Exchange(const Board& board, Move move)
      : b(board), to(moveTo(move)), promotion(movePromotion(move)), capturer(moveFrom(move)) {
    const Piece moving = b.squares[capturer];
    first = moving != 0 ? pieceColor(moving) : b.sideToMove;
    side = first;
    // A castling king may land on its own rook (Chess960): nothing is taken.
    onTo = kindOf(move) == EnPassant ? PawnValue : isCastling(move) ? 0 : MaterialValue[pieceType(b.squares[to])];
    firstGain = onTo + (kindOf(move) == Promotion ? promotionGain(promotion) : 0);
    attackers[opponent(first)] = b.attackersTo(to, opponent(first));
  }

  bool unopposed() const { return attackers[opponent(first)] == 0; }
  void collectOwnAttackers() { attackers[first] = b.attackersTo(to, first); }

  // Makes the next capture; false when the side to recapture has nobody left.
  bool step() {
    lastCapturer[side] = capturer;
    const PieceType type = pieceType(b.squares[capturer]);
    int value = onTo;
    int next = MaterialValue[type];
    if (type == Pawn && onLastRank(to, side)) {
      if (count == 0) {
        value += promotionGain(promotion);
        next = promotion == Empty ? 0 : MaterialValue[promotion];
      } else {
        value += QueenValue - PawnValue;
        next = QueenValue;
      }
    }
    sum += side == first ? value : -value;
    gains[count++] = sum;
    attackers[side] &= ~bit(capturer);
    side = opponent(side);
    onTo = next;

    const Square last = lastCapturer[side];
    if (last != InvalidSquare && pieceType(b.squares[last]) != Knight) {
      const Square behind = b.firstSliderBehind(last, -Direction[last][to], side);
      if (behind != InvalidSquare) attackers[side] |= bit(behind);
    }
    if (!attackers[side] || count == MaxCaptures) return false;
    capturer = leastValuableAttacker(b, attackers[side], side);
    return true;
  }

  // Each side may stop instead of making its capture.
  int resolve() {
    for (int i = count - 1; i >= 1; --i) {
      if (i % 2 == 0)
        gains[i - 1] = gains[i - 1] > gains[i] ? gains[i - 1] : gains[i];
      else
        gains[i - 1] = gains[i - 1] < gains[i] ? gains[i - 1] : gains[i];
    }
    return gains[0];
  }

  bool canRecaptureWithPromotion(Color c) const { return onLastRank(to, c) && (attackers[c] & b.pawns(c)); }

  static constexpr int MaxCaptures = 64;
  const Board& b;
  const Square to;
  const int promotion;
  Square capturer;
  Color first;
  Color side;
  int onTo;  // value of the man the next capture takes
  int firstGain;
  int sum = 0;
  int count = 0;
  Bitboard attackers[2] = {0, 0};
  Square lastCapturer[2] = {InvalidSquare, InvalidSquare};
  int gains[MaxCaptures];
};

}  // namespace

Square leastValuableAttacker(const Board& board, Bitboard attackers, Color color) {
  for (int type = Pawn; type <= Queen; ++type) {
    const Bitboard men = attackers & board.pieces(PieceType(type), color);
    if (men) return lsb(men);
  }
  const Square k = board.kingSquare[color];
  return k != InvalidSquare && (attackers & bit(k)) ? k : InvalidSquare;
}

int see(const Board& board, Move move) {
  Exchange x(board, move);
  if (x.unopposed()) return x.firstGain;
  x.collectOwnAttackers();
  while (x.step()) {
  }
  return x.resolve();
}

bool seeAtLeast(const Board& board, Move move, int threshold) {
  Exchange x(board, move);
  if (x.unopposed()) return threshold <= x.firstGain;
  x.collectOwnAttackers();
  const Color first = x.first;
  for (;;) {
    const bool more = x.step();
    if ((x.count - 1) % 2 == 1) {  // the opponent just captured; we may stop here
      if (x.sum >= threshold) return true;
      if (!x.canRecaptureWithPromotion(first) && x.sum + x.onTo < threshold) return false;
    } else {  // we just captured; the opponent may stop here
      if (x.sum < threshold) return false;
      if (!x.canRecaptureWithPromotion(opponent(first)) && x.sum - x.onTo >= threshold) return true;
    }
    if (!more) return threshold <= x.resolve();
  }
}

}  // namespace ostrel
