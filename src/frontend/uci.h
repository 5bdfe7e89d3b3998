#pragma once
// The UCI protocol: identification and options, position set-up and "go".
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/board.h"
#include "frontend/commands.h"
#include "frontend/game.h"

namespace ostrel {

// The lines answering "uci", from "id name" to "uciok".
std::vector<std::string> uciIdentification();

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
GoRequest parseGo(const Board& board, std::string_view args, std::ostream& errors);

// Builds the position of "position ..." on a copy of `board`. False (and the
// board untouched) when the FEN is rejected; `moves` gets the moves made, up
// to the first illegal one. `fromStart` / `fromFen` tell what was set up.
struct PositionRequest {
  bool fromStart = false;
  bool fromFen = false;
  std::vector<GameMove> moves;
};
bool parsePosition(std::string_view args, const Board& board, Board& result, PositionRequest& request);

// Command handlers of the dispatch table.
bool uciCommand(CommandContext& context);
bool setoptionCommand(CommandContext& context);
bool isreadyCommand(CommandContext& context);
bool ucinewgameCommand(CommandContext& context);
bool positionCommand(CommandContext& context);
bool goCommand(CommandContext& context);
bool stopCommand(CommandContext& context);
bool ponderhitCommand(CommandContext& context);

}  // namespace ostrel
