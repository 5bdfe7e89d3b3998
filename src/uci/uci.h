#pragma once
// The UCI protocol: identification and options, position set-up and "go".
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/board.h"
#include "session/command.h"
#include "session/options.h"
#include "session/session.h"

namespace ostrel {

// The lines answering "uci", from "id name" to "uciok".
std::vector<std::string> uciIdentification(const Options& options);

// UCI_Elo to playing strength 0..100.
int strengthOfElo(long long elo);

struct SetOptionRequest {
  std::string name;
  std::string value;
};
SetOptionRequest parseSetOption(std::string_view args);

struct GoRequest {
  bool hasWtime = false, hasBtime = false;
  std::int64_t wtime = 0, btime = 0, winc = 0, binc = 0;
  int movestogo = 0;
  bool hasDepth = false;
  int depth = 0;
  bool hasMovetime = false;
  std::int64_t movetime = 0;
  bool infinite = false;
  bool ponder = false;
  std::uint64_t nodes = 0;
  std::vector<Move> searchMoves;
};
// Unreadable values are left out; a bad "movetime" is reported on `errors`.
// `chess960`: moves as UCI_Chess960 writes them (castling as king takes rook).
GoRequest parseGo(const Board& board, std::string_view args, std::ostream& errors, bool chess960);

// Builds the position of "position ..." on a copy of `board`. False (and the
// board untouched) when the FEN is rejected; `moves` gets the moves made, up
// to the first illegal one. `fromStart` / `fromFen` tell what was set up.
struct PositionRequest {
  bool fromStart = false;
  bool fromFen = false;
  std::vector<GameMove> moves;
};
bool parsePosition(std::string_view args, const Board& board, Board& result, PositionRequest& request, bool chess960);

// "bestmove X ponder Y" ("bestmove 0000" without a legal move), after the
// records of the engine's move.
void sendBestMove(Session& s, Board& board, Move move, Statistics& stats);

// Search reports as "info" lines, book moves as "info string".
void installUciReporter(Session& s);

// Command handlers of the dispatch table.
bool uciCommand(CommandContext& context);
bool setoptionCommand(CommandContext& context);
bool isreadyCommand(CommandContext& context);
bool ucinewgameCommand(CommandContext& context);
bool positionCommand(CommandContext& context);
bool goCommand(CommandContext& context);
bool stopCommand(CommandContext& context);
bool ponderhitCommand(CommandContext& context);
bool quitCommand(CommandContext& context);

// What those lines do while a "go" runs.
During stopDuringSearch(CommandContext& context);
During ponderhitDuringSearch(CommandContext& context);
During positionDuringSearch(CommandContext& context);  // also "ucinewgame"
During quitDuringSearch(CommandContext& context);

}  // namespace ostrel
