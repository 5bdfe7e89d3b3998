#pragma once
// One engine session: the game (board, moves, state, clocks), the options,
// the search controller, the log and the game records. `main` owns one; every
// command receives it. Tests build a fresh one.
//
// Threads: the session belongs to the thread that runs commands. The search
// thread reads only what its callbacks need, and those fields are atomics
// (marked); its records are written under the controller's statistics lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "book/book_file.h"
#include "book/eco.h"
#include "core/board.h"
#include "core/data_paths.h"
#include "records/games_file.h"
#include "records/log.h"
#include "search/controller.h"
#include "search/report.h"
#include "search/statistics.h"
#include "session/options.h"
#include "session/timecontrol.h"

namespace ostrel {

// A state a front end sets in a search's record: the game was ended by the
// front end while the search ran.
constexpr int TerminatedState = 1;

struct GameMove {
  Move move;
  std::uint64_t hashCode;  // after the move
  BoardState state;        // before the move, for taking it back
  std::string san;
  bool ponder = false;  // provisional: the reply predicted while pondering
};

struct GameState {
  bool computerPlaysWhite = false;
  bool forceMode = false;
  bool easy = false;  // pondering not allowed
  bool gameEnd = false;
  int drawClaimed = 0;
  bool opponentIsComputer = false;
  std::string opponentName;
  int computerRating = 0;
  int opponentRating = 0;
  std::atomic<bool> analyzeMode{false};  // read by the search thread's post routine
  bool testRunning = false;              // EPD runner
  bool protoverSeen = false;             // Winboard "protover": moves as "move X"
  Move lastMove = NullMove;
  Move predictedMove = NullMove;
  Move ponderResult = NullMove;
  std::atomic<bool> ponderOk{false};   // read by the post routine
  std::atomic<int> pondering{0};       // read by the post routine
  std::unique_ptr<Board> ponderBoard;  // the game board after the engine's move
  std::string startFen;
  std::atomic<Score> lastScore{MATE};       // MATE: no search reported yet; written by the post routine
  std::atomic<Color> lastScoreSide{White};  // the root side of lastScore's search
  // The result of the last finished search or ponder search.
  Move savedMove = NullMove;
  Statistics savedStats;
};

// What only the Winboard commands keep.
struct WinboardState {
  // A bad "setboard" or "edit": moves are refused and "go" does nothing
  // until a position is set again.
  bool positionInvalid = false;
  std::string icsHost;
  // "sd" caps the depth on top of the clock; alone (no "time" seen since
  // "new") it is a plain depth limit.
  int depthCap = 0;
  bool clockSeen = false;
  bool ponderWanted = false;     // the engine moved: ponder once nothing waits
  bool analysisRestart = false;  // analyse the position afresh
  std::uint64_t analysedHash = 0;
};

// The UCI "go" being answered: exactly one "bestmove" per "go", and no
// "stop" or "ponderhit" lost.
struct UciGoState {
  bool ponder = false;   // the running or held search is a ponder search
  bool endless = false;  // infinite or ponder: only "stop" ends it
  bool stopped = false;  // its move is owed to a "stop" (or a "quit")
  bool discard = false;  // a ponder search ended by "position"/"ucinewgame"
  int ponderhits = 0;
  bool held = false;                                  // a finished "go infinite"/"go ponder" holds its move
  enum { Run, StopEndless, StopAll } quitting = Run;  // after "quit" (StopEndless: input ended)
};

// Which search runs: it decides what arriving lines do meanwhile. Perft
// is no search but runs like one, so that "quit" can end it.
enum class SearchKind { None, Think, Ponder, Analysis, Hint, Perft };

// What the protocol in use makes of a search's reports; called on the
// search thread, except bookMoves and conventions.
struct ProtocolReporter {
  std::function<void(const IterationReport&, const Board& root)> iteration;
  std::function<void(const RootMoveReport&, const Board& root)> rootMove;
  std::function<void(const ProgressReport&)> progress;
  std::function<void(const std::string&)> bookMoves;  // the book's choice, "e4 60, d4 40), choosing e4"
  std::function<void(SearchLimits&)> conventions;     // the protocol's search conventions
};

// What "UCI_Opponent" tells: "GM 2800 human Garry Kasparov", "none none
// computer Shredder".
struct UciOpponent {
  std::string title;  // empty for "none"
  int rating = 0;     // 0: unknown
  bool computer = false;
  std::string name;
};
// False when the text has not the four parts.
bool parseUciOpponent(std::string_view text, UciOpponent& out);

class Session {
 public:
  explicit Session(std::string programPath = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // After the options are final: log, game file, classifier, controller.
  void start();

  Options options;
  // Set by the UCI strength options; kept beside the record because the EPD
  // runner's save/restore of Options must not touch them.
  bool uciLimitStrength = false;
  int uciElo = 2600;
  std::atomic<bool> uciShowWdl{false};  // "wdl" on info lines; read by the post routine
  bool uciAnalyseMode = false;          // no book moves
  bool uciOpponentGiven = false;
  UciOpponent uciOpponent;     // kept over "ucinewgame"
  bool icsMode = false;        // -ics
  bool hashSizeFixed = false;  // -H given: protocol commands leave the hash size alone
  bool coresFixed = false;     // -c given: "cores" leaves the thread count alone

  std::atomic<bool> uci{false};  // set by "uci"; read by the post routine
  // Chess960 rules for the notation and no book or learning: UCI_Chess960
  // under UCI, "variant fischerandom" (until "new") under Winboard. Read by
  // the reporter on the search thread.
  std::atomic<bool> chess960{false};
  bool quit = false;  // the session is to end
  Board board;
  std::vector<GameMove> moves;
  GameState game;
  WinboardState winboard;
  UciGoState uciGo;
  TimeControl clock;
  std::string lastMoveText;
  // Normal searches, ponder searches, the last move sent.
  Statistics mainStats, ponderStats, lastSearchStats;
  // Set by "uci" (UCI info lines) or the EPD runner's -v; read by the post routine.
  std::atomic<int> verboseReporting{0};
  std::atomic<bool> postThinking{false};  // Winboard "post"/"nopost"

  // The board editor while it runs: every line goes to it, and it returns
  // false at its last one.
  std::function<bool(const std::string&)> editor;

  ProtocolReporter reporter;
  // Set on the controller: hands the reports to the protocol's reporter.
  std::unique_ptr<SearchReporter> gameReporter;
  // Above 0: no search goes deeper (in-process tests and fuzzers keep every
  // search short this way).
  int searchDepthCap = 0;
  SearchKind searchKind = SearchKind::None;
  // Runs a search on the search thread while arriving lines are handled;
  // the executor installs it. Without one the search runs in the caller.
  std::function<void(SearchKind, const std::function<void()>&)> searchRunner;
  // Runs `search` as a search of the given kind (see searchRunner), with the
  // controller's stop request cleared, or set when stopAtStart was.
  void runSearch(SearchKind kind, const std::function<void()>& search);
  bool stopAtStart = false;

  SearchController& controller();
  Log& log();

  const std::string& programPath() const { return programPath_; }
  // The executable's folder with its '/', empty when unknown (then names
  // are taken from the working directory).
  const std::string& programFolder() const { return folders_.program; }
  // The engine's files by a name from the option file or a default name;
  // absolute names stay. Written files go beside the executable, or to the
  // user's data folder when the executable's folder is not writable (made
  // on this call). Read files are taken from the first of those folders
  // that has them, and with `installedToo` from the installed data folder.
  std::string writableFile(std::string_view name) const;
  std::string readableFile(std::string_view name, bool installedToo = false) const;

  // Book, learning, classification and games file, as game control uses them.
  BookFile book;
  std::mutex bookLock;  // "bk" and "hint" may run during a search
  std::string learningPath;
  std::unique_ptr<EcoClassifier> classifier;
  GamesFile gamesFile;
  // The tablebase directory the registry was built from.
  bool tablebasesOpened = false;
  std::string tablebasesPath;

 private:
  std::string programPath_;
  DataFolders folders_;
  std::unique_ptr<SearchController> controller_;
  std::unique_ptr<Log> log_;
};

}  // namespace ostrel
