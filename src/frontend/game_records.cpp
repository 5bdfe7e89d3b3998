/*
 * Collects the current game into one record and appends it to the games file. The record draws on
 * the move list, the game state, the log and the time control, so it has to be made before a new
 * game clears them. The classifier and the file are set up separately: without a classifier the
 * opening code is not filled in, and without an open file save_game stores nothing.
 */
#include "frontend/game_records.h"

#include <cmath>
#include <memory>
#include <sstream>

#include "book/eco.h"
#include "frontend/game.h"
#include "frontend/gamecontrol.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/paths.h"
#include "frontend/state.h"
#include "frontend/timecontrol.h"
#include "frontend/winboard.h"
#include "records/games_file.h"

namespace ostrel {

namespace {

std::unique_ptr<EcoClassifier> classifier;
GamesFile gamesFile;

}  // namespace

void createClassifier() {
  // A repeated call keeps the classifier that is already there.
  if (!classifier) classifier = std::make_unique<EcoClassifier>();
}

void destroyClassifier() { classifier.reset(); }

void openGameFile() {
  std::ostringstream errors;
  openGamesFile(gamesFile, options.log.storeGames != 0, options.log.gamePathname, programRelativePath("games.pgn"),
                errors);
  std::istringstream lines(errors.str());
  for (std::string line; std::getline(lines, line);) writeErrorLine(line);
}

void closeGameFile() { gamesFile.close(); }

GameRecord currentGameRecord() {
  GameRecord record;
  // The provisional record of a predicted reply is no move of the game.
  std::vector<const GameMove*> played;
  for (const GameMove& m : gameMoves)
    if (!m.ponder) played.push_back(&m);
  for (const GameMove* m : played) record.moves.push_back(m->san);
  record.startFen = game.startFen;
  const Log& log = gameLog();
  // last() is read only when the log has an entry; otherwise the record keeps its default result.
  if (log.current() > 0) record.result = log.last().result;
  record.engineColor = game.computerPlaysWhite ? White : Black;
  record.opponentName = game.opponentName;
  record.engineRating = game.computerRating;
  record.opponentRating = game.opponentRating;
  // xboard sends "ics -" for a game that is not on a server.
  if (winboard.icsHost != "-") record.icsHost = winboard.icsHost;
  if (classifier) {
    trace("# calling classify");
    std::vector<std::uint64_t> hashes;
    // These are the hashes after each move, in playing order, so the starting position is not
    // among them.
    for (const GameMove* m : played) hashes.push_back(m->hashCode);
    record.eco = classifier->classify(hashes).code;
  }
  // Rounds to the nearest second instead of cutting off: 0.33 minutes are 19.8 seconds and give
  // 20.
  record.baseSeconds = std::llround(timeControl.levelMinutes * 60);
  record.incrementMs = timeControl.wbIncrement;
  return record;
}

void save_game() {
  if (uciMode.load(std::memory_order_relaxed)) return;
  trace("# in save_game");
  trace("# game_moves=" + std::to_string(gameMoves.size()));
  if (gameMoves.empty() || !options.log.storeGames || !gamesFile.isOpen()) return;
  storeGame(gamesFile, currentGameRecord());
  trace("# out of save_game");
}

}  // namespace ostrel
