/*
 * Carries out the Winboard commands: text arguments are parsed, then written into the session's
 * clock, game state, options or move record, or handed to the search controller and the play
 * functions. The parsers return an empty optional for unusable input, so a handler can leave
 * before it has changed anything. Clock handlers end in a shared step that reconciles the clock
 * with the depth cap, and option handlers finish by passing the search options on to the
 * controller. A rejected position raises a flag in the session that makes move input fail until a
 * valid position, a loaded game or another reset clears it.
 */
#include "xboard/winboard.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

#include "core/board.h"
#include "core/data_paths.h"
#include "core/lines.h"
#include "movegen/notation.h"
#include "records/pgn.h"
#include "search/time_manager.h"
#include "session/game_control.h"
#include "session/game_records.h"
#include "session/judgement.h"
#include "session/option_table.h"
#include "xboard/board_editor.h"
#include "xboard/play.h"

namespace ostrel {

namespace {

// Strips blanks only, so tabs stay. An all-blank text gives an empty string; otherwise the last
// index is inclusive, hence the + 1: "  e4 " has begin 2 and end 3, which makes a length of 2.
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

// The test is written as !(seconds > 0) so that NaN fails it too, along with zero and negative
// values. Text after the number is ignored.
std::optional<double> parseSeconds(std::string_view args) {
  std::istringstream in{std::string(args)};
  double seconds = 0;
  if (!(in >> seconds) || !(seconds > 0) || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

// Reads moves, base time and increment in that order, and yields nothing if one of them is missing
// or out of range. "40 5:30 2" becomes 40 moves, 5 + 30 / 60 = 5.5 minutes and 2000 ms.
std::optional<LevelValues> parseLevel(std::string_view args) {
  std::string text(args);
  // "0:30" is minutes and seconds.
  std::size_t colon = text.find(':');
  bool withSeconds = colon != std::string::npos;
  // With a blank in place of the colon, the stream reads minutes and seconds as two separate
  // numbers; otherwise the colon would stop the read of the increment.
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
  if (!(in >> increment) || !std::isfinite(increment) || increment < 0 || increment > 1e7) return std::nullopt;
  level.moves = static_cast<int>(moves);
  level.minutes = minutes;
  // Scaling comes before the cast, so fractions of a second survive: 0.5 gives 500. The limit of
  // 1e7 above keeps the product well inside 64 bits.
  level.incrementMs = static_cast<std::int64_t>(increment * 1000);
  return level;
}

std::string pongText(std::string_view args) {
  return args.empty() ? std::string("pong") : "pong " + std::string(args);
}

// Drops a move number or other lead-in: "1. e4" gives "e4". A text without a letter gives an empty
// string.
std::string moveTextFrom(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && !std::isalpha(static_cast<unsigned char>(text[start]))) ++start;
  return std::string(text.substr(start));
}

// Judges shape only and never looks at a board. Check, mate and annotation marks are removed
// first, then castling, coordinates and SAN are tried in turn.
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
  // One past the end of the destination square. A promotion suffix moves it back: both "e8=Q" and
  // "e8Q" end up with 2.
  std::size_t squareAt = t.size();
  if (t.size() >= 2 && t[t.size() - 2] == '=')
    squareAt -= 2;
  else if (t.size() >= 3 && std::strchr("NBRQ", t.back()) && isRank(t[t.size() - 2]))
    squareAt -= 1;
  // The length test comes first because it keeps the two index subtractions from wrapping below
  // zero, and keeps a piece letter from being counted as part of the square.
  if (squareAt < i + 2 || !isFile(t[squareAt - 2]) || !isRank(t[squareAt - 1])) return false;
  // What lies between the piece letter and the square may only be a file, a rank or an x. In
  // "Nbxd2" i is 1 and squareAt is 5, so the loop checks 'b' and 'x'.
  for (std::size_t k = i; k + 2 < squareAt; ++k)
    if (!isFile(t[k]) && !isRank(t[k]) && t[k] != 'x') return false;
  // Five characters is the longest body without piece letter and promotion: file, rank, x and
  // square, as in "Qa1xb2".
  return squareAt - i <= 5;
}

}  // namespace ostrel

namespace ostrel {

namespace {

std::string featureLine(const Session& s) {
  std::string line =
      "feature name=1 setboard=1 san=1 usermove=1 ping=1 ics=1 playother=0 sigint=0 colors=0 analyze=1 "
      "debug=1 memory=1 smp=1 variants=\"normal,fischerandom\" egt=\"syzygy\"";
  for (const OptionEntry& e : optionTable()) {
    // An option without a Winboard name is not announced to the interface.
    if (!e.winboardName) continue;
    line += ' ';
    line += winboardOptionText(s.options, e);
  }
  line += " myname=\"Ostrel Vireo\"";
  return line;
}

// A set-up position starts a fresh game record: take-back stops here.
void restartRecord(Session& s, const Board& board) {
  s.log().clear();
  resetGameRecords(s);
  s.game.startFen = board.fen();
  s.game.gameEnd = false;
  s.winboard.positionInvalid = false;
}

// Handlers that edit s.options.search call this after the edit, so that the controller is given
// the new values.
void passOptions(Session& s) { s.controller().setOptions(s.options.search); }

// "sd" alone is a depth limit; beside a clock it caps the depth.
// Writes only what changes: "time" also arrives while a ponder search
// reads these fields.
void applyDepthCap(Session& s) {
  TimeControl& tc = s.clock;
  // The cap is kept apart from the kind of clock, so it still holds after the kind changes back to
  // ClockLimit.
  if (tc.uciDepthCap != s.winboard.depthCap) tc.uciDepthCap = s.winboard.depthCap;
  if (s.winboard.depthCap > 0 && tc.depthLimit != s.winboard.depthCap) tc.depthLimit = s.winboard.depthCap;
  // With "sd 8" and no "time" yet, ClockLimit turns into DepthLimit; the first "time" turns it
  // back and leaves 8 as the cap. FixedTime matches neither branch and stays.
  if (s.winboard.depthCap > 0 && tc.kind == ClockLimit && !s.winboard.clockSeen)
    tc.kind = DepthLimit;
  else if (tc.kind == DepthLimit && s.winboard.clockSeen)
    tc.kind = ClockLimit;
}

}  // namespace

namespace wb {

bool newGame(CommandContext& c) {
  newGameCommand(c.session);
  // xboard names the variant after every "new".
  c.session.chess960 = false;
  return true;
}

bool variant(CommandContext& c) {
  Session& s = c.session;
  const std::string name = trimmed(c.args);
  if (name != "normal" && name != "fischerandom") {
    // The variant in force is kept when the name is refused.
    writeLine("Error (unsupported variant): " + name);
    return true;
  }
  s.chess960 = name == "fischerandom";
  // The learned positions "new" loaded belong to standard chess.
  if (s.chess960) s.controller().clearHashTables();
  return true;
}

bool protover(CommandContext& c) {
  Session& s = c.session;
  writeLine(featureLine(s));
  // done=0 asks xboard to wait for more features, which covers a slow initialisation; done=1 ends
  // the wait and so must come after it.
  writeLine("feature done=0");
  lazyInitialise(s);
  writeLine("feature done=1");
  s.game.protoverSeen = true;
  return true;
}

bool computer(CommandContext& c) {
  Session& s = c.session;
  s.game.opponentIsComputer = true;
  return true;
}

bool ping(CommandContext& c) {
  writeLine(pongText(c.args));
  return true;
}

bool ics(CommandContext& c) {
  Session& s = c.session;
  s.winboard.icsHost = std::string(c.args);
  return true;
}

bool hint(CommandContext& c) {
  ostrel::hint(c);
  return true;
}

bool bk(CommandContext& c) {
  Session& s = c.session;
  listBookMoves(s);
  return true;
}

// Unreadable arguments leave the previous time control as it was.
bool level(CommandContext& c) {
  Session& s = c.session;
  auto values = parseLevel(c.args);
  if (!values) return true;
  s.clock.levelMoves = values->moves;
  s.clock.levelMinutes = values->minutes;
  s.clock.wbIncrement = values->incrementMs;
  // The kind is set before applyDepthCap, which may turn it into DepthLimit when a cap exists and
  // no clock has been seen.
  s.clock.kind = ClockLimit;
  applyDepthCap(s);
  return true;
}

bool st(CommandContext& c) {
  Session& s = c.session;
  auto seconds = parseSeconds(c.args);
  // -1 stands for unreadable input, so one test covers both that and a negative result of the
  // conversion. Past that test, seconds is known to hold a value.
  std::int64_t ms = seconds ? TimeManager::fixedTimeFromSeconds(*seconds) : -1;
  if (ms < 0) {
    writeLine("# illegal value for st command: " + std::string(c.args));
    return true;
  }
  s.clock.kind = FixedTime;
  s.clock.fixedTime = ms;
  // The part of the requested time that the conversion held back, never below 0: if 5 seconds
  // became 4900 ms, the reserve would be 100. Capping at 1e7 seconds keeps the rounding within
  // range.
  s.clock.fixedTimeReserve = std::max<std::int64_t>(std::llround(std::min(*seconds, 1e7) * 1000) - ms, 0);
  applyDepthCap(s);
  return true;
}

// A missing depth or one below 1 changes nothing, so an earlier cap stays in force.
bool sd(CommandContext& c) {
  Session& s = c.session;
  auto depth = parseInteger(c.args);
  if (!depth || *depth < 1) return true;
  s.winboard.depthCap = static_cast<int>(std::min<long long>(*depth, MaxSearchIterations));
  applyDepthCap(s);
  return true;
}

bool time(CommandContext& c) {
  Session& s = c.session;
  // The argument is in centiseconds: "time 30000" is 300000 ms, or five minutes. The 2^40 bound
  // leaves ample room for the multiplication by 10.
  if (auto cs = parseInteger(c.args); cs && *cs >= 0 && *cs < (1LL << 40)) {
    s.clock.timeLeft = *cs * 10;
    // Only the first "time" can change how the depth cap applies; later ones just update the
    // remaining time.
    if (!s.winboard.clockSeen) {
      s.winboard.clockSeen = true;
      applyDepthCap(s);
    }
  }
  return true;
}

bool otim(CommandContext& c) {
  Session& s = c.session;
  // Same unit and bounds as "time", but the opponent's clock does not count as a clock seen for
  // the depth cap.
  if (auto cs = parseInteger(c.args); cs && *cs >= 0 && *cs < (1LL << 40)) s.clock.oppTime = *cs * 10;
  return true;
}

bool post(CommandContext& c) {
  Session& s = c.session;
  s.postThinking = true;
  return true;
}

bool nopost(CommandContext& c) {
  Session& s = c.session;
  s.postThinking = false;
  return true;
}

bool result(CommandContext& c) {
  Session& s = c.session;
  s.log().setResult(std::string(c.args));
  // Saving has to come before the log is cleared below, and after the result is set, so that the
  // stored game has both its moves and its result.
  saveGame(s);
  s.game.gameEnd = true;
  // Nothing is left to take back; moves after the result are a game of
  // their own from this position.
  s.log().clear();
  s.moves.clear();
  s.game.startFen = s.board.fen();
  return true;
}

bool remove(CommandContext& c) {
  Session& s = c.session;
  takeBack(s);
  takeBack(s);
  return true;
}

bool undo(CommandContext& c) {
  Session& s = c.session;
  takeBack(s);
  return true;
}

bool resign(CommandContext& c) {
  Session& s = c.session;
  trace("# setting log result");
  s.log().setResult(s.game.computerPlaysWhite ? "0-1" : "1-0");
  trace("# set log result");
  s.game.gameEnd = true;
  return true;
}

bool draw(CommandContext& c) {
  Session& s = c.session;
  // In the Winboard protocol an engine accepts a draw by offering one itself.
  if (acceptDraw(s, s.board))
    writeLine("offer draw");
  else
    trace("# draw declined");
  return true;
}

bool setboard(CommandContext& c) {
  Session& s = c.session;
  if (!setPlayableFen(s.board, std::string(c.args))) {
    writeLine("tellusererror Illegal position");
    // From here on userMove refuses moves until a usable position arrives.
    s.winboard.positionInvalid = true;
    return true;
  }
  restartRecord(s, s.board);
  // Must follow restartRecord, which fills startFen from the board; this puts back the text as it
  // was received.
  s.game.startFen = std::string(c.args);
  return true;
}

bool loadgame(CommandContext& c) {
  Session& s = c.session;
  PgnGame loaded = loadPgnFile(trimmed(c.args));
  // These failures leave before the current game is touched. An illegal move is not among them:
  // the moves loaded are still played, and the message follows after them.
  if (loaded.status == PgnGame::CannotOpen || loaded.status == PgnGame::BadPosition ||
      loaded.status == PgnGame::UnknownVariant) {
    writeErrorLine(loaded.message);
    return true;
  }
  // A fresh game, but the one being replaced is not stored.
  ostrel::newGame(s, false);
  s.chess960 = loaded.chess960;
  s.board = loaded.start;
  s.game.startFen = loaded.startFen;
  s.winboard.positionInvalid = false;
  for (Move move : loaded.moves) executeMove(s, s.board, move);
  if (loaded.status == PgnGame::IllegalMove) writeErrorLine(loaded.message);
  return true;
}

bool edit(CommandContext& c) {
  Session& s = c.session;
  // Later input lines go to this callback: true means editing continues, false that it has ended.
  // The lambda is mutable because it owns the BoardEditor, whose state must last from line to
  // line; the session is held by reference and has to outlive it.
  s.editor = [&s, editor = BoardEditor()](const std::string& text) mutable {
    std::string line = text.substr(0, 80);
    if (editor.feed(line)) return true;
    if (editor.finish(s.board, s.board, s.chess960)) {
      restartRecord(s, s.board);
    } else {
      writeLine("tellusererror Illegal position");
      s.winboard.positionInvalid = true;
    }
    return false;
  };
  return true;
}

// Only flags are set here; no search is started by this handler.
bool analyze(CommandContext& c) {
  Session& s = c.session;
  s.game.analyzeMode = true;
  s.winboard.analysisRestart = true;
  trace("# entering analysis mode");
  return true;
}

bool exit(CommandContext& c) {
  Session& s = c.session;
  // exchange reads the old value and clears it in one step, so the trace appears only when the
  // mode was on. The flag drops before the stop request, so the mode is already off by then.
  if (s.game.analyzeMode.exchange(false)) trace("# exiting analysis mode");
  if (c.searching) s.controller().requestStop();
  return true;
}

bool status(CommandContext& c) {
  Session& s = c.session;
  statusLine(s);
  return true;
}

bool go(CommandContext& c) {
  winboardGo(c);
  return true;
}

// In the protocol "easy" switches pondering off and "hard" switches it on, so the flag is the
// reverse of pondering.
bool easy(CommandContext& c) {
  Session& s = c.session;
  s.game.easy = true;
  return true;
}

bool hard(CommandContext& c) {
  Session& s = c.session;
  s.game.easy = false;
  return true;
}

bool white(CommandContext& c) {
  Session& s = c.session;
  s.game.computerPlaysWhite = true;
  return true;
}

bool black(CommandContext& c) {
  Session& s = c.session;
  s.game.computerPlaysWhite = false;
  return true;
}

bool name(CommandContext& c) {
  Session& s = c.session;
  s.game.opponentName = std::string(c.args);
  return true;
}

bool force(CommandContext& c) {
  Session& s = c.session;
  s.game.forceMode = true;
  return true;
}

bool rating(CommandContext& c) {
  Session& s = c.session;
  std::istringstream in{std::string(c.args)};
  long long engine = 0, opponent = 0;
  // Both ratings, the engine's first, must be readable and in range before either is stored; the
  // contempt is then worked out from the pair.
  if (!(in >> engine >> opponent) || engine < 0 || opponent < 0 || engine > 100000 || opponent > 100000) return true;
  s.game.computerRating = static_cast<int>(engine);
  s.game.opponentRating = static_cast<int>(opponent);
  s.controller().setContempt(ratingContempt(s.game.computerRating, s.game.opponentRating));
  return true;
}

bool option(CommandContext& c) {
  Session& s = c.session;
  std::string text(c.args);
  std::size_t eq = text.find('=');
  // Splits at the first '=', so the value may contain more of them. Without one the whole text is
  // the name and the value is empty.
  std::string name = trimmed(text.substr(0, eq));
  std::string value = eq == std::string::npos ? std::string() : trimmed(text.substr(eq + 1));
  trace("# setting option " + name + "=" + value);
  if (const OptionEntry* entry = findWinboardOption(name))
    entry->setWinboard(s, *entry, value);
  else
    writeLine("# Warning: invalid option name \"" + name + "\"");
  passOptions(s);
  return true;
}

bool cores(CommandContext& c) {
  Session& s = c.session;
  if (s.coresFixed) return true;
  auto n = parseInteger(c.args);
  if (!n) {
    writeErrorLine("invalid value following 'cores'");
    return true;
  }
  trace("# setting cores to " + std::to_string(*n));
  // Clamping happens in 64 bits, before the cast, so a huge argument cannot wrap to another int.
  s.options.search.ncpus = static_cast<int>(std::clamp<long long>(*n, INT_MIN, MaxThreads));
  passOptions(s);
  // Below one thread the pool keeps its size.
  if (s.options.search.ncpus >= 1) s.controller().setThreadCount(s.options.search.ncpus);
  return true;
}

bool memory(CommandContext& c) {
  Session& s = c.session;
  if (s.hashSizeFixed) return true;
  auto n = parseInteger(c.args);
  if (!n || *n < 0 || *n > (1LL << 30)) {
    writeErrorLine("invalid value following 'memory'");
    return true;
  }
  // Within the range the Hash option has: beyond it no table can be had.
  const long long mb = std::clamp<long long>(*n, MinHashMb, MaxHashMb);
  trace("# setting hash size to " + std::to_string(mb) + " MB");
  // Megabytes to bytes: 64 becomes 67108864. The cast to 64 bits comes before the shift so that
  // large sizes do not overflow.
  s.options.search.hashTableSize = static_cast<std::uint64_t>(mb) << 20;
  passOptions(s);
  s.controller().setHashSize(s.options.search.hashTableSize);
  return true;
}

bool egtpath(CommandContext& c) {
  Session& s = c.session;
  std::string text(c.args);
  std::size_t blank = text.find(' ');
  // The word before the first blank is dropped: "syzygy /tb" gives "/tb". Without a blank the path
  // is empty.
  std::string path = blank == std::string::npos ? std::string() : trimmed(text.substr(blank + 1));
  // The tablebases are reopened from the new path when next needed; a
  // relative path is meant from the working directory.
  if (path != s.options.search.syzygyPath) {
    trace("# unloading tablebases");
    s.options.search.syzygyPath = pathListFrom(workingFolder(), path);
  }
  s.options.search.useTablebases = 1;
  trace("# setting Syzygy tb path to " + path);
  passOptions(s);
  return true;
}

bool userMove(CommandContext& c) {
  Session& s = c.session;
  // Under UCI a line that is no command never starts anything.
  if (s.uci.load(std::memory_order_relaxed)) return true;
  std::string text = moveTextFrom(c.args);
  trace("# move text = " + text);
  // Separates an announced move from a line that merely matched no command. The first gets an
  // error reply whenever it cannot be played, the second only if it is shaped like a move, so
  // unknown commands are passed over silently.
  const bool explicitMove = c.line.rfind("usermove ", 0) == 0;
  // After a rejected position no text is read against the board; each move is answered as illegal
  // or ignored.
  Move move = s.winboard.positionInvalid ? NullMove : readMoveText(s.board, text, s.chess960);
  if (isNullMove(move)) {
    if (explicitMove || looksLikeMove(text)) writeLine("Illegal move: " + text);
    return true;
  }
  // A finished game takes further moves only in force mode, where the first legal one clears the
  // flag and play goes on from the current board.
  if (s.game.gameEnd) {
    if (!s.game.forceMode) {
      trace("# ignoring move " + text + " received after game end");
      return true;
    }
    s.game.gameEnd = false;
  }
  handleUserMove(c, move, text);
  return true;
}

}  // namespace wb

}  // namespace ostrel
