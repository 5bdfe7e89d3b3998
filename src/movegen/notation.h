#pragma once
// Moves as text: standard algebraic notation, coordinate notation for the
// Winboard and UCI protocols, a debugging form, and the parsers back.
#include <cstddef>
#include <iosfwd>
#include <string>

#include "core/board.h"

namespace ostrel {

enum MoveFormat : int {
  SanFormat = 0,         // Nbd2, exd6, e8=Q+, O-O
  CoordinateFormat = 1,  // e2e4, e7e8q, castling as O-O
  UciFormat = 2,         // e2e4, e7e8q, castling as the king's move
};

// The board is the position before the move. With `chess960` the UCI form
// writes castling as the king taking its own rook (e1h1), as Chess960 front
// ends expect; the other forms write O-O either way.
void writeMove(const Board& board, Move move, int format, std::ostream& out, bool chess960 = false);
std::string moveText(const Board& board, Move move, int format, bool chess960 = false);
// A line of moves from `root`, ending at the first NullMove, the first move
// that cannot be played, or after `maxMoves`; blank-separated. Front ends show no more than the move that
// takes the text past MaxVariationText characters.
constexpr std::size_t MaxVariationText = 250;
std::string variationText(const Board& root, const Move* moves, int maxMoves, int format, bool chess960 = false);
// e2-e4, e4xd5, e7-e8=Q; "(null)" for NullMove.
void writeMoveDebug(Move move, std::ostream& out);
std::string moveDebugText(Move move);

// The legal move the text names (the mover's king is never left attacked),
// or NullMove; `side` other than the side to move gives NullMove. A
// coordinate move to the last rank without a promotion letter promotes to
// a queen; a promotion letter other than n, b, r, q (upper case too in the
// coordinate form; UCI: lower case only), a letter on a move that does not
// promote, or anything else after the move refuses the text. "O-O" and
// "O-O-O" are this board's castling moves in every format; with `chess960`
// a coordinate king move onto its own castling rook is castling.
Move parseMove(const Board& board, Color side, int format, const std::string& text, bool chess960 = false);
// SAN first, then coordinate form; legal moves only, as parseMove.
Move parseMoveAnyNotation(const Board& board, const std::string& text, bool chess960 = false);
// "O-O" / "O-O-O" (zeros allowed, one '+' and one '#' ignored) with the
// standard king squares; rights not tested.
Move parseCastling(Color side, const std::string& text);

// 1 when the move between the two squares is legal here (a pawn reaching the
// last rank promotes to a queen); reports "fails sanity" or "king en prise".
int checkMoveFromSquares(const Board& board, Square from, Square to);

}  // namespace ostrel
