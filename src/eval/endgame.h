#pragma once
// Exact or rule-based knowledge of a few endings: the KPK bitbase, mating a
// bare king, rook pawns with the wrong bishop, and material that cannot win.
#include "core/types.h"
#include "eval/kpk.h"
#include "eval/side_score.h"

namespace ostrel {

class Board;

constexpr Score BITBASE_WIN = KPK_WIN;

// Centralisation of a bare king (rank 1 row first); deliberately not symmetric
// between the ranks.
extern const int EdgeTable[64];
// Bishop and knight against king, for a bishop on light squares; a dark-square
// bishop reads it with the square mirrored.
extern const int KbnTable[64];

// For K+P against a bare king: +-BITBASE_WIN (relative to the side to move) or
// 0 for a draw; INVALID_SCORE for any other material.
Score bitbaseScore(const Board& board);

// Mating evaluation of K+B+N, K+R or K+Q against a bare king; adds into
// `score.end` and returns true, or returns false and adds nothing.
bool specialEndgame(const Board& board, Color strongSide, SideScore& score);

// 10 * (4 - distance between the kings).
int kingProximity(const Board& board);

// All of `side`'s pawns stand on one rook file, its bishops cannot cover the
// promotion square and the enemy king holds the corner.
bool wrongBishop(const Board& board, Color side);

// `side` has the larger material but cannot force a win: K+rook pawn drawn by
// the bitbase, K+B+pawns with the wrong bishop, K+2N, each against a bare king.
bool strongerSideCannotWin(const Board& board, Color side);

}  // namespace ostrel
