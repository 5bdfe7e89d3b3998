// The PGN reader as "loadgame" uses it, game after game of the input, and
// the games-file writer behind it: a game read is stored the way the engine
// stores its own, and that text must read back to the same game.
#include "records/pgn.h"

#include <sstream>
#include <string>

#include "core/attacks.h"
#include "fuzz_support.h"
#include "movegen/generate.h"
#include "movegen/notation.h"

using namespace ostrel;
using ostrel::fuzz::check;

namespace {

const std::string* tagValue(const PgnGame& game, const std::string& name) {
  for (const PgnTag& t : game.tags)
    if (t.name == name) return &t.value;
  return nullptr;
}

// What a tag value becomes on the way through the games file.
std::string stored(const std::string& value) {
  std::string out;
  for (char c : value) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  return out.substr(0, 255);
}

bool isResult(const std::string& text) { return text == "1-0" || text == "0-1" || text == "1/2-1/2" || text == "*"; }

void checkGame(const PgnGame& game) {
  if (game.status == PgnGame::BadPosition) {
    check(game.moves.empty(), "a game with a bad position has moves");
    return;
  }
  const Board& start = game.start;
  check(start.consistent(), "the start position is inconsistent");
  check(start.kingSquare[White] != InvalidSquare && start.kingSquare[Black] != InvalidSquare,
        "a game starts without both kings");
  check(!start.anyAttacks(start.kingSquare[opponent(start.sideToMove)], start.sideToMove),
        "a game starts with the side not to move in check", start.fen());
  check(game.moves.size() == game.san.size(), "moves and their SAN differ in number");

  Board board = start;
  for (std::size_t i = 0; i < game.moves.size(); ++i) {
    check(isLegalMove(board, game.moves[i]), "the reader accepts an illegal move", board.fen());
    check(game.san[i] == moveText(board, game.moves[i], SanFormat), "the SAN kept is not the move's");
    board.doMove(game.moves[i]);
  }

  // Stored as the engine stores a game, with the read values where the
  // engine puts outside text: the opponent's name, the server, a result
  // comment.
  GameRecord record;
  record.moves = game.san;
  record.startFen = game.startFen;
  const std::string* comment = tagValue(game, "Event");
  record.result = (game.result.empty() ? "*" : game.result) + (comment ? " " + *comment : "");
  record.engineColor = White;
  if (const std::string* name = tagValue(game, "White")) record.opponentName = *name;
  if (const std::string* site = tagValue(game, "Site")) record.icsHost = *site;
  const std::string text = pgnText(record);

  std::istringstream in(text);
  const PgnGame again = readPgnGame(in);
  check(again.status == PgnGame::Complete, "a stored game does not read back", text);
  check(again.startFen == stored(game.startFen), "a stored game's position changed", text);
  check(again.moves.size() == game.moves.size(), "a stored game's moves changed", text);
  for (std::size_t i = 0; i < game.moves.size(); ++i)
    check(movesEqual(again.moves[i], game.moves[i]), "a stored game's moves changed", text);
  check(again.result == (isResult(game.result) ? game.result : "*"), "a stored game's result changed", text);
  if (!record.opponentName.empty()) {
    const std::string* name = tagValue(again, "Black");
    check(name && *name == stored(record.opponentName), "a stored opponent name changed", text);
  }
  if (!record.icsHost.empty()) {
    const std::string* site = tagValue(again, "Site");
    check(site && *site == stored(record.icsHost), "a stored site changed", text);
  }
  // Nothing after the one game.
  check(readPgnGame(in).tags.empty(), "a stored game is followed by more", text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initSliderTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  std::istringstream in{std::string(ostrel::fuzz::textOf(data, size))};
  for (int games = 0; games < 8 && in.peek() != EOF; ++games) {
    const std::streampos before = in.tellg();
    const PgnGame game = readPgnGame(in);
    checkGame(game);
    // A reader that takes nothing would loop for ever on a file of games.
    if (in.good() && in.tellg() == before) in.get();
  }
  return 0;
}
