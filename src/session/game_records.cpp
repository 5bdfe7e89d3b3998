/*
 * Builds a record of the current game from the move list, the log, the clock and the players'
 * data, and appends it to the games file. openGameFile has to run first, as saveGame does nothing
 * while the file is not open. Saving must also come before the move list and the log are cleared
 * for the next game.
 */
#include "session/game_records.h"

#include <cmath>
#include <sstream>

#include "core/lines.h"
#include "records/games_file.h"

namespace ostrel {

void openGameFile(Session& s) {
  // Complaints are collected here and then sent on line by line. With storing off the text stays
  // empty and the loop prints nothing.
  std::ostringstream errors;
  if (s.options.log.storeGames)
    openGamesFile(s.gamesFile, true, {},
                  s.writableFile(s.options.log.gamePathname.empty() ? "games.pgn" : s.options.log.gamePathname),
                  errors);
  std::istringstream lines(errors.str());
  for (std::string line; std::getline(lines, line);) writeErrorLine(line);
}

GameRecord currentGameRecord(const Session& s) {
  GameRecord record;
  // The provisional record of a predicted reply is no move of the game.
  std::vector<const GameMove*> played;
  for (const GameMove& m : s.moves)
    if (!m.ponder) played.push_back(&m);
  for (const GameMove* m : played) record.moves.push_back(m->san);
  const GameState& game = s.game;
  record.startFen = game.startFen;
  record.chess960 = s.chess960;
  // The cast is needed because log() is not const; the log is just read here.
  const Log& log = const_cast<Session&>(s).log();
  // An empty log leaves the record's default result.
  if (log.current() > 0) record.result = log.last().result;
  record.engineColor = game.computerPlaysWhite ? White : Black;
  record.opponentName = game.opponentName;
  record.engineRating = game.computerRating;
  record.opponentRating = game.opponentRating;
  // xboard sends "ics -" for a game that is not on a server.
  if (s.winboard.icsHost != "-") record.icsHost = s.winboard.icsHost;
  if (s.classifier) {
    trace("# calling classify");
    // One hash for each move played, in order, each taken after its move; the starting position is
    // not among them.
    std::vector<std::uint64_t> hashes;
    for (const GameMove* m : played) hashes.push_back(m->hashCode);
    record.eco = s.classifier->classify(hashes).code;
  }
  // Minutes become whole seconds: 0.5 gives 30.
  record.baseSeconds = std::llround(s.clock.levelMinutes * 60);
  record.incrementMs = s.clock.wbIncrement;
  return record;
}

void saveGame(Session& s) {
  if (s.uci.load(std::memory_order_relaxed)) return;
  trace("# in save_game");
  trace("# game_moves=" + std::to_string(s.moves.size()));
  if (s.moves.empty() || !s.options.log.storeGames || !s.gamesFile.isOpen()) return;
  storeGame(s.gamesFile, currentGameRecord(s));
  trace("# out of save_game");
}

}  // namespace ostrel
