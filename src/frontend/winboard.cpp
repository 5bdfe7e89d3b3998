#include "frontend/winboard.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <sstream>

#include "core/board.h"
#include "frontend/board_editor.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/state.h"
#include "frontend/timecontrol.h"
#include "movegen/notation.h"

namespace ostrel {

WinboardState winboard;

namespace {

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

std::optional<double> parseSeconds(std::string_view args) {
  std::istringstream in{std::string(args)};
  double seconds = 0;
  if (!(in >> seconds) || !(seconds > 0) || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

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
  level.incrementMs = static_cast<std::int64_t>(increment * 1000);
  return level;
}

int ratingContempt(int engineRating, int opponentRating) {
  if (engineRating == 0 || opponentRating == 0) return 0;
  return static_cast<int>(((static_cast<long long>(engineRating) - opponentRating) * 128) / 350);
}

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
  std::size_t squareAt = t.size();
  if (t.size() >= 2 && t[t.size() - 2] == '=') squareAt -= 2;
  else if (t.size() >= 3 && std::strchr("NBRQ", t.back()) && isRank(t[t.size() - 2])) squareAt -= 1;
  if (squareAt < i + 2 || !isFile(t[squareAt - 2]) || !isRank(t[squareAt - 1])) return false;
  for (std::size_t k = i; k + 2 < squareAt; ++k)
    if (!isFile(t[k]) && !isRank(t[k]) && t[k] != 'x') return false;
  return squareAt - i <= 5;
}

}  // namespace ostrel

namespace ostrel {

WinboardGame wbGame;

namespace {

std::string featureLine() {
  const auto flag = [](int v) { return std::to_string(v ? 1 : 0); };
  return "feature name=1 setboard=1 san=1 usermove=1 ping=1 ics=1 playother=0 sigint=0 colors=0 analyze=1 "
         "debug=1 memory=1 smp=1 variants=\"normal\" egt=\"syzygy\" option=\"Book selectivity -spin " +
         std::to_string(options.book.selectivity) + " 1 100\" option=\"Can resign -check " +
         flag(options.search.canResign) + "\" option=\"Position learning -check " +
         flag(options.learning.positionLearning) + "\" option=\"Strength -spin " +
         std::to_string(options.search.strength) + " 0 100\" myname=\"Ostrel Vireo\"";
}

// A fresh game record from the current position: take-back stops here.
void restartRecord(const Board& board) {
  gameMoves.clear();
  lastMoveText.clear();
  wbGame.startFen = board.fen();
  wbGame.gameEnd = false;
}

void takeBack(Board& board) {
  if (gameMoves.empty()) return;
  const GameMove last = gameMoves.back();
  board.undoMove(last.move, last.state);
  gameMoves.pop_back();
  lastMoveText = gameMoves.empty() ? std::string() : gameMoves.back().san;
  wbGame.gameEnd = false;
}

void executeMove(Board& board, Move move) {
  GameMove record;
  record.move = move;
  record.san = moveText(board, move, SanFormat);
  board.saveState(record.state);
  board.doMove(move);
  record.hashCode = board.hashCode;
  lastMoveText = record.san;
  gameMoves.push_back(record);
}

}  // namespace

namespace wb {

bool newGame(CommandContext& c) {
  c.board.setToStart();
  gameMoves.clear();
  lastMoveText.clear();
  wbGame.computerPlaysWhite = false;
  wbGame.forceMode = false;
  wbGame.gameEnd = false;
  wbGame.opponentIsComputer = false;
  wbGame.opponentName.clear();
  wbGame.startFen.clear();
  wbGame.depthCap = 0;
  wbGame.clockSeen = false;
  winboard.positionInvalid = false;
  lazyInitialise();
  if (icsMode && !winboard.analyzeMode) writeLine("kib Hello from Ostrel Vireo");
  trace("# finished 'new' processing");
  return true;
}

bool protover(CommandContext&) {
  writeLine(featureLine());
  writeLine("feature done=0");
  lazyInitialise();
  writeLine("feature done=1");
  winboard.protoverSeen.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool computer(CommandContext&) {
  wbGame.opponentIsComputer = true;
  return true;
}

bool ping(CommandContext& c) {
  auto n = parseInteger(c.args);
  writeLine(n ? "pong " + std::to_string(*n) : "pong " + std::string(c.args));
  return true;
}

bool ics(CommandContext& c) {
  winboard.icsHost = std::string(c.args);
  return true;
}

bool hint(CommandContext&) { return true; }
bool bk(CommandContext&) { return true; }

bool level(CommandContext& c) {
  auto values = parseLevel(c.args);
  if (!values) return true;
  timeControl.levelMoves = values->moves;
  timeControl.levelMinutes = values->minutes;
  timeControl.wbIncrement = values->incrementMs;
  timeControl.kind = ClockLimit;
  return true;
}

bool st(CommandContext& c) {
  auto seconds = parseSeconds(c.args);
  std::int64_t ms = seconds ? stTime(*seconds) : -1;
  if (ms < 0) {
    writeLine("# illegal value for st command: " + std::string(c.args));
    return true;
  }
  timeControl.kind = FixedTime;
  timeControl.fixedTime = ms;
  return true;
}

bool sd(CommandContext& c) {
  auto depth = parseInteger(c.args);
  if (!depth || *depth < 1) return true;
  wbGame.depthCap = static_cast<int>(std::min<long long>(*depth, 61));
  timeControl.depthLimit = wbGame.depthCap;
  return true;
}

bool time(CommandContext& c) {
  if (auto cs = parseInteger(c.args); cs && *cs >= 0 && *cs < (1LL << 40)) {
    timeControl.timeLeft = *cs * 10;
    wbGame.clockSeen = true;
  }
  return true;
}

bool otim(CommandContext& c) {
  if (auto cs = parseInteger(c.args); cs && *cs >= 0 && *cs < (1LL << 40)) timeControl.oppTime = *cs * 10;
  return true;
}

bool post(CommandContext&) {
  winboard.postOutput = true;
  return true;
}

bool nopost(CommandContext&) {
  winboard.postOutput = false;
  return true;
}

bool result(CommandContext&) {
  wbGame.gameEnd = true;
  gameMoves.clear();
  return true;
}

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
  writeLine("# set log result");
  return true;
}

bool draw(CommandContext&) { return true; }

bool setboard(CommandContext& c) {
  if (!loadPosition(std::string(c.args), c.board)) {
    writeLine("tellusererror Illegal position");
    winboard.positionInvalid = true;
    return true;
  }
  winboard.positionInvalid = false;
  restartRecord(c.board);
  return true;
}

bool loadgame(CommandContext&) { return true; }

bool edit(CommandContext& c) {
  BoardEditor editor;
  std::string line;
  for (;;) {
    if (!takePending(line)) {
      if (quitRequested.load(std::memory_order_relaxed)) break;
      inputEvent().wait();
      continue;
    }
    // The end of input queues "quit": leave it for the main loop.
    if (line == "quit") {
      pendingCommands().withLock([&](std::deque<std::string>& lines) { lines.push_front(line); });
      break;
    }
    if (line.size() > 80) line.resize(80);
    if (!editor.feed(line)) break;
  }
  if (editor.finish(c.board, c.board)) {
    winboard.positionInvalid = false;
    restartRecord(c.board);
  } else {
    writeLine("tellusererror Illegal position");
    winboard.positionInvalid = true;
  }
  return true;
}

bool analyze(CommandContext&) { return true; }

bool exit(CommandContext&) {
  winboard.analyzeMode = false;
  return true;
}

bool status(CommandContext&) { return true; }

bool go(CommandContext&) {
  wbGame.forceMode = false;
  return true;
}

bool easy(CommandContext&) {
  wbGame.easy = true;
  return true;
}

bool hard(CommandContext&) {
  wbGame.easy = false;
  return true;
}

bool white(CommandContext&) {
  wbGame.computerPlaysWhite = true;
  return true;
}

bool black(CommandContext&) {
  wbGame.computerPlaysWhite = false;
  return true;
}

bool name(CommandContext& c) {
  wbGame.opponentName = std::string(c.args);
  return true;
}

bool force(CommandContext&) {
  wbGame.forceMode = true;
  return true;
}

bool rating(CommandContext& c) {
  std::istringstream in{std::string(c.args)};
  long long engine = 0, opponent = 0;
  if (!(in >> engine >> opponent) || engine < 0 || opponent < 0 || engine > 100000 || opponent > 100000) return true;
  wbGame.computerRating = static_cast<int>(engine);
  wbGame.opponentRating = static_cast<int>(opponent);
  wbGame.contempt = ratingContempt(wbGame.computerRating, wbGame.opponentRating);
  return true;
}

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
  options.search.ncpus = static_cast<int>(std::clamp<long long>(*n, INT_MIN, 64));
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
  options.search.hashTableSize = static_cast<std::uint64_t>(*n) << 20;
  return true;
}

bool egtpath(CommandContext& c) {
  std::string text(c.args);
  std::size_t blank = text.find(' ');
  std::string path = blank == std::string::npos ? std::string() : trimmed(text.substr(blank + 1));
  if (path != options.search.syzygyPath) trace("# unloading tablebases");
  options.search.useTablebases = 1;
  options.search.syzygyPath = path;
  trace("# setting Syzygy tb path to " + path);
  return true;
}

bool userMove(CommandContext& c) {
  std::string text(c.args);
  std::size_t start = 0;
  while (start < text.size() && !std::isalpha(static_cast<unsigned char>(text[start]))) ++start;
  text.erase(0, start);
  trace("# move text = " + text);
  const bool explicitMove = c.line.rfind("usermove", 0) == 0;
  Move move = winboard.positionInvalid ? NullMove : parseMoveAnyNotation(c.board, text);
  if (isNullMove(move)) {
    if (explicitMove || looksLikeMove(text)) writeLine("Illegal move: " + text);
    return true;
  }
  if (wbGame.gameEnd) {
    if (!wbGame.forceMode) {
      trace("# ignoring move " + text + " received after game end");
      return true;
    }
    wbGame.gameEnd = false;
  }
  trace("# got move: " + text);
  executeMove(c.board, move);
  return true;
}

}  // namespace wb

}  // namespace ostrel
