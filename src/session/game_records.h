#pragma once
// The finished games: the opening classifier and the games file of the
// session, and the record of the current game as it is stored.
#include "records/pgn.h"
#include "session/session.h"

namespace ostrel {

// Opens the games file when store_games is on; a file that cannot be opened
// is reported on standard error and games are not stored for the session.
void openGameFile(Session& s);

// The current game as the games file gets it.
GameRecord currentGameRecord(const Session& s);

// Appends the current game to the games file: never in UCI mode, nor for a
// game without moves.
void saveGame(Session& s);

}  // namespace ostrel
