#pragma once
// King and pawn against king: exact win/draw knowledge from a bitbase that the
// build generates by retrograde analysis (tools/kpkgen).
#include "core/types.h"

namespace ostrel {

// Both tables: 48 x 64 x 64 bits, index (pawn - 8) * 4096 + strongKing * 64 +
// weakKing with the squares seen from the pawn side.
extern const unsigned char KpkPawnSideToMove[24576];
extern const unsigned char KpkDefenderToMove[24576];

// True when the side with the pawn wins with best play. Squares are absolute;
// a Black pawn side is looked up with every square mirrored.
inline bool kpkWins(Square strongKing, Square pawnSquare, Square weakKing, Color pawnSide, Color sideToMove) {
  if (pawnSide == Black) {
    strongKing ^= 56;
    pawnSquare ^= 56;
    weakKing ^= 56;
  }
  const int index = (pawnSquare - 8) * 4096 + strongKing * 64 + weakKing;
  const unsigned char* table = sideToMove == pawnSide ? KpkPawnSideToMove : KpkDefenderToMove;
  return (table[index >> 3] >> (index & 7)) & 1;
}

}  // namespace ostrel
