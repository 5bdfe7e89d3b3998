#pragma once
// What both protocols judge around the engine's move: draw claims, draw
// offers, the bookkeeping of the move sent, and the chess-server report.
#include <string>

#include "core/board.h"
#include "search/statistics.h"
#include "session/session.h"

namespace ostrel {

// Whether the engine may claim a draw on `board`; the reason text (empty
// when only the search called it a draw).
bool drawClaimText(Session& s, Board& board, const Statistics& stats, std::string& reason);

// Whether to accept the opponent's draw offer.
bool acceptDraw(Session& s, Board& board);

// Before the engine's move goes out: the move of the first line of a
// multi-line search, and the records. False when the front end ended the
// game while the search ran: then nothing is sent.
bool prepareEngineMove(Session& s, Move& move, const Statistics& stats);
// The engine's move on `board` (before it is made) into the log and the
// learning file.
void logEngineMove(Session& s, const Board& board, Move move, const Statistics& stats);
// The variation of the engine's move on `board`, in the protocol's notation.
std::string engineVariation(Session& s, const Board& board, const Statistics& stats);
// "tellics kibitz/whisper" with the search's figures and variation `pv`, on
// a chess server.
void serverReport(Session& s, const Statistics& stats, const std::string& pv);

// "1.25M" or "812.50k": nodes per millisecond as the server report shows it.
std::string nodeRateText(std::uint64_t nodes, std::int64_t elapsedMs);

// The contempt for a rating difference: 128 score units per 350 rating
// points; 0 when either rating is unknown (0).
int ratingContempt(int engineRating, int opponentRating);

// What "UCI_Opponent" said, into the game as Winboard's "name", "computer"
// and "rating" would put it. The engine's own rating is its UCI_Elo while
// UCI_LimitStrength is on; at full strength none is known, so the contempt
// stays as it is.
void applyUciOpponent(Session& s);

// Whether `move` is legal on `board` (generator marks ignored).
bool legalHere(const Board& board, Move move);

}  // namespace ostrel
