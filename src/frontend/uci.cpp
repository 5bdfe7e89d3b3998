/*
 * Carries out the UCI commands on the main loop's board. The parsers turn the text into request
 * records, and the command functions then apply these to the options, the search controller, the
 * time control and the game record. A "go" searches the board that earlier "position" commands
 * left, between beginGo and finishGo, which share its state with the input thread; the verdict of
 * finishGo decides whether the move is sent now. Commands return true even for input they refuse,
 * because a false result counts as a request to quit.
 */
#include "frontend/uci.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>

#include "frontend/board_editor.h"
#include "frontend/gamecontrol.h"
#include "frontend/moveoutput.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/search_input.h"
#include "frontend/state.h"
#include "frontend/timecontrol.h"
#include "movegen/movegen.h"
#include "movegen/notation.h"
#include "search/strength.h"

namespace ostrel {

namespace {

// uciIdentification repeats these bounds as literal text, so both places have to change together.
constexpr int MinHashMb = 4;
constexpr int MaxHashMb = 64000;
constexpr int MaxMultiPV = 10;

std::string trimmed(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

// The size test comes first because std::equal reads as many characters from b as a holds. The
// casts matter since std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The clamp makes the cast to int valid and leaves the real range to the caller: "5000000000"
// becomes 2000000000, which Hash then brings down to 64000. Only text without a leading number, or
// one beyond long long, gives nothing.
std::optional<int> readInt(const std::string& text) {
  auto v = parseLeadingInteger(text);
  if (!v) return std::nullopt;
  return static_cast<int>(std::clamp<long long>(*v, -2000000000LL, 2000000000LL));
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> result;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) result.emplace_back(text.substr(start, i - start));
  }
  return result;
}

// A coordinate move legal on the board, else NullMove.
Move legalUciMove(const Board& board, const std::string& text) {
  // Four characters as in "e2e4", or five with a promotion piece as in "e7e8q".
  if (text.size() < 4 || text.size() > 5) return NullMove;
  Move move = parseMove(board, board.sideToMove, UciFormat, text);
  if (move == NullMove) return NullMove;
  // A promotion must name its piece; a bare pawn move to the last rank is no move.
  if (movePromotion(move) != Empty && text.size() != 5) return NullMove;
  return move;
}

// The shift drops any part of a megabyte: 100000000 bytes are shown as 95.
int hashMbShown() {
  return static_cast<int>(std::clamp<std::uint64_t>(options.search.hashTableSize >> 20, MinHashMb, MaxHashMb));
}

// Values from the option file or the command line may lie outside the
// ranges "uci" announces; front ends refuse such options, so they are
// brought inside.
void clampOptionsToAnnouncedRanges() {
  // Rebuilt from the rounded figure, so a size within the range but not on a whole megabyte
  // changes too: 100000000 bytes become 95 << 20 = 99614720.
  std::uint64_t hash = static_cast<std::uint64_t>(hashMbShown()) << 20;
  if (hash != options.search.hashTableSize) {
    options.search.hashTableSize = hash;
    searchController().setHashSize(hash);
  }
  options.search.syzygyProbeDepth = std::clamp(options.search.syzygyProbeDepth, 0, 64);
  options.book.selectivity = std::clamp(options.book.selectivity, 0, 100);
  options.search.ncpus = std::clamp(options.search.ncpus, 1, MaxThreads);
  options.search.strength = std::clamp(options.search.strength, 0, 100);
  options.search.multiPV = std::clamp(options.search.multiPV, 1, MaxMultiPV);
}

}  // namespace

int strengthOfElo(long long elo) { return strengthFromElo(elo); }

// Defaults taken from the options show the values now in force, the others are fixed text. UCI_Elo
// is derived from the strength and not from uciElo: strength 50 is announced as 50 * 16 + 1000 =
// 1800.
std::vector<std::string> uciIdentification() {
  const SearchOptions& s = options.search;
  auto truth = [](int v) { return v ? "true" : "false"; };
  return {
      "id name Ostrel Vireo",
      "id author the Ostrel developers",
      "option name Hash type spin default " + std::to_string(hashMbShown()) + " min 4 max 64000",
      "option name Ponder type check default true",
      "option name Contempt type spin default 0 min -200 max 200",
      std::string("option name Use tablebases type check default ") + truth(s.useTablebases),
      "option name SyzygyTbPath type string default " + s.syzygyPath,
      "option name SyzygyUse50MoveRule type check default true",
      "option name SyzygyProbeDepth type spin default " + std::to_string(std::clamp(s.syzygyProbeDepth, 0, 64)) +
          " min 0 max 64",
      "option name MultiPV type spin default 1 min 1 max 10",
      "option name OwnBook type check default true",
      "option name Book selectivity type spin default " +
          std::to_string(std::clamp(options.book.selectivity, 0, 100)) + " min 0 max 100",
      "option name Threads type spin default " + std::to_string(std::clamp(s.ncpus, 1, MaxThreads)) + " min 1 max 64",
      "option name UCI_LimitStrength type check default false",
      "option name UCI_Elo type spin default " + std::to_string(std::clamp(s.strength, 0, 100) * 16 + 1000) +
          " min 1000 max 2600",
      "uciok",
  };
}

// Names and values may both hold blanks, so the text is cut at the words "name" and " value" and
// not at spaces: "name Book selectivity value 20" gives "Book selectivity" and "20". Without
// "name" both stay empty, which setoptionCommand reports as an invalid option name.
SetOptionRequest parseSetOption(std::string_view args) {
  SetOptionRequest request;
  std::size_t name = args.find("name");
  if (name == std::string_view::npos) return request;
  std::size_t value = args.find(" value", name + 4);
  if (value == std::string_view::npos) {
    // No value: a button, or a front end that leaves an empty value out.
    request.name = trimmed(args.substr(name + 4));
    return request;
  }
  request.name = trimmed(args.substr(name + 4, value - (name + 4)));
  request.value = trimmed(args.substr(value + 6));
  return request;
}

GoRequest parseGo(const Board& board, std::string_view args, std::ostream& errors) {
  GoRequest go;
  std::vector<std::string> list = words(args);
  auto number = [&](std::size_t i) -> std::optional<long long> {
    if (i >= list.size()) return std::nullopt;
    return parseLeadingInteger(list[i]);
  };
  // About 1.1e12 either way, far from the ends of long long. Node counts are cut to it as well.
  constexpr long long Limit = INT64_C(1) << 40;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& w = list[i];
    if (w == "wtime" || w == "btime" || w == "winc" || w == "binc" || w == "movestogo" || w == "depth" ||
        w == "nodes" || w == "mate") {
      if (i + 1 >= list.size()) break;
      // The word after the keyword is consumed even when it is no number, and the field then keeps
      // its default.
      auto v = number(++i);
      if (!v) continue;
      long long x = std::clamp<long long>(*v, -Limit, Limit);
      // A clock may be negative and is kept so, while increments below zero become 0.
      if (w == "wtime") go.hasWtime = true, go.wtime = x;
      if (w == "btime") go.hasBtime = true, go.btime = x;
      if (w == "winc") go.winc = std::max<long long>(x, 0);
      if (w == "binc") go.binc = std::max<long long>(x, 0);
      if (w == "movestogo") go.movestogo = static_cast<int>(std::clamp<long long>(x, 0, 1000));
      if (w == "depth") go.hasDepth = true, go.depth = static_cast<int>(std::clamp<long long>(x, 0, 1000));
      // Zero stands for no node limit; goCommand tests for a count above 0.
      if (w == "nodes") go.nodes = x > 0 ? static_cast<std::uint64_t>(x) : 0;
    } else if (w == "movetime") {
      if (i + 1 >= list.size()) {
        errors << "movetime: invalid argument\n";
        break;
      }
      auto v = number(++i);
      // A negative time is refused with a message here, not raised to zero like an increment.
      if (!v || *v < 0) {
        errors << "movetime: invalid argument\n";
        continue;
      }
      go.hasMovetime = true;
      go.movetime = std::min<long long>(*v, UnlimitedTime);
    } else if (w == "infinite") {
      go.infinite = true;
    } else if (w == "ponder") {
      go.ponder = true;
    } else if (w == "searchmoves") {
      // Stops at the first word that is no legal move and leaves it to the outer loop, so in
      // "searchmoves e2e4 d2d4 depth 5" from the start position the depth is still read.
      while (i + 1 < list.size()) {
        Move move = legalUciMove(board, list[i + 1]);
        if (move == NullMove) break;
        go.searchMoves.push_back(move);
        ++i;
      }
    }
  }
  return go;
}

// Works on `result`, so a refused position leaves the caller's board untouched. With neither
// "startpos" nor "fen" the moves are played on from the present board, and both request flags keep
// their defaults.
bool parsePosition(std::string_view args, const Board& board, Board& result, PositionRequest& request) {
  result = board;
  if (args.substr(0, 8) == "startpos") {
    result.setToStart();
    request.fromStart = true;
  } else if (args.substr(0, 3) == "fen") {
    std::string_view fen = args.size() > 3 ? args.substr(3) : std::string_view();
    std::size_t movesAt = fen.find("moves");
    std::string text = trimmed(fen.substr(0, movesAt));
    // A position without both kings, or with the side not to move in check,
    // would break the search: it is refused like an unreadable one.
    if (text.empty() || !loadPosition(text, result)) {
      trace("# warning: invalid fen!");
      return false;
    }
    request.fromFen = true;
  }
  std::size_t movesAt = args.find("moves");
  if (movesAt != std::string_view::npos) {
    for (const std::string& w : words(args.substr(movesAt + 5))) {
      Move move = legalUciMove(result, w);
      // The first word that is no legal move ends the list; the moves before it stand and the
      // command still succeeds.
      if (move == NullMove) break;
      // Copied before the move is made, whereas the hash code in the record is the one after it.
      BoardState saved = result.state();
      result.doMove(move);
      request.moves.push_back({move, result.hashCode, saved, "", false});
    }
  }
  return true;
}

bool uciCommand(CommandContext&) {
  uciMode.store(true, std::memory_order_relaxed);
  verboseReporting = 1;
  options.learning.positionLearning = 0;
  // Has to come before the identification, so that the defaults announced are the values in force.
  clampOptionsToAnnouncedRanges();
  for (const std::string& line : uciIdentification()) writeLine(line);
  return true;
}

bool setoptionCommand(CommandContext& context) {
  SetOptionRequest request = parseSetOption(context.args);
  const std::string& name = request.name;
  const std::string& value = request.value;
  // Any text other than exactly "true" switches a check option off; only option names ignore case.
  bool isTrue = value == "true";
  SearchController& controller = searchController();
  auto is = [&](const char* option) { return equalsIgnoringCase(name, option); };
  if (is("Hash")) {
    if (!hashSizeFixed) {
      auto mb = readInt(value);
      if (!mb) {
        writeLine("info problem setting hash size to " + value);
      } else {
        // Widened before the shift, since 64000 << 20 does not fit an int.
        std::uint64_t size = static_cast<std::uint64_t>(std::clamp(*mb, MinHashMb, MaxHashMb)) << 20;
        if (size != options.search.hashTableSize) {
          options.search.hashTableSize = size;
          controller.setHashSize(size);
        }
      }
    }
  } else if (is("Ponder")) {
    game.easy = !isTrue;
  } else if (is("Contempt")) {
    auto v = readInt(value);
    if (!v)
      writeLine("info problem setting contempt value");
    else if (*v >= -200 && *v <= 200)
      controller.setContempt(*v);
    else
      writeLine("invalid contempt value, must be >=-200, <= 200 centipawns");
  } else if (is("Use tablebases")) {
    options.search.useTablebases = isTrue;
  } else if (is("SyzygyTbPath")) {
    // An empty path changes nothing. A real one also switches the tables on, but they are opened
    // only by the next lazyInitialise.
    if (!value.empty() && value != "<empty>") {
      options.search.syzygyPath = value;
      options.search.useTablebases = 1;
    }
  } else if (is("SyzygyUse50MoveRule")) {
    options.search.syzygy50MoveRule = isTrue;
  } else if (is("SyzygyProbeDepth")) {
    if (auto v = readInt(value)) options.search.syzygyProbeDepth = std::clamp(*v, 0, 64);
  } else if (is("OwnBook")) {
    options.book.bookEnabled = isTrue;
  } else if (is("Book selectivity")) {
    if (auto v = readInt(value)) options.book.selectivity = std::clamp(*v, 0, 100);
  } else if (is("MultiPV")) {
    if (auto v = readInt(value)) {
      options.search.multiPV = std::clamp(*v, 1, MaxMultiPV);
      controller.setMultiPV(options.search.multiPV);
      // Results gathered under the former line count are cleared, so that none of them stays in
      // mainStats.
      mainStats.linesDone = 0;
      for (LineResult& line : mainStats.lines) line = LineResult();
    }
  } else if (is("Threads")) {
    auto v = readInt(value);
    // A count outside the range is ignored, not clamped.
    if (v && *v >= 1 && *v <= MaxThreads) {
      options.search.ncpus = *v;
      controller.setThreadCount(*v);
    }
  } else if (is("UCI_LimitStrength")) {
    uciLimitStrength = isTrue;
    // With the limit off the strength is that of 2600, the top of the announced range, whatever
    // uciElo holds.
    options.search.strength = strengthOfElo(uciLimitStrength ? uciElo : 2600);
  } else if (is("UCI_Elo")) {
    if (auto v = readInt(value)) uciElo = std::clamp(*v, 1000, 2600);
    if (uciLimitStrength) options.search.strength = strengthOfElo(uciElo);
  } else {
    writeLine("info error: invalid option name \"" + name + "\"");
  }
  // One call after all the branches passes on whatever changed in options.search.
  controller.setOptions(options.search);
  return true;
}

bool isreadyCommand(CommandContext&) {
  // The tables and the book are opened before the answer, so a front end that waits for "readyok"
  // does not start its clock during the loading.
  lazyInitialise();
  writeLine("readyok");
  return true;
}

bool ucinewgameCommand(CommandContext&) {
  newGame();
  return true;
}

bool positionCommand(CommandContext& context) {
  // The ponder move belongs to the position that is about to be replaced.
  game.ponderResult = NullMove;
  Board result(context.board);
  PositionRequest request;
  if (!parsePosition(context.args, context.board, result, request)) return true;
  context.board = result;
  if (request.fromFen) resetGameRecords();
  // A bare move list continues the present game, so the earlier moves stay and the new ones are
  // appended.
  if (request.fromStart || request.fromFen) gameMoves.clear();
  gameMoves.insert(gameMoves.end(), request.moves.begin(), request.moves.end());
  return true;
}

bool goCommand(CommandContext& context) {
  Board& board = context.board;
  GoRequest go = parseGo(board, context.args, std::cerr);
  TimeControl& tc = timeControl;
  bool white = board.sideToMove == White;
  // The clocks are stored as own and opponent's time, so the side to move decides where each goes:
  // with Black to move, wtime is the opponent's. A clock not named keeps its earlier value.
  if (go.hasWtime) (white ? tc.timeLeft : tc.oppTime) = go.wtime;
  if (go.hasBtime) (white ? tc.oppTime : tc.timeLeft) = go.btime;
  tc.winc = go.winc;
  tc.binc = go.binc;
  tc.movestogo = go.movestogo;
  tc.nodeLimit = go.nodes;
  bool clock = go.hasWtime || go.hasBtime;
  // The first limit that applies sets the kind, in the order infinite, movetime, clock, depth,
  // nodes. A "go" with none of them plays on the clock values already stored.
  if (go.infinite) {
    tc.kind = FixedTime;
    tc.fixedTime = UnlimitedTime;
  } else if (go.hasMovetime) {
    tc.kind = FixedTime;
    tc.fixedTime = go.movetime;
  } else if (clock) {
    tc.kind = ClockLimit;
  } else if (go.hasDepth) {
    tc.kind = DepthLimit;
  } else if (go.nodes > 0) {
    // A node limit alone: the clock values are stale.
    tc.kind = FixedTime;
    tc.fixedTime = UnlimitedTime;
  } else {
    tc.kind = ClockLimit;
  }
  if (go.hasDepth) tc.depthLimit = std::max(go.depth, 1);
  // A depth given beside another limit becomes a cap: "go wtime 60000 depth 12" runs on the clock
  // with cap 12, while "go depth 12" alone is a DepthLimit with cap 0.
  tc.uciDepthCap = go.hasDepth && tc.kind != DepthLimit ? tc.depthLimit : 0;
  game.forceMode = false;
  // Before the search starts, because the table registry is not rebuilt while one runs.
  lazyInitialise();
  SearchController& controller = searchController();

  // From here on the router applies a "ponderhit" itself. Hits that came while this "go" was still
  // queued are returned as a count and applied below, before the search begins.
  int earlyHits = beginGo(go.ponder, go.infinite);
  if (go.ponder) {
    if (earlyHits > 0) applyPonderHit(board.sideToMove, true, !game.easy);
    ponder(board, NullMove, NullMove, true);
    // A held ponder move is sent later by the router, on "stop" or "ponderhit"; a discarded one is
    // never sent, as the position has been given up.
    switch (finishGo(true, true)) {
      case GoOutcome::Send:
        postProgress(ponderStats, board);
        sendMove(board, game.ponderResult, ponderStats);
        game.ponderResult = NullMove;
        break;
      case GoOutcome::Hold:
      case GoOutcome::Discard: break;
    }
  } else {
    Move move = search(controller, board, go.searchMoves, mainStats, go.infinite);
    // An infinite search that ends by itself may not send its move before "stop", so only its
    // progress is posted here. Other searches get Send in any case.
    if (finishGo(false, go.infinite) == GoOutcome::Send)
      sendMove(board, move, mainStats);
    else
      postProgress(mainStats, board);
  }
  return true;
}

bool stopCommand(CommandContext&) {
  // Reached only when the router did not take the line (nothing runs).
  return true;
}

// Does nothing, because during a "go" the router counts the hit under the queue lock and does not
// queue the line.
bool ponderhitCommand(CommandContext&) { return true; }

}  // namespace ostrel
