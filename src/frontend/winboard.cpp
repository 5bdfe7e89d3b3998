/*
 * Answers the Winboard protocol: text arguments are parsed into shared engine state, and moves,
 * searches and analysis are handed on to the play code. The parsers at the top return an empty
 * optional for unusable input, so a handler can refuse a line before it has changed anything. The
 * handlers in `wb` write to `timeControl`, `options`, `game` and `winboard`, which later searches
 * read; search options take effect only once they are passed to the search controller. Some
 * handlers, such as "time" and "level", may run while a ponder search is active, so what they
 * write must tolerate that. Each handler returns true, since false would be taken as a request to
 * quit.
 */
#include "frontend/winboard.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <sstream>
#include <utility>

#include "core/board.h"
#include "frontend/board_editor.h"
#include "frontend/game.h"
#include "frontend/gamecontrol.h"
#include "frontend/input.h"
#include "frontend/moveoutput.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/state.h"
#include "frontend/timecontrol.h"
#include "frontend/winboard_play.h"
#include "movegen/notation.h"
#include "records/pgn.h"
#include "search/time_manager.h"

namespace ostrel {

// Shared with the play code, which refuses moves and skips searches while `positionInvalid` is
// set.
WinboardState winboard;

namespace {

// Strips blanks only, not tabs; a text of nothing but blanks becomes empty.
std::string trimmed(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

bool isFile(char c) { return c >= 'a' && c <= 'h'; }
bool isRank(char c) { return c >= '1' && c <= '8'; }

}  // namespace

std::optional<long long> parseInteger(std::string_view args) {
  std::size_t start = args.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  return parseLeadingInteger(args.substr(start));
}

// Zero is refused like a negative or unreadable number; writing the test as `!(seconds > 0)` also
// catches NaN.
std::optional<double> parseSeconds(std::string_view args) {
  std::istringstream in{std::string(args)};
  double seconds = 0;
  if (!(in >> seconds) || !(seconds > 0) || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

// Reads moves, base time and increment. "0 2:30 12" has its colon turned into a blank and gives 0
// moves, 2 + 30/60 = 2.5 minutes and an increment of 12000 ms. One bad field refuses the whole
// line.
std::optional<LevelValues> parseLevel(std::string_view args) {
  std::string text(args);
  // "0:30" is minutes and seconds.
  std::size_t colon = text.find(':');
  bool withSeconds = colon != std::string::npos;
  if (withSeconds) text[colon] = ' ';
  std::istringstream in(text);
  LevelValues level;
  long long moves = 0;
  double minutes = 0, increment = 0;
  // The upper bound keeps the later cast to int in range.
  if (!(in >> moves) || moves < 0 || moves > 100000) return std::nullopt;
  if (!(in >> minutes) || !std::isfinite(minutes) || minutes < 0) return std::nullopt;
  if (withSeconds) {
    double seconds = 0;
    if (!(in >> seconds) || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
    minutes += seconds / 60;
  }
  // At most 1e7 seconds, so the product in milliseconds, 1e10, fits 64 bits easily.
  if (!(in >> increment) || !std::isfinite(increment) || increment < 0 || increment > 1e7) return std::nullopt;
  level.moves = static_cast<int>(moves);
  level.minutes = minutes;
  level.incrementMs = static_cast<std::int64_t>(increment * 1000);
  return level;
}

// Scales the rating difference so that 350 points give 128: 2800 against 2450 is 350 * 128 / 350 =
// 128, and a weaker engine gets a negative value. Division truncates towards zero, so a lead of 2
// points gives 0. A rating of 0 counts as unknown and yields no contempt.
int ratingContempt(int engineRating, int opponentRating) {
  if (engineRating == 0 || opponentRating == 0) return 0;
  return static_cast<int>(((static_cast<long long>(engineRating) - opponentRating) * 128) / 350);
}

// A readable number is written back in plain form; anything else is echoed as it came, so the ping
// still gets an answer.
std::string pongText(std::string_view args) {
  auto n = parseInteger(args);
  return n ? "pong " + std::to_string(*n) : "pong " + std::string(args);
}

// Skips to the first letter, so "12. e4" becomes "e4"; a text without letters becomes empty.
std::string moveTextFrom(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && !std::isalpha(static_cast<unsigned char>(text[start]))) ++start;
  return std::string(text.substr(start));
}

// Judges the shape alone, without a board. Callers use it to decide whether text that could not be
// read as a legal move deserves an "Illegal move" reply or is just an unknown line.
bool looksLikeMove(std::string_view text) {
  std::string t = trimmed(text);
  while (!t.empty() && (t.back() == '+' || t.back() == '#' || t.back() == '!' || t.back() == '?')) t.pop_back();
  if (t.empty()) return false;
  if (t == "O-O" || t == "O-O-O" || t == "0-0" || t == "0-0-0") return true;
  // Coordinates: e2e4, e7e8q.
  if (t.size() >= 4 && t.size() <= 5 && isFile(t[0]) && isRank(t[1]) && isFile(t[2]) && isRank(t[3]))
    return t.size() == 4 || std::strchr("qrbnQRBN", t[4]);
  // SAN: [piece][file][rank][x]square[=promotion].
  std::size_t i = 0;
  if (std::strchr("NBRQK", t[0])) ++i;
  // Index just past the target square. For "exd8=Q" it drops from 6 to 4, so the square is "d8"
  // and "ex" is left to check; "e8Q" without the equals sign works too.
  std::size_t squareAt = t.size();
  if (t.size() >= 2 && t[t.size() - 2] == '=')
    squareAt -= 2;
  else if (t.size() >= 3 && std::strchr("NBRQ", t.back()) && isRank(t[t.size() - 2]))
    squareAt -= 1;
  // The length test comes first because it keeps both indexes from running below zero.
  if (squareAt < i + 2 || !isFile(t[squareAt - 2]) || !isRank(t[squareAt - 1])) return false;
  for (std::size_t k = i; k + 2 < squareAt; ++k)
    if (!isFile(t[k]) && !isRank(t[k]) && t[k] != 'x') return false;
  // File, rank, "x" and the square make five characters at most, as in "Qa1xb2" after its piece
  // letter.
  return squareAt - i <= 5;
}

}  // namespace ostrel

namespace ostrel {

namespace {

// The option defaults are read at the moment of the call, so the interface shows the current
// settings. The option names must match those compared in the `option` handler.
std::string featureLine() {
  const auto flag = [](int v) { return std::to_string(v ? 1 : 0); };
  return "feature name=1 setboard=1 san=1 usermove=1 ping=1 ics=1 playother=0 sigint=0 colors=0 analyze=1 "
         "debug=1 memory=1 smp=1 variants=\"normal\" egt=\"syzygy\" option=\"Book selectivity -spin " +
         std::to_string(options.book.selectivity) + " 1 100\" option=\"Can resign -check " +
         flag(options.search.canResign) + "\" option=\"Position learning -check " +
         flag(options.learning.positionLearning) + "\" option=\"Strength -spin " +
         std::to_string(options.search.strength) + " 0 100\" myname=\"Ostrel Vireo\"";
}

// A set-up position starts a fresh game record: take-back stops here.
void restartRecord(const Board& board) {
  gameLog().clear();
  resetGameRecords();
  game.startFen = board.fen();
  game.gameEnd = false;
  winboard.positionInvalid = false;
}

void passOptions() { searchController().setOptions(options.search); }

// "sd" alone is a depth limit; beside a clock it caps the depth.
// Writes only what changes: "time" also arrives while a ponder search
// reads these fields.
void applyDepthCap() {
  TimeControl& tc = timeControl;
  if (tc.uciDepthCap != winboard.depthCap) tc.uciDepthCap = winboard.depthCap;
  if (winboard.depthCap > 0 && tc.depthLimit != winboard.depthCap) tc.depthLimit = winboard.depthCap;
  // With "sd 8" and no clock seen, the search is limited by depth alone. The first "time" then
  // switches back to the clock, with 8 remaining as the cap. A `FixedTime` control matches neither
  // branch and keeps its kind.
  if (winboard.depthCap > 0 && tc.kind == ClockLimit && !winboard.clockSeen)
    tc.kind = DepthLimit;
  else if (tc.kind == DepthLimit && winboard.clockSeen)
    tc.kind = ClockLimit;
}

}  // namespace

namespace wb {

bool newGame(CommandContext& c) {
  const bool analysing = game.analyzeMode;
  // The qualifier is needed: inside `wb` the plain name would find this handler.
  ostrel::newGame();
  winboard.positionInvalid = false;
  winboard.depthCap = 0;
  // Forgetting the clock lets an "sd" in the new game act as a pure depth limit again until "time"
  // arrives.
  winboard.clockSeen = false;
  timeControl.uciDepthCap = 0;
  if (timeControl.kind == DepthLimit) timeControl.kind = ClockLimit;
  (void)c;
  (void)analysing;
  return true;
}

bool protover(CommandContext&) {
  writeLine(featureLine());
  // "done=0" asks the interface to keep waiting during the initialisation, which may be slow;
  // "done=1" must come after it.
  writeLine("feature done=0");
  lazyInitialise();
  writeLine("feature done=1");
  game.protoverSeen = true;
  return true;
}

bool computer(CommandContext&) {
  game.opponentIsComputer = true;
  return true;
}

// Reached through the queue, so the pong follows the work of the lines before it. During a
// background search `pingNow` answers instead, provided nothing is waiting.
bool ping(CommandContext& c) {
  writeLine(pongText(c.args));
  return true;
}

bool ics(CommandContext& c) {
  winboard.icsHost = std::string(c.args);
  return true;
}

bool hint(CommandContext& c) {
  ostrel::hint(c.board);
  return true;
}

bool bk(CommandContext& c) {
  listBookMoves(c.board);
  return true;
}

bool level(CommandContext& c) {
  auto values = parseLevel(c.args);
  if (!values) return true;
  timeControl.levelMoves = values->moves;
  timeControl.levelMinutes = values->minutes;
  timeControl.wbIncrement = values->incrementMs;
  // Replaces an earlier fixed time; the call below may still turn this into a depth limit if "sd"
  // is in force.
  timeControl.kind = ClockLimit;
  applyDepthCap();
  return true;
}

bool st(CommandContext& c) {
  auto seconds = parseSeconds(c.args);
  // Unreadable input becomes -1, so it shares the refusal below with a negative result of the
  // conversion.
  std::int64_t ms = seconds ? TimeManager::fixedTimeFromSeconds(*seconds) : -1;
  if (ms < 0) {
    writeLine("# illegal value for st command: " + std::string(c.args));
    return true;
  }
  timeControl.kind = FixedTime;
  timeControl.fixedTime = ms;
  applyDepthCap();
  return true;
}

bool sd(CommandContext& c) {
  auto depth = parseInteger(c.args);
  if (!depth || *depth < 1) return true;
  // The minimum is taken in 64 bits, before the cast, so a huge number becomes the maximum instead
  // of wrapping.
  winboard.depthCap = static_cast<int>(std::min<long long>(*depth, MaxSearchIterations));
  applyDepthCap();
  return true;
}

bool time(CommandContext& c) {
  if (auto cs = parseInteger(c.args); cs && *cs >= 0 && *cs < (1LL << 40)) {
    // The protocol counts in centiseconds: "time 6000" is 60000 ms.
    timeControl.timeLeft = *cs * 10;
    // Only the first "time" can change the kind of limit, so later ones, perhaps during a ponder
    // search, write nothing but the remaining time.
    if (!winboard.clockSeen) {
      winboard.clockSeen = true;
      applyDepthCap();
    }
  }
  return true;
}

bool otim(CommandContext& c) {
  if (auto cs = parseInteger(c.args); cs && *cs >= 0 && *cs < (1LL << 40)) timeControl.oppTime = *cs * 10;
  return true;
}

bool post(CommandContext&) {
  postThinking = true;
  return true;
}

bool nopost(CommandContext&) {
  postThinking = false;
  return true;
}

bool result(CommandContext& c) {
  gameLog().setResult(std::string(c.args));
  // Saving has to come before the record is cleared below.
  if (gameHooks.saveGame) gameHooks.saveGame();
  game.gameEnd = true;
  // Nothing is left to take back.
  gameLog().clear();
  gameMoves.clear();
  return true;
}

// Takes back one move of each side, so the same side is to move again. `takeBack` does nothing on
// an empty record, so with a single move played only that one is undone.
bool remove(CommandContext& c) {
  takeBack(c.board);
  takeBack(c.board);
  return true;
}

bool undo(CommandContext& c) {
  takeBack(c.board);
  return true;
}

bool resign(CommandContext&) {
  writeLine("# setting log result");
  // Scored as a loss for the engine's side.
  gameLog().setResult(game.computerPlaysWhite ? "0-1" : "1-0");
  writeLine("# set log result");
  game.gameEnd = true;
  return true;
}

bool draw(CommandContext& c) {
  drawCommand(c.board);
  return true;
}

bool setboard(CommandContext& c) {
  if (!loadPosition(std::string(c.args), c.board)) {
    writeLine("tellusererror Illegal position");
    // Moves are refused and "go" starts no search until a valid position is set up or a new game
    // begins.
    winboard.positionInvalid = true;
    return true;
  }
  restartRecord(c.board);
  // Overrides the FEN that `restartRecord` derived from the board with the text as received, so it
  // must come second.
  game.startFen = std::string(c.args);
  return true;
}

bool loadgame(CommandContext& c) {
  PgnGame loaded = loadPgnFile(trimmed(c.args));
  // An illegal move is not fatal: the loaded moves are still played and the message follows them.
  if (loaded.status == PgnGame::CannotOpen || loaded.status == PgnGame::BadPosition) {
    writeErrorLine(loaded.message);
    return true;
  }
  // A fresh game, but the one being replaced is not stored.
  auto saveGame = std::exchange(gameHooks.saveGame, nullptr);
  ostrel::newGame();
  // The hook must be put back, or later games would not be stored.
  gameHooks.saveGame = saveGame;
  c.board = loaded.start;
  game.startFen = loaded.startFen;
  winboard.positionInvalid = false;
  for (Move move : loaded.moves) execute_move(c.board, move);
  if (loaded.status == PgnGame::IllegalMove) writeErrorLine(loaded.message);
  return true;
}

// Takes lines straight from the queue until the editor reports the end, so they bypass normal
// command dispatch.
bool edit(CommandContext& c) {
  BoardEditor editor;
  std::string line;
  for (;;) {
    if (!takePending(line)) {
      if (quitRequested.load(std::memory_order_relaxed)) break;
      // The queue is looked at again after every wake-up, so a signal without a line does no harm.
      inputEvent().wait();
      continue;
    }
    // The end of input queues "quit": leave it for the main loop.
    if (line == "quit") {
      // Put at the front, so "quit" keeps its place ahead of lines that arrived after it.
      pendingCommands().withLock([&](std::deque<std::string>& lines) { lines.push_front(line); });
      inputEvent().signal();
      break;
    }
    if (line.size() > 80) line.resize(80);
    if (!editor.feed(line)) break;
  }
  if (editor.finish(c.board, c.board)) {
    restartRecord(c.board);
  } else {
    writeLine("tellusererror Illegal position");
    winboard.positionInvalid = true;
  }
  return true;
}

bool analyze(CommandContext& c) {
  // Must be set before the call, since the loop runs only while this flag holds.
  game.analyzeMode = true;
  analysisLoop(c.board);
  return true;
}

bool exit(CommandContext&) {
  game.analyzeMode = false;
  return true;
}

bool status(CommandContext&) {
  statusLine();
  return true;
}

bool go(CommandContext& c) {
  winboardGo(c.board);
  return true;
}

bool easy(CommandContext&) {
  game.easy = true;
  return true;
}

bool hard(CommandContext&) {
  game.easy = false;
  return true;
}

// Records the side only; no search starts, and "go" sets it again from the side to move.
bool white(CommandContext&) {
  game.computerPlaysWhite = true;
  return true;
}

bool black(CommandContext&) {
  game.computerPlaysWhite = false;
  return true;
}

bool name(CommandContext& c) {
  game.opponentName = std::string(c.args);
  return true;
}

// Moves are then played on the board without a reply, until "go" clears the flag.
bool force(CommandContext&) {
  game.forceMode = true;
  return true;
}

bool rating(CommandContext& c) {
  std::istringstream in{std::string(c.args)};
  long long engine = 0, opponent = 0;
  // One bad rating discards both, leaving the old ratings and contempt in place.
  if (!(in >> engine >> opponent) || engine < 0 || opponent < 0 || engine > 100000 || opponent > 100000) return true;
  game.computerRating = static_cast<int>(engine);
  game.opponentRating = static_cast<int>(opponent);
  searchController().setContempt(ratingContempt(game.computerRating, game.opponentRating));
  return true;
}

// Splits at the first "=", so "Strength=50" gives the name "Strength" and the value "50". A value
// that is not a number leaves the setting unchanged.
bool option(CommandContext& c) {
  std::string text(c.args);
  std::size_t eq = text.find('=');
  std::string name = trimmed(text.substr(0, eq));
  std::string value = eq == std::string::npos ? std::string() : trimmed(text.substr(eq + 1));
  trace("# setting option " + name + "=" + value);
  auto number = parseLeadingInteger(value);
  auto asInt = [&](int& field) {
    if (number && *number >= INT_MIN && *number <= INT_MAX) field = static_cast<int>(*number);
  };
  auto asFlag = [&](int& field) {
    if (number) field = *number != 0;
  };
  if (name == "Book selectivity")
    asInt(options.book.selectivity);
  else if (name == "Can resign")
    asFlag(options.search.canResign);
  else if (name == "Position learning")
    asFlag(options.learning.positionLearning);
  else if (name == "Strength")
    asInt(options.search.strength);
  else
    writeLine("# Warning: invalid option name \"" + name + "\"");
  passOptions();
  return true;
}

bool cores(CommandContext& c) {
  if (coresFixed) return true;
  auto n = parseInteger(c.args);
  if (!n) {
    writeErrorLine("invalid value following 'cores'");
    return true;
  }
  trace("# setting cores to " + std::to_string(*n));
  // The lower bound only keeps the cast valid; values below 1 are stored but do not resize the
  // pool.
  options.search.ncpus = static_cast<int>(std::clamp<long long>(*n, INT_MIN, MaxThreads));
  passOptions();
  // Below one thread the pool keeps its size.
  if (options.search.ncpus >= 1) searchController().setThreadCount(options.search.ncpus);
  return true;
}

bool memory(CommandContext& c) {
  if (hashSizeFixed) return true;
  auto n = parseInteger(c.args);
  if (!n || *n < 0 || *n > (1LL << 30)) {
    writeErrorLine("invalid value following 'memory'");
    return true;
  }
  trace("# setting hash size to " + std::to_string(*n) + " MB");
  // Megabytes to bytes: 64 becomes 67108864. The limit of 2^30 MB above gives 2^50 bytes, well
  // within 64 bits.
  options.search.hashTableSize = static_cast<std::uint64_t>(*n) << 20;
  passOptions();
  searchController().setHashSize(options.search.hashTableSize);
  return true;
}

bool egtpath(CommandContext& c) {
  std::string text(c.args);
  // The first word names the tablebase type and is skipped; the rest is the path, which may itself
  // contain blanks.
  std::size_t blank = text.find(' ');
  std::string path = blank == std::string::npos ? std::string() : trimmed(text.substr(blank + 1));
  // The tablebases are reopened from the new path when next needed.
  if (path != options.search.syzygyPath) trace("# unloading tablebases");
  options.search.useTablebases = 1;
  options.search.syzygyPath = path;
  trace("# setting Syzygy tb path to " + path);
  passOptions();
  return true;
}

bool userMove(CommandContext& c) {
  // Under UCI a line that is no command never starts anything.
  if (uciMode.load(std::memory_order_relaxed)) return true;
  std::string text = moveTextFrom(c.args);
  trace("# move text = " + text);
  const bool explicitMove = c.line.rfind("usermove ", 0) == 0;
  Move move = winboard.positionInvalid ? NullMove : readMoveText(c.board, text);
  if (isNullMove(move)) {
    // A bare line is answered only if it is shaped like a move, so unknown commands pass silently;
    // after "usermove" the reply is always given.
    if (explicitMove || looksLikeMove(text)) writeLine("Illegal move: " + text);
    return true;
  }
  // After the game has ended a move counts only in force mode, where it reopens the game;
  // otherwise a late move would start a search.
  if (game.gameEnd) {
    if (!game.forceMode) {
      trace("# ignoring move " + text + " received after game end");
      return true;
    }
    game.gameEnd = false;
  }
  handleUserMove(c.board, move, text);
  return true;
}

}  // namespace wb

}  // namespace ostrel
