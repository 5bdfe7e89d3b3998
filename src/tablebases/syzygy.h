#pragma once
// Syzygy endgame tablebases: the registry of table files and the probes the
// search, the draw-offer judgement and the eval command use.
//
// initTablebases and freeTablebases must not run while any probe may run;
// the probes themselves are safe on every search thread at once (tables
// are mapped lazily under a lock and read without one afterwards).
#include <string>
#include <string_view>
#include <vector>

#include "core/board.h"
#include "core/types.h"

namespace ostrel {

// Complaints about unusable table files, one line each without a line end.
// Standard error until the front end installs its own line writer.
using TablebaseMessageSink = void (*)(std::string_view line);
void setTablebaseMessageSink(TablebaseMessageSink sink);

struct TablebaseSetup {
  int largest = 0;  // most men of any registered table; 0 when none
  int tables = 0;   // materials registered
  // "found N-man Syzygy tablebases in directory D", empty when no table was found.
  std::string message;
  // The directories of the list (as searched) that hold no table.
  std::vector<std::string> emptyDirectories;
};

// (Re)builds the registry, releasing whatever was mapped before. `pathList`
// holds directories separated by ';' or ':' (empty entries skipped); relative
// entries are taken from `baseDirectory`. "" and "<empty>" mean no tables.
TablebaseSetup initTablebases(std::string_view pathList, std::string_view baseDirectory);
void freeTablebases();
int largestTablebase();

// Result classes, for the side to move.
enum TablebaseClass : int {
  TbLossClass = 0,
  TbBlessedLossClass = 1,
  TbDrawClass = 2,
  TbCursedWinClass = 3,
  TbWinClass = 4
};

// Engine score of a class. With the fifty-move rule cursed wins and blessed
// losses are nearly draws (+1 / -1); without it they count as wins and losses.
Score tablebaseScore(int tbClass, bool useFiftyMoveRule);

// The in-tree probe: the WDL score right after a zeroing move, or
// INVALID_SCORE when the position cannot be probed (castling rights, a
// fifty-move count above 0, an illegal position, no usable table).
Score probeWdlScore(const Board& board, bool useFiftyMoveRule);

struct TablebaseRootMove {
  Move move;
  int tbClass;  // judged with the board's fifty-move count
  int dtz;      // plies to the next zeroing move counted from the root, signed
};

struct TablebaseRoot {
  static constexpr int MaxMoves = 256;
  Score score = INVALID_SCORE;  // of the best move's class, fifty-move rule on
  int tbClass = TbDrawClass;
  int rootDtz = 0;
  Move best = NullMove;
  // Moves that keep the result: every move of the best class or better, or
  // the best move alone once the game has repeated since the last zeroing move.
  int allowedCount = 0;
  Move allowed[MaxMoves];
  // Every legal move with its class, in generation order.
  int rankedCount = 0;
  TablebaseRootMove ranked[MaxMoves];
};

// The root probe: fails without a legal move, with castling rights, or
// when a needed table is missing. Serialised internally (the DTZ cache).
bool probeRoot(const Board& board, TablebaseRoot& result);

// Raw values for tools and tests; false when the probe cannot answer.
// probeWdlTable is the stored value before captures are considered.
bool probeWdlValue(const Board& board, int& wdl);  // -2 .. 2
bool probeDtzValue(const Board& board, int& dtz);  // plies, signed like WDL
bool probeWdlTable(const Board& board, int& wdl);

}  // namespace ostrel
