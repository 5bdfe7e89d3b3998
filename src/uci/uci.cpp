/*
 * Carries the UCI dialogue: input lines change the Session, and search reports and moves go back
 * as text. A position is built on a copy and replaces the session's board once it is accepted;
 * goCommand then reads the limits, fills the clock and returns after its search has ended. The
 * handlers returning During act while that search runs: they leave flags in s.uciGo and may
 * request a stop. Afterwards finishGo reads the flags and sends, holds or drops the move. So the
 * flags must be reset before a search starts and set before its stop is requested.
 */
#include "uci/uci.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <mutex>
#include <sstream>

#include "core/lines.h"
#include "movegen/movegen.h"
#include "movegen/notation.h"
#include "search/strength.h"
#include "session/game_control.h"
#include "session/judgement.h"
#include "session/option_table.h"
#include "uci/uci_report.h"

namespace ostrel {

namespace {

constexpr int MaxMultiPV = 10;

// Strips blanks but not tabs; a text of blanks alone becomes an empty string.
std::string trimmed(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> result;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // Trailing blanks bring the loop here with nothing collected; without the test they would add
    // an empty word.
    if (i > start) result.emplace_back(text.substr(start, i - start));
  }
  return result;
}

// A coordinate move legal on the board, else NullMove.
Move legalUciMove(const Board& board, const std::string& text, bool chess960) {
  // Coordinate moves have four characters ("e2e4") or five with the promotion piece ("e7e8q");
  // other lengths are refused before the move parser sees them.
  if (text.size() < 4 || text.size() > 5) return NullMove;
  Move move = parseMove(board, board.sideToMove, UciFormat, text, chess960);
  if (move == NullMove) return NullMove;
  // A promotion must name its piece; a bare pawn move to the last rank is no move.
  if (movePromotion(move) != Empty && text.size() != 5) return NullMove;
  return move;
}

// Values from the option file or the command line may lie outside the
// ranges "uci" announces; front ends refuse such options, so they are
// brought inside.
void clampOptionsToAnnouncedRanges(Session& s) {
  Options& options = s.options;
  // Megabytes to bytes: 16 becomes 16777216. A size that is not a whole number of megabytes
  // differs from this too and is replaced, and the controller hears of the size just when it
  // changes.
  std::uint64_t hash = static_cast<std::uint64_t>(hashMbShown(options)) << 20;
  if (hash != options.search.hashTableSize) {
    options.search.hashTableSize = hash;
    s.controller().setHashSize(hash);
  }
  options.search.syzygyProbeDepth = std::clamp(options.search.syzygyProbeDepth, 0, 64);
  options.book.selectivity = std::clamp(options.book.selectivity, 0, 100);
  options.search.ncpus = std::clamp(options.search.ncpus, 1, MaxThreads);
  options.search.strength = std::clamp(options.search.strength, 0, 100);
  options.search.multiPV = std::clamp(options.search.multiPV, 1, MaxMultiPV);
}

}  // namespace

int strengthOfElo(long long elo) { return strengthFromElo(elo); }

std::vector<std::string> uciIdentification(const Options& options) {
  std::vector<std::string> lines = {"id name Ostrel Vireo", "id author the Ostrel developers"};
  for (const OptionEntry& e : optionTable())
    if (e.uciName) lines.push_back(uciOptionLine(options, e));
  lines.push_back("uciok");
  return lines;
}

SetOptionRequest parseSetOption(std::string_view args) {
  SetOptionRequest request;
  // In "name Hash value 16" the name ends at the blank before "value", giving "Hash", and the
  // value is what follows the six characters of " value", giving "16". The search for it starts
  // behind "name", and names of several words stay whole.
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

// Keywords may come in any order and unknown words are skipped. A keyword takes the next word as
// its value even when that cannot be read, and the field then keeps its default. When a keyword is
// repeated, the later readable value counts.
GoRequest parseGo(const Board& board, std::string_view args, std::ostream& errors, bool chess960) {
  GoRequest go;
  std::vector<std::string> list = words(args);
  auto number = [&](std::size_t i) -> std::optional<long long> {
    if (i >= list.size()) return std::nullopt;
    return parseLeadingInteger(list[i]);
  };
  // 2^40 is 1099511627776: far beyond any real clock, yet small enough that sums and modest
  // products of such values still fit 64 bits.
  constexpr long long Limit = INT64_C(1) << 40;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& w = list[i];
    if (w == "wtime" || w == "btime" || w == "winc" || w == "binc" || w == "movestogo" || w == "depth" ||
        w == "nodes" || w == "mate") {
      if (i + 1 >= list.size()) break;
      auto v = number(++i);
      if (!v) continue;
      long long x = std::clamp<long long>(*v, -Limit, Limit);
      // Clock times may stay negative, as a front end can report an overrun clock; increments are
      // raised to at least 0.
      if (w == "wtime") go.hasWtime = true, go.wtime = x;
      if (w == "btime") go.hasBtime = true, go.btime = x;
      if (w == "winc") go.winc = std::max<long long>(x, 0);
      if (w == "binc") go.binc = std::max<long long>(x, 0);
      if (w == "movestogo") go.movestogo = static_cast<int>(std::clamp<long long>(x, 0, 1000));
      if (w == "depth") go.hasDepth = true, go.depth = static_cast<int>(std::clamp<long long>(x, 0, 1000));
      // Zero or less means no node limit, which is how setClock reads 0.
      if (w == "nodes") go.nodes = x > 0 ? static_cast<std::uint64_t>(x) : 0;
    } else if (w == "movetime") {
      if (i + 1 >= list.size()) {
        errors << "movetime: invalid argument\n";
        break;
      }
      auto v = number(++i);
      // A negative movetime is refused rather than raised to 0. hasMovetime stays false, so
      // setClock falls back on the other limits given.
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
      // Looks one word ahead, so that the word ending the list is left to the outer loop: in
      // "searchmoves e2e4 depth 5" the move is taken and "depth" is still read as a keyword.
      while (i + 1 < list.size()) {
        Move move = legalUciMove(board, list[i + 1], chess960);
        if (move == NullMove) break;
        go.searchMoves.push_back(move);
        ++i;
      }
    }
  }
  return go;
}

bool parsePosition(std::string_view args, const Board& board, Board& result, PositionRequest& request,
                   bool chess960) {
  // Starting from the given board lets a line with neither "startpos" nor "fen" add its moves to
  // the current position.
  result = board;
  if (args.substr(0, 8) == "startpos") {
    result.setToStart();
    request.fromStart = true;
  } else if (args.substr(0, 3) == "fen") {
    std::string_view fen = args.size() > 3 ? args.substr(3) : std::string_view();
    // Without "moves" this is npos, and the FEN is the whole rest of the line.
    std::size_t movesAt = fen.find("moves");
    std::string text = trimmed(fen.substr(0, movesAt));
    // A position play cannot start from would break the search: it is
    // refused like an unreadable one.
    if (text.empty() || !setPlayableFen(result, text)) {
      trace("# warning: invalid fen!");
      return false;
    }
    request.fromFen = true;
  }
  std::size_t movesAt = args.find("moves");
  if (movesAt != std::string_view::npos) {
    for (const std::string& w : words(args.substr(movesAt + 5))) {
      Move move = legalUciMove(result, w, chess960);
      // An illegal move ends the list but does not fail the line: the moves before it stand.
      if (move == NullMove) break;
      // Undoing a move needs the state from before it, while the recorded hash is that of the
      // position after it; hence one is taken before doMove and the other after.
      BoardState saved = result.state();
      result.doMove(move);
      request.moves.push_back({move, result.hashCode, saved, "", false});
    }
  }
  return true;
}

namespace {

void postInfoLines(Session& s, const IterationReport& report, const Board& root) {
  if (!s.verboseReporting.load(std::memory_order_relaxed)) return;
  for (const std::string& line : uciInfoLines(report, root, s.chess960.load(std::memory_order_relaxed),
                                              s.uciShowWdl.load(std::memory_order_relaxed))) {
    writeLine(line);
    if (debugTrace.load(std::memory_order_relaxed)) s.log().writeLine(line);
  }
}

// The clock and limits of a "go".
void setClock(TimeControl& tc, const GoRequest& go, Color side) {
  bool white = side == White;
  // The times are sorted by who is to move: with Black to move, wtime goes to oppTime and btime to
  // timeLeft. A time that was not sent leaves the former value, whereas the increments, movestogo
  // and the node limit are overwritten, with 0 when absent.
  if (go.hasWtime) (white ? tc.timeLeft : tc.oppTime) = go.wtime;
  if (go.hasBtime) (white ? tc.oppTime : tc.timeLeft) = go.btime;
  tc.winc = go.winc;
  tc.binc = go.binc;
  tc.movestogo = go.movestogo;
  tc.nodeLimit = go.nodes;
  tc.fixedTimeReserve = -1;
  bool clock = go.hasWtime || go.hasBtime;
  // The first matching case decides the kind of limit: infinite, then movetime, clock, depth and
  // nodes. The order matters because several may be given together; the depth and node limits are
  // stored beside whichever kind is chosen.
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
    // A bare "go" plays on the clock values already stored.
    tc.kind = ClockLimit;
  }
  // Depth 0 or less is searched as depth 1.
  if (go.hasDepth) tc.depthLimit = std::max(go.depth, 1);
  // With "wtime 60000 depth 12" the clock governs and 12 becomes the cap; with "depth 12" alone
  // the kind is DepthLimit already and the cap is 0.
  tc.uciDepthCap = go.hasDepth && tc.kind != DepthLimit ? tc.depthLimit : 0;
}

// A held move goes out on "stop" or "ponderhit"; the front end gives it up
// by moving on ("position", "go", "ucinewgame", "quit").
void sendHeld(Session& s) {
  // The flag is cleared before sending, so a second "stop" finds nothing to send. Progress is
  // posted here just for a ponder search, because goCommand has already posted it when it held the
  // move of an infinite one.
  UciGoState& go = s.uciGo;
  if (!go.held) return;
  go.held = false;
  if (go.ponder) postProgress(s, s.game.savedStats, s.board);
  sendBestMove(s, s.board, s.game.savedMove, s.game.savedStats);
}

// Clearing the flag is enough, since sendHeld does nothing without it.
void giveUpHeld(Session& s) { s.uciGo.held = false; }

// The finished search's move: sent, held until "stop" or "ponderhit", or
// dropped (a ponder search ended by a new position).
enum class GoOutcome { Send, Hold, Discard };

// Runs once the search has returned. A ponder search that ends by itself with no ponder hit is
// held, and one with a hit or a stop is sent. For other searches holdUnlessStopped tells whether
// the move must wait for a "stop", as after "go infinite".
GoOutcome finishGo(CommandContext& c, bool holdUnlessStopped) {
  UciGoState& go = c.session.uciGo;
  c.session.controller().cancelPonderHit();
  GoOutcome outcome;
  if (go.ponder && go.discard)
    outcome = GoOutcome::Discard;
  else if (go.ponder)
    outcome = go.ponderhits > 0 || go.stopped ? GoOutcome::Send : GoOutcome::Hold;
  else
    outcome = !holdUnlessStopped || go.stopped ? GoOutcome::Send : GoOutcome::Hold;
  // A later "go" already waiting ends the wait before it begins.
  if (outcome == GoOutcome::Hold) {
    // Discarding here loses nothing the front end could still get: the waiting "go" would give up
    // the held move at its start.
    if (c.waits("go")) return GoOutcome::Discard;
    go.held = true;
  }
  return outcome;
}

}  // namespace

// The board stays before the move, since the front end sends the next position itself. If
// prepareEngineMove returns false, nothing is written.
void sendBestMove(Session& s, Board& board, Move move, Statistics& stats) {
  if (!prepareEngineMove(s, move, stats)) return;
  const std::string pv = engineVariation(s, board, stats);
  if (move == NullMove) {
    writeLine("bestmove 0000");
  } else {
    logEngineMove(s, board, move, stats);
    const bool chess960 = s.chess960.load(std::memory_order_relaxed);
    std::string line = "bestmove " + moveText(board, move, UciFormat, chess960);
    Move reply = stats.ponderMove();
    // The expected reply belongs to the position after the move, so its legality and its text are
    // worked out on a copy with the move made. A reply that is not legal there is left out and the
    // line ends after the move.
    if (!s.game.easy && reply != NullMove) {
      Board after(board);
      after.doMove(move);
      if (legalHere(after, reply)) line += " ponder " + moveText(after, reply, UciFormat, chess960);
    }
    writeLine(line);
  }
  serverReport(s, stats, pv);
}

void installUciReporter(Session& s) {
  // These callbacks keep a reference to the session, so it must stay at its address for as long as
  // they are installed.
  s.reporter.iteration = [&s](const IterationReport& report, const Board& root) { postInfoLines(s, report, root); };
  s.reporter.rootMove = [&s](const RootMoveReport& report, const Board& root) {
    writeLine(uciRootMoveLine(report, root, s.chess960.load(std::memory_order_relaxed)));
  };
  s.reporter.progress = [](const ProgressReport& report) { writeLine(uciProgressLine(report)); };
  s.reporter.conventions = setUciConventions;
  s.reporter.bookMoves = [](const std::string& announcement) {
    writeLine("info string book moves: (" + announcement);
  };
}

bool uciCommand(CommandContext& c) {
  Session& s = c.session;
  s.uci.store(true, std::memory_order_relaxed);
  s.verboseReporting = 1;
  s.options.learning.positionLearning = 0;
  installUciReporter(s);
  // Clamping comes before the listing below, which is built from the same options.
  clampOptionsToAnnouncedRanges(s);
  for (const std::string& line : uciIdentification(s.options)) writeLine(line);
  return true;
}

bool setoptionCommand(CommandContext& c) {
  Session& s = c.session;
  SetOptionRequest request = parseSetOption(c.args);
  // An entry without a UCI setter is reported like an unknown name.
  if (const OptionEntry* entry = findUciOption(request.name); entry && entry->setUci)
    entry->setUci(s, *entry, request.value);
  else
    writeLine("info error: invalid option name \"" + request.name + "\"");
  // The search options are handed on after each such line, whichever option it named and even when
  // the name was refused.
  s.controller().setOptions(s.options.search);
  return true;
}

bool isreadyCommand(CommandContext& c) {
  // Opening tables waits for the search's end; the answer does not.
  if (!c.searching) lazyInitialise(c.session);
  writeLine("readyok");
  return true;
}

bool ucinewgameCommand(CommandContext& c) {
  giveUpHeld(c.session);
  newGame(c.session);
  // The opponent stays the same over the games of a match.
  applyUciOpponent(c.session);
  return true;
}

bool positionCommand(CommandContext& c) {
  Session& s = c.session;
  giveUpHeld(s);
  // A stored ponder result belongs to the position being left.
  s.game.ponderResult = NullMove;
  Board result(s.board);
  PositionRequest request;
  // A rejected FEN leaves the board and the move list as they were, though the held move and the
  // ponder result are already gone.
  if (!parsePosition(c.args, s.board, result, request, s.chess960)) return true;
  s.board = result;
  if (request.fromFen) resetGameRecords(s);
  // "startpos" and "fen" begin a new move list; without either, the new moves are appended to the
  // one that led to the current board.
  if (request.fromStart || request.fromFen) s.moves.clear();
  s.moves.insert(s.moves.end(), request.moves.begin(), request.moves.end());
  return true;
}

bool goCommand(CommandContext& c) {
  Session& s = c.session;
  giveUpHeld(s);
  Board& board = s.board;
  GoRequest go = parseGo(board, c.args, std::cerr, s.chess960);
  setClock(s.clock, go, board.sideToMove);
  s.game.forceMode = false;
  lazyInitialise(s);

  // All flags of the former "go" are reset before the search starts, so that what arrives while it
  // runs counts for this one. The exception is quitting, which an earlier "quit" may have set
  // while this "go" was waiting.
  UciGoState& state = s.uciGo;
  state.ponder = go.ponder;
  state.endless = go.ponder || go.infinite;
  state.ponderhits = 0;
  state.discard = false;
  // After StopAll each remaining "go" starts stopped and just yields a move. After StopEndless
  // that holds for "go infinite" and "go ponder", while a "go movetime 1000" still gets its time.
  state.stopped =
      state.quitting == UciGoState::StopAll || (state.quitting == UciGoState::StopEndless && state.endless);
  s.stopAtStart = state.stopped;
  if (go.ponder) {
    // The front end has already put the predicted move on the board, so no moves are passed. The
    // result comes back in s.game.ponderResult and s.ponderStats.
    ponder(s, board, NullMove, NullMove, true);
    if (finishGo(c, true) == GoOutcome::Send) {
      postProgress(s, s.ponderStats, board);
      sendBestMove(s, board, s.game.ponderResult, s.ponderStats);
      s.game.ponderResult = NullMove;
    }
  } else {
    Move move = search(s, board, go.searchMoves, s.mainStats, go.infinite);
    // When the move is not sent now, the progress line still shows the final counts.
    if (finishGo(c, go.infinite) == GoOutcome::Send)
      sendBestMove(s, board, move, s.mainStats);
    else
      postProgress(s, s.mainStats, board);
  }
  s.stopAtStart = false;  // a book move ran no search
  return true;
}

bool stopCommand(CommandContext& c) {
  // Nothing runs: a held move goes out, otherwise the line is ignored.
  sendHeld(c.session);
  return true;
}

bool ponderhitCommand(CommandContext& c) {
  sendHeld(c.session);
  return true;
}

bool quitCommand(CommandContext& c) {
  giveUpHeld(c.session);
  return false;
}

During stopDuringSearch(CommandContext& c) {
  Session& s = c.session;
  // A "go" waiting behind the search gets this stop too, in its turn.
  s.uciGo.stopped = true;
  // The flag above comes first, so that finishGo finds it when the search returns and sends the
  // move instead of holding it.
  s.controller().requestStop();
  return c.waits("go") ? During::Queue : During::Ignore;
}

During ponderhitDuringSearch(CommandContext& c) {
  Session& s = c.session;
  // A front end sends it for its latest "go", which may still wait.
  if (c.waits("go")) return During::Queue;
  UciGoState& go = s.uciGo;
  // The count makes finishGo send the move and keeps positionDuringSearch from discarding the
  // search.
  ++go.ponderhits;
  if (!go.ponder) return During::Ignore;
  s.game.ponderOk = true;
  // The board already contains the predicted move, so its side to move is the engine's.
  applyPonderHit(s, s.board.sideToMove, true, !s.game.easy);
  s.game.pondering = 0;
  Statistics copy;
  {
    // The running search shares these statistics; they are copied under the lock, which is
    // released before any output is written.
    std::lock_guard<std::mutex> guard(s.controller().statisticsLock());
    copy = s.ponderStats;
  }
  postProgress(s, copy, s.board);
  return During::Ignore;
}

During positionDuringSearch(CommandContext& c) {
  Session& s = c.session;
  UciGoState& go = s.uciGo;
  // Only a search still pondering is given up; after a ponder hit or a
  // stop its move is owed.
  if (go.ponder && go.ponderhits == 0 && !go.stopped) {
    // finishGo reads this flag before it looks at hits or stops, so the unwanted move is dropped.
    // The line itself is queued and takes effect after the search.
    go.discard = true;
    s.controller().requestStop();
  }
  return During::Queue;
}

During quitDuringSearch(CommandContext& c) {
  Session& s = c.session;
  UciGoState& go = s.uciGo;
  // "quit" ends every outstanding "go", each with its move; at the end of
  // input a timed search still finishes, an endless one cannot any more.
  go.quitting = c.inputEnded ? UciGoState::StopEndless : UciGoState::StopAll;
  // At the end of input an infinite or ponder search must be stopped here, as no "stop" can arrive
  // any more. The quitting flag stays set for each "go" still waiting, and the queued "quit" comes
  // after them.
  if (!c.inputEnded || go.endless) {
    go.stopped = true;
    s.controller().requestStop();
  }
  return During::Queue;
}

}  // namespace ostrel
