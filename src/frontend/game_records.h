#pragma once
// The finished games: the opening classifier and the games file of the run,
// and the record of the current game as it is stored.
#include "records/pgn.h"

namespace ostrel {

// Start-up and shutdown.
void createClassifier();
void destroyClassifier();
// Opens the games file when store_games is on; a file that cannot be opened
// is reported on standard error and games are not stored for the run.
void openGameFile();
void closeGameFile();

// The current game as the games file gets it.
GameRecord currentGameRecord();

// Appends the current game to the games file: never in UCI mode, nor for a
// game without moves.
void save_game();

}  // namespace ostrel
