#pragma once
// Sending the engine's move: "bestmove" (UCI) or "move" (Winboard) with draw
// claims, draw offers, chess-server reports and the game-end texts.
#include <string>

#include "core/board.h"
#include "search/statistics.h"

namespace ostrel {

void sendMove(Board& board, Move move, Statistics& stats);

// Whether the engine may claim a draw on `board`; the reason text (empty
// when only the search called it a draw).
bool drawClaimText(Board& board, const Statistics& stats, std::string& reason);

// Whether to accept the opponent's draw offer.
bool accept_draw(Board& board);
// The "draw" command: "offer draw" when accepted.
void drawCommand(Board& board);

// "1.25M" or "812.50k": nodes per millisecond as the server report shows it.
std::string nodeRateText(std::uint64_t nodes, std::int64_t elapsedMs);

}  // namespace ostrel
