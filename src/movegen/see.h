#pragma once
// Static exchange evaluation: the material outcome of the capture sequence a
// move starts on its destination, both sides recapturing with their least
// valuable man and stopping when going on would lose. The board is not
// changed.
#include "core/board.h"
#include "core/types.h"

namespace ostrel {

// Exchange value for the side making `move`.
int see(const Board& board, Move move);
// see(board, move) >= threshold, answered as early as the sequence allows.
bool seeAtLeast(const Board& board, Move move, int threshold);
// Among `attackers` (men of `color`), the square of the cheapest one: pawn,
// knight, bishop, rook, queen, then the king; lowest square first within a
// type. InvalidSquare when there is none.
Square leastValuableAttacker(const Board& board, Bitboard attackers, Color color);

}  // namespace ostrel
