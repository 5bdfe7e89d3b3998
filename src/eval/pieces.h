#pragma once
// Piece placement, mobility, outposts, pins, threats and the attack on the
// enemy king.
#include "core/types.h"
#include "eval/pawns.h"
#include "eval/side_score.h"

namespace ostrel {

class Board;

// Builds the king zones; idempotent.
void initPieceTables();

// Adds one side's piece terms to `ownScore` and the enemy king's danger and
// freedom to `enemyScore`. `enemyCover` is the enemy's king cover (<= 0, 0 when
// not computed); `endgame` / `lateEndgame` come from the side's own material.
void pieceTerms(const Board& board, Color side, const PawnRecord& ownRecord, const PawnRecord& enemyRecord,
                int enemyCover, SideScore& ownScore, SideScore& enemyScore, bool endgame, bool lateEndgame);

// The square is on the side's rank 5 or beyond and no enemy pawn can ever
// attack it.
bool isOutpost(const Board& board, Square sq, Color side);

// Exactly one man stands strictly between `from` and `kingSquare`, and it is in
// `targets`.
bool isPin(const Board& board, Square from, Square kingSquare, Bitboard targets);

// King zones per colour of the king (the enemy attacks from the other side).
Bitboard kingInner(Color kingSide, Square k);
Bitboard kingZone(Color kingSide, Square k);
Bitboard kingPawnZone(Color kingSide, Square k);

}  // namespace ostrel
