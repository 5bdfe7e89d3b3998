#pragma once
// Complete move lists: all moves, legal moves, check evasions, quiescence
// captures and quiet checks; pins and the legality test.
//
// Moves are pseudo-legal except check evasions and the legal list. Every list
// follows a fixed generation order: the search's ordering and the opening
// book's move numbering both depend on it.
#include "core/board.h"
#include "core/types.h"

namespace ostrel {

// Capacity of every move list handed to the generate functions.
constexpr int MaxMoves = 220;

// `allPromotions` adds the rook and bishop promotions (wanted at the root
// only); without it a promotion comes as queen and knight.

// Captures of men in `targets`, all promotions, en passant.
int generateCaptures(const Board& board, Move* moves, Bitboard targets, bool allPromotions);
// Quiet moves: castling, piece moves, pawn pushes short of the last rank.
int generateQuiets(const Board& board, Move* moves);
// Legal moves out of check; `checkers` receives the checking men.
int generateEvasions(const Board& board, Move* moves, Bitboard* checkers = nullptr);
// Quiet checking moves; `discoveryCandidates` are the mover's men that stand
// alone between one of its sliders and the enemy king.
int generateChecks(const Board& board, Move* moves, Bitboard discoveryCandidates);
// All moves: legal evasions when in check, else captures then quiet moves.
// `sortedForNumbering` puts them into the order the opening book indexes.
int generateAll(const Board& board, Move* moves, bool allPromotions = true, bool sortedForNumbering = false);
// The legal moves, in the order of generateAll.
int generateLegal(const Board& board, Move* moves, bool allPromotions = true);

// Stable insertion sort by descending key: equal keys keep generation order.
void sortDescending(Move* moves, int* keys, int n);

// True when the pseudo-legal `move` does not leave the mover's king attacked.
bool isLegalMove(const Board& board, Move move);
// The side's men that may not leave the line between an enemy slider and
// their king.
Bitboard pinnedMen(const Board& board, Color side);
// The side to move's men standing alone between one of its own sliders and
// the enemy king: moving one may uncover a check (for generateChecks).
Bitboard discoveredCheckCandidates(const Board& board);

}  // namespace ostrel
