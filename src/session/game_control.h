#pragma once
// Game control, shared by both protocols: new games, the game-move search,
// pondering and making moves on the game board.
#include <cstdint>
#include <string>
#include <vector>

#include "core/board.h"
#include "search/controller.h"
#include "search/report.h"
#include "search/statistics.h"
#include "session/session.h"

namespace ostrel {

// What the game's reporter does with an iteration of a search of `root`:
// remembers the score and hands it to the protocol's reporter.
void showIteration(Session& s, const IterationReport& report, const Board& root);
// The same for a search's result record.
void postProgress(Session& s, const Statistics& stats, const Board& root);
// The game's reporter, installed again after an EPD run.
void installSearchHooks(Session& s);

// Clears the records and the game's move state (after a new game or a
// "position fen").
void resetGameRecords(Session& s);
// `store`: the finished game goes to the games file first.
void newGame(Session& s, bool store = true);

// "new": a new game, and the depth limit of "sd" and an invalid position go.
void newGameCommand(Session& s);

// SAN first, then coordinate form (e2e4, e7e8q); NullMove when illegal.
// `chess960`: a king move onto its own castling rook castles.
Move readMoveText(const Board& board, const std::string& text, bool chess960);

// Makes a move of either side on the game board and records it.
void executeMove(Session& s, Board& board, Move move);

// The engine's own move: book, then a search under the limits of the clock.
Move search(Session& s, Board& board, const std::vector<Move>& rootMoves, Statistics& stats, bool infinite);

// Thinks on the opponent's time. Winboard: on ponderBoard after `reply`;
// UCI: on the game board, which already holds the expected position.
void ponder(Session& s, Board& board, Move move, Move reply, bool uci);

// The limits a game-move search runs under, from the time control; sets
// the time target.
SearchLimits gameSearchLimits(Session& s, const Board& board, bool infinite);
SearchLimits ponderSearchLimits(Session& s);

// The ponder hit: the target recomputed now and handed to the running
// search (also when it has not quite started yet).
void applyPonderHit(Session& s, Color searchingSide, bool uci, bool ponderingAllowed);

// Opens what the options ask for (tablebases, book) before the first search
// or evaluation that needs it. Cheap once everything is open.
void lazyInitialise(Session& s);

// A search of `kind` on the controller (see Session::runSearch).
Move runGameSearch(Session& s, SearchKind kind, const Board& board, SearchLimits limits, Statistics& out);

}  // namespace ostrel
