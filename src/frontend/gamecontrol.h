#pragma once
// Game control, shared by both protocols: the state of the game being
// played, the new-game processing, the game-move search, pondering and
// making moves on the game board.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/board.h"
#include "records/log.h"
#include "search/controller.h"
#include "search/statistics.h"

namespace ostrel {

// A state a front end sets in a search's record: the game was ended by the
// front end while the search ran.
constexpr int TerminatedState = 1;

struct GameState {
  bool computerPlaysWhite = false;
  std::atomic<bool> forceMode{false};
  std::atomic<bool> easy{false};  // pondering not allowed
  std::atomic<bool> gameEnd{false};
  int drawClaimed = 0;
  bool opponentIsComputer = false;
  std::string opponentName;
  int computerRating = 0;
  int opponentRating = 0;
  std::atomic<bool> analyzeMode{false};  // Winboard; "exit" arrives on the input thread
  bool testRunning = false;              // EPD runner
  bool protoverSeen = false;             // Winboard "protover": moves as "move X"
  Move lastMove = NullMove;
  std::atomic<Move> predictedMove{NullMove};  // read by the input thread during pondering
  Move ponderResult = NullMove;
  std::atomic<bool> ponderOk{false};
  std::atomic<int> pondering{0};
  std::unique_ptr<Board> ponderBoard;  // the game board after the engine's move
  std::string startFen;
  std::atomic<Score> lastScore{MATE};  // MATE: no search reported yet
  // The result of the last finished search or ponder search.
  Move savedMove = NullMove;
  Statistics savedStats;
};

extern GameState game;

// The four records: normal searches, ponder searches, the last move sent.
extern Statistics mainStats;
extern Statistics ponderStats;
extern Statistics lastSearchStats;

// Set by "uci": progress goes out as UCI info lines.
extern std::atomic<int> verboseReporting;
// Winboard "post"/"nopost".
extern std::atomic<bool> postThinking;

// Created at start-up (after the options are final); one for the run.
void createSearchController();
SearchController& searchController();
bool searchControllerExists();
// The game's reporter, installed again after an EPD run.
void installSearchHooks(SearchController& controller);
// The stop request, also before the controller exists; call under the
// queue lock.
void requestSearchStop();
void clearSearchStop();

// The game log; created at start-up from the log options.
void createGameLog();
Log& gameLog();

// Hooks for the layers that arrive later; all inert by default.
struct GameHooks {
  // The opening book: a move for the board, or NullMove. `announcement` gets
  // the list of book moves with their weights (SAN and percentage).
  Move (*bookMove)(const Board& board, std::string& announcement) = nullptr;
  // Stores the finished game (PGN).
  void (*saveGame)() = nullptr;
  // Position learning, given the board before the engine's move and the
  // search result.
  void (*learn)(const Board& board, const Statistics& stats) = nullptr;
  // Tablebase draw test for accept_draw: true with a WDL score in `score`.
  bool (*probeWdl)(const Board& board, Score& score) = nullptr;
  int (*tablebaseMen)() = nullptr;
};
extern GameHooks gameHooks;

// What the game's reporter does with an iteration of a search of `root`:
// remembers the score, writes UCI info lines or the Winboard thinking line.
void showIteration(const IterationReport& report, const Board& root);
// The same for a search's result record.
void postProgress(const Statistics& stats, const Board& root);

// Clears the records and the game's move state (after a new game or a
// "position fen").
void resetGameRecords();
void newGame();

// SAN first, then coordinate form (e2e4, e7e8q); NullMove when illegal.
Move readMoveText(const Board& board, const std::string& text);

// Makes a move of either side on the game board and records it.
void execute_move(Board& board, Move move);

// The engine's own move: book, then a search under the limits of the clock.
Move search(SearchController& controller, Board& board, const std::vector<Move>& rootMoves, Statistics& stats,
            bool infinite);

// Thinks on the opponent's time. Winboard: on ponderBoard after `reply`;
// UCI: on the game board, which already holds the expected position.
void ponder(Board& board, Move move, Move reply, bool uci);

// The limits a game-move search runs under, from the time control; sets
// the time target.
SearchLimits gameSearchLimits(const Board& board, bool infinite);
SearchLimits ponderSearchLimits();

// The ponder hit: the target recomputed now and handed to the running
// search (also when it has not quite started yet).
void applyPonderHit(Color searchingSide, bool uci, bool ponderingAllowed);

// The search has ended: a ponder hit that no search took goes.
void endOfSearchTimers();

// Milliseconds spent by the last search.
std::int64_t lastSearchElapsed();

}  // namespace ostrel
