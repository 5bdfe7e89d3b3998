#pragma once
// King shelter for the middlegame and king placement for the endgame. Both
// depend only on the king square, castling status and pawns, so the evaluator
// caches them per side.
#include "core/types.h"
#include "eval/pawns.h"

namespace ostrel {

class Board;

// Pawn shelter of `side` for a king standing on `k`; at most 0.
int shelter(const Board& board, Color side, Square k);

// The shelter of the king blended with the castled shelters it can still
// reach; at most 0.
int kingCover(const Board& board, Color side);

// Centralisation, nearness to the pawns and the race against enemy passers.
int kingEndgamePosition(const Board& board, Color side, const PawnRecord& enemyRecord);

}  // namespace ostrel
