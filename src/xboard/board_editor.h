#pragma once
// The Winboard board editor ("edit" ... "."): piece lines build a placement,
// which replaces the game position only when it is a position a FEN could
// describe (one king each, the side not to move not in check).
#include <string>

#include "core/board.h"

namespace ostrel {

class BoardEditor {
 public:
  BoardEditor();
  // One editor line; false once the line "." ends the editor.
  bool feed(const std::string& line);
  // The edited position with the side to move of `before`: castling only
  // where king and rook stand at home (in Chess960 any king and rook on
  // their back rank), no en passant, a fresh move history. False (and `out`
  // unchanged) when the placement is no legal position.
  bool finish(const Board& before, Board& out, bool chess960) const;

 private:
  Piece squares_[64];
  Color color_ = White;
};

}  // namespace ostrel
