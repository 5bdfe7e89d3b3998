#pragma once
// Win, draw and loss chances of a search score, for front ends that show
// them (UCI_ShowWDL). The model was fitted to the engine's own self-play
// games (tools/wdl-fit.py): a score x (in pawns) wins with 1 / (1 +
// exp((a - x) / b)) and loses with 1 / (1 + exp((a + x) / b)), the rest
// being draws, where a and b depend on the material left, since the same
// advantage converts more surely with fewer pieces on the board.
#include "core/board.h"
#include "core/types.h"

namespace ostrel {

struct WinDrawLoss {
  int win = 0, draw = 1000, loss = 0;  // per mille, for the side to move; they sum to 1000
};

// Pawns 1, knights and bishops 3, rooks 5, queens 9, both sides together:
// 78 at the start.
int wdlMaterial(const Board& board);

// For a score from the side to move's view; mate scores are certain.
WinDrawLoss winDrawLoss(Score score, int material);

}  // namespace ostrel
