// The engine driven as UCI front ends drive it.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "common/process.h"
#include "core/board.h"
#include "movegen/notation.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

const char* const Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int countPrefix(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : linesOf(text)) n += line.rfind(prefix, 0) == 0;
  return n;
}

std::size_t lineIndex(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines = linesOf(text);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return std::string::npos;
}

ProcessResult uci(std::vector<InputPiece> input, std::vector<std::string> args = {}) {
  input.insert(input.begin(), InputPiece{"uci\n"});
  ProcessSpec job(OSTREL_BINARY, std::move(args), std::move(input));
  job.timeout = 30s;
  return runProcess(job);
}

// The move of the (only) bestmove line, checked to be legal in `fen`.
void expectLegalBestmove(const ProcessResult& r, const std::string& fen, const std::string& context) {
  ASSERT_EQ(countPrefix(r.out, "bestmove "), 1) << context << "\n" << r.out;
  std::string line = linesOf(r.out)[lineIndex(r.out, "bestmove ")];
  std::istringstream words(line);
  std::string word, move, ponderWord, ponder;
  words >> word >> move >> ponderWord >> ponder;
  Board board;
  ASSERT_TRUE(board.setFromFen(fen));
  Move m = parseMove(board, board.sideToMove, UciFormat, move);
  EXPECT_NE(m, NullMove) << context << ": " << line;
  if (!ponderWord.empty()) {
    EXPECT_EQ(ponderWord, "ponder") << line;
    board.doMove(m);
    EXPECT_NE(parseMove(board, board.sideToMove, UciFormat, ponder), NullMove) << context << ": " << line;
  }
}

TEST(UciSession, IdentifiesItselfAndOptionsParse) {
  auto started = std::chrono::steady_clock::now();
  ProcessResult r = uci({{"quit\n"}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(r.exitStatus, 0);
  std::vector<std::string> lines = linesOf(r.out);
  ASSERT_EQ(lines.size(), 27u) << r.out;
  EXPECT_EQ(lines[1], "id name Ostrel Vireo");
  EXPECT_EQ(lines[26], "uciok");
  int options = 0;
  for (const std::string& line : lines) {
    if (line.rfind("option name ", 0) != 0) continue;
    ++options;
    // What clients check: a known type, the default last for strings, and
    // a spin default inside min..max.
    std::size_t type = line.find(" type ");
    ASSERT_NE(type, std::string::npos) << line;
    std::istringstream rest(line.substr(type + 6));
    std::string kind, word;
    rest >> kind;
    EXPECT_TRUE(kind == "spin" || kind == "check" || kind == "string" || kind == "button") << line;
    if (kind == "spin") {
      long long def = 0, min = 0, max = 0;
      rest >> word >> def >> word;
      EXPECT_EQ(word, "min") << line;
      rest >> min >> word >> max;
      EXPECT_EQ(word, "max") << line;
      EXPECT_LE(min, def) << line;
      EXPECT_LE(def, max) << line;
    } else if (kind == "check") {
      rest >> word >> word;
      EXPECT_TRUE(word == "true" || word == "false") << line;
    } else if (kind == "button") {
      EXPECT_FALSE(rest >> word) << line;
    }
  }
  EXPECT_EQ(options, 23);
}

TEST(UciSession, DepthSearchForBlackEndsAtEndOfInput) {
  ProcessResult r = uci({{"isready\nposition startpos moves e2e4\ngo depth 8\n"}});
  EXPECT_EQ(r.exitStatus, 0);
  expectLegalBestmove(r, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", "go depth 8");
  EXPECT_NE(r.out.find("info multipv 1 depth 8 "), std::string::npos) << r.out;
  EXPECT_LT(lineIndex(r.out, "readyok"), lineIndex(r.out, "bestmove"));
}

TEST(UciSession, InfiniteSearchStoppedInTheSameWrite) {
  Dialogue engine(OSTREL_BINARY);
  engine.send("uci\nposition startpos\ngo infinite\nstop\n");
  engine.expect("bestmove ");
  engine.send("isready\nquit\n");
  ProcessResult r = engine.finish();
  EXPECT_EQ(r.exitStatus, 0);
  expectLegalBestmove(r, Start, "infinite + stop");
  EXPECT_LT(lineIndex(r.out, "bestmove"), lineIndex(r.out, "readyok")) << r.out;
}

TEST(UciSession, IsreadyAnsweredAtOnceDuringInfiniteSearch) {
  Dialogue engine(OSTREL_BINARY);
  engine.send("uci\nposition startpos\ngo infinite\n");
  engine.expect("info ");  // the search runs
  engine.send("isready\n");
  engine.expect("readyok");
  engine.send("stop\n");
  engine.expect("bestmove ");
  engine.send("quit\n");
  ProcessResult r = engine.finish();
  expectLegalBestmove(r, Start, "isready during infinite");
  EXPECT_EQ(countPrefix(r.out, "readyok"), 1);
  EXPECT_LT(lineIndex(r.out, "readyok"), lineIndex(r.out, "bestmove")) << r.out;
}

TEST(UciSession, PonderThenPonderhitOrStop) {
  const std::string after = "position startpos moves e2e4 e7e5\n";
  const char* const fen = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2";
  for (const char* end : {"ponderhit\n", "stop\n"}) {
    // The ponder search holds its move until the front end answers; after a
    // ponder hit the clock (1 s left) decides.
    SCOPED_TRACE(end);
    Dialogue engine(OSTREL_BINARY);
    engine.send("uci\n" + after + "go ponder wtime 1000 btime 1000\n");
    engine.expect("info ");
    engine.send("isready\n");
    engine.expect("readyok");
    engine.send(end);
    engine.expect("bestmove ");
    engine.send("isready\n");
    engine.expect("readyok");
    engine.send("quit\n");
    ProcessResult r = engine.finish();
    expectLegalBestmove(r, fen, end);
    EXPECT_EQ(countPrefix(r.out, "readyok"), 2);
    std::size_t firstReady = lineIndex(r.out, "readyok");
    EXPECT_LT(firstReady, lineIndex(r.out, "bestmove")) << "nothing sent before the answer\n" << r.out;
    EXPECT_NE(r.out.find("bestmove", r.out.find("readyok") + 1), std::string::npos);
  }
}

// A ponderhit or stop that arrives with the "go" in the same write, before
// the search has started, is not lost.
TEST(UciSession, PonderhitBeforeTheSearchStarts) {
  Dialogue engine(OSTREL_BINARY);
  engine.send("uci\nposition startpos\ngo ponder wtime 500 btime 500\nponderhit\n");
  engine.expect("bestmove ");
  engine.send("isready\nquit\n");
  ProcessResult r = engine.finish();
  expectLegalBestmove(r, Start, "early ponderhit");
  EXPECT_LT(lineIndex(r.out, "bestmove"), lineIndex(r.out, "readyok")) << r.out;
}

TEST(UciSession, TimedSearches) {
  struct Case {
    const char* go;
    std::chrono::milliseconds within;
  };
  const Case cases[] = {
      {"go movetime 300", 300ms},
      {"go wtime 2000 btime 2000", 2000ms},
      {"go wtime 1000 btime 1000 winc 100 binc 100", 1000ms},
      {"go wtime 30 btime 30", 30ms},
      {"go wtime -50 btime 1000", 100ms},
      {"go btime 1000 wtime 600 movestogo 1", 600ms},
      {"go nodes 20000", 2000ms},
      {"go depth 3 wtime 100000 btime 100000", 2000ms},
  };
  for (const Case& c : cases) {
    auto started = std::chrono::steady_clock::now();
    // Standard input stays open: the search ends by its own limit.
    ProcessSpec job(OSTREL_BINARY, {}, {{"uci\nposition startpos\n" + std::string(c.go) + "\n"}});
    job.closeInput = false;
    job.timeout = 5s;
    job.input.push_back({"quit\n", c.within + 1000ms});
    ProcessResult r = runProcess(job);
    expectLegalBestmove(r, Start, c.go);
    // The bestmove line came before the quit; the whole run stays inside
    // the allowance plus the pause before "quit".
    EXPECT_LT(std::chrono::steady_clock::now() - started, c.within + 1800ms) << c.go;
  }
}

TEST(UciSession, SearchmovesAndMultiPV) {
  ProcessResult r = uci({{"position startpos\ngo depth 4 searchmoves a2a3 h2h4\n"}});
  ASSERT_EQ(countPrefix(r.out, "bestmove "), 1) << r.out;
  std::string best = linesOf(r.out)[lineIndex(r.out, "bestmove")].substr(0, 13);
  EXPECT_TRUE(best == "bestmove a2a3" || best == "bestmove h2h4") << best;

  r = uci({{"setoption name multipv value 3\nposition startpos\ngo depth 5\n"}});
  EXPECT_NE(r.out.find("info multipv 3 depth 5 "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("info multipv 4 "), std::string::npos) << r.out;
  expectLegalBestmove(r, Start, "multipv");
}

// With UCI_ShowWDL every line with a score carries its win, draw and loss
// chances, in single and multi-line searches, mates included.
TEST(UciSession, ShowWdlOnEveryScoredLine) {
  ProcessResult r =
      uci({{"setoption name UCI_ShowWDL value true\nposition startpos moves e2e4 e7e5\ngo depth 7\n"
            "setoption name MultiPV value 3\ngo depth 5\nsetoption name MultiPV value 1\n"
            "position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\ngo depth 4\n"}});
  EXPECT_EQ(countPrefix(r.out, "bestmove "), 3) << r.out;
  int scored = 0;
  for (const std::string& line : linesOf(r.out)) {
    if (line.find(" score ") == std::string::npos) continue;
    ++scored;
    const std::size_t at = line.find(" wdl ");
    ASSERT_NE(at, std::string::npos) << line;
    std::istringstream numbers(line.substr(at + 5));
    int win = -1, draw = -1, loss = -1;
    ASSERT_TRUE(numbers >> win >> draw >> loss) << line;
    EXPECT_TRUE(win >= 0 && draw >= 0 && loss >= 0 && win + draw + loss == 1000) << line;
    if (line.find(" score mate 1 ") != std::string::npos) {
      EXPECT_EQ(win, 1000) << line;
    }
  }
  EXPECT_GT(scored, 10) << r.out;
  EXPECT_NE(r.out.find(" score mate 1 "), std::string::npos) << r.out;
  // Off by default.
  EXPECT_EQ(uci({{"go depth 3\n"}}).out.find(" wdl "), std::string::npos);
}

TEST(UciSession, PositionsThatCannotBeSearchedAreRefused) {
  // Moves after the illegal one are ignored; a king-less FEN keeps the
  // previous position.
  ProcessResult r = uci({{"position startpos moves e2e4 e7e5 e1e3 d2d4\ngo depth 2\n"}});
  expectLegalBestmove(r, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2", "illegal move");
  // A pinned piece's move is illegal too: it and the rest are ignored, and
  // the search answers for White in the FEN's position.
  const std::string pinned = "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1";
  r = uci({{"position fen " + pinned + " moves e2d3 e7e1\ngo depth 4\n"}});
  expectLegalBestmove(r, pinned, "pinned piece");
  // searchmoves takes legal moves only; a king is no promotion piece.
  r = uci({{"position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1\ngo depth 3 searchmoves e1d1 a7a8k\n"}});
  EXPECT_NE(r.out.find("bestmove e1d1"), std::string::npos) << r.out;
  r = uci({{"position startpos moves g1f3\nposition fen 8/8/8/8/8/8/8/K7 w - - 0 1\ngo depth 2\n"}}, {"-t"});
  EXPECT_NE(r.out.find("# warning: invalid fen!"), std::string::npos);
  EXPECT_EQ(countPrefix(r.out, "bestmove "), 1);
  EXPECT_EQ(countPrefix(r.out, "bestmove 0000"), 0) << r.out;
}

TEST(UciSession, BestmoveNullOnlyWithoutLegalMoves) {
  ProcessResult r = uci({{"position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1\ngo depth 3\n"}});
  EXPECT_EQ(countPrefix(r.out, "bestmove 0000"), 1) << r.out;
  r = uci({{"position fen 7k/8/6QK/8/8/8/8/8 b - - 0 1\ngo wtime 1000 btime 1000\n"}});
  EXPECT_EQ(countPrefix(r.out, "bestmove 0000"), 1) << "stalemate\n" << r.out;
  r = uci({{"position fen 7k/8/5Q1K/8/8/8/8/8 b - - 0 1\ngo movetime 50\n"}});
  expectLegalBestmove(r, "7k/8/5Q1K/8/8/8/8/8 b - - 0 1", "one legal move");
}

// A best move that ends the game by the fifty-move rule has no reply after
// it, even when the table holds one from an earlier search.
TEST(UciSession, NoLineAfterAMoveThatDraws) {
  const std::string fen = "8/8/3k4/8/8/3K4/4R3/8 w - - 91 120";
  ProcessResult r = uci({{"position fen " + fen + "\ngo depth 14\nposition fen " + fen +
                          " moves d3c3 d6d5 c3d3 d5d6 d3c3 d6d5 c3d3 d5d6\ngo depth 10\n"}});
  const std::vector<std::string> lines = linesOf(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  const std::string& last = lines.back();
  ASSERT_EQ(last.rfind("bestmove ", 0), 0u) << r.out;
  EXPECT_EQ(last.find("ponder"), std::string::npos) << r.out;
  const std::string& info = lines[lines.size() - 2];
  ASSERT_NE(info.find(" depth 10 "), std::string::npos) << r.out;
  const std::string pv = info.substr(info.find(" pv ") + 4);
  EXPECT_EQ(pv.find(' '), std::string::npos) << info;
}

TEST(UciSession, QuitDuringASearch) {
  for (const char* go : {"go infinite\n", "go wtime 100000 btime 100000\n", "go ponder\n"}) {
    ProcessSpec job(OSTREL_BINARY, {}, {{"uci\nposition startpos\n"}, {go}, {"quit\n", 300ms}});
    job.closeInput = false;
    job.timeout = 5s;
    ProcessResult r = runProcess(job);
    EXPECT_EQ(r.exitStatus, 0) << go;
    EXPECT_LE(countPrefix(r.out, "bestmove "), 1) << go;
  }
}

// A "stop" with nothing running is ignored and does not cut the next search
// short; every "go" gets exactly one bestmove.
TEST(UciSession, StopWhileIdleIsIgnored) {
  Dialogue engine(OSTREL_BINARY);
  engine.send("uci\nstop\nposition startpos\ngo movetime 400\n");
  engine.expect("bestmove ");
  engine.send("stop\nstop\nisready\n");
  engine.expect("readyok");
  engine.send("quit\n");
  ProcessResult r = engine.finish();
  EXPECT_EQ(countPrefix(r.out, "bestmove "), 1) << r.out;
  EXPECT_EQ(countPrefix(r.out, "readyok"), 1) << r.out;
  EXPECT_NE(r.out.find("info multipv 1 depth 6 "), std::string::npos) << "the search was not cut short\n" << r.out;
}

struct BadInputCase {
  const char* name;
  const char* input;
  const char* out;  // expected part of the output ("" for silence)
  const char* err;  // standard error, exactly
};

TEST(UciSession, BadInput) {
  const BadInputCase cases[] = {
      {"UnknownCommand", "frobnicate\n", "", ""},
      {"MoveTextIsNoCommand", "e2e4\n", "", ""},
      {"UnknownOption", "setoption name Foo value 3\n", "info error: invalid option name \"Foo\"\n", ""},
      {"OptionWithoutName", "setoption\n", "info error: invalid option name \"\"\n", ""},
      {"ThreadsOutOfRange", "setoption name Threads value 0\nsetoption name Threads value 65\n", "", ""},
      {"HashUnreadable", "setoption name Hash value lots\n", "info problem setting hash size to lots\n", ""},
      {"ContemptOutOfRange", "setoption name Contempt value 300\n",
       "invalid contempt value, must be >=-200, <= 200 centipawns\n", ""},
      {"ContemptUnreadable", "setoption name Contempt value x\n", "info problem setting contempt value\n", ""},
      {"NamesWithSpacesAndCase",
       "setoption name book SELECTIVITY value 70\nsetoption name Use tablebases value false\n", "", ""},
      {"PositionGarbage", "position\nposition fen\nposition fen x y z\nposition moves zz\n", "", ""},
      {"GoGarbage", "position startpos\ngo wtime\ngo depth x wtime y\n", "bestmove ", ""},
      {"MovetimeNegative", "position startpos\ngo movetime -5 depth 1\n", "bestmove ",
       "movetime: invalid argument\n"},
  };
  for (const BadInputCase& c : cases) {
    ProcessResult r = uci({{c.input}});
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.exitStatus, 0);
    std::string out = r.out.substr(r.out.find("uciok\n") + 6);
    if (*c.out)
      EXPECT_NE(out.find(c.out), std::string::npos) << out;
    else
      EXPECT_EQ(out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(UciSession, PonderOptionDecidesThePonderMove) {
  ProcessResult r = uci({{"setoption name Ponder value false\nposition startpos\ngo depth 6\n"}});
  ASSERT_EQ(countPrefix(r.out, "bestmove "), 1);
  EXPECT_EQ(r.out.find(" ponder "), std::string::npos) << r.out;
  r = uci({{"position startpos\ngo depth 6\n"}});
  EXPECT_NE(r.out.find(" ponder "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace ostrel::test

namespace ostrel::test {
namespace {

// Searches started and ended in quick succession, the answer arriving before,
// during and after the search starts: every "go" gets exactly one
// "bestmove" and every "isready" one "readyok". Under ThreadSanitizer this
// also checks the routing between the input thread and the search.
TEST(UciSession, ConcurrentGoStopPonderhit) {
  std::vector<InputPiece> input{{"uci\n"}};
  const char* const ends[] = {"stop\n", "ponderhit\n"};
  int gos = 0, readies = 0;
  for (int i = 0; i < 24; ++i) {
    bool ponder = i % 3 != 0;
    std::string go = ponder ? "go ponder wtime 200 btime 200\n" : "go infinite\n";
    std::string end = ponder ? ends[i % 2] : "stop\n";
    auto delay = std::chrono::milliseconds(i % 4 == 0 ? 0 : (i * 7) % 40);
    if (delay.count() == 0) {
      input.push_back({"position startpos moves e2e4\n" + go + end + "isready\n"});
    } else {
      input.push_back({"position startpos moves e2e4\n" + go});
      input.push_back({"isready\n", delay});
      input.push_back({end, delay});
    }
    // A ponder hit leaves a 200 ms clock to run out before the next "go".
    input.push_back({"isready\n", ponder && end == std::string("ponderhit\n") ? 300ms : 20ms});
    ++gos;
    readies += 2;
  }
  input.push_back({"quit\n", 100ms});
  ProcessSpec job(OSTREL_BINARY, {}, input);
  job.timeout = 60s;
  ProcessResult r = runProcess(job);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(countPrefix(r.out, "bestmove "), gos) << r.out;
  EXPECT_EQ(countPrefix(r.out, "readyok"), readies);
  EXPECT_EQ(countPrefix(r.out, "bestmove 0000"), 0);
}

// A slow machine's view of the test above: the next "go" and its answer
// arrive while the previous search (a ponder hit on a 1.5 s move time) still
// runs. The answer belongs to the queued "go", not to the running search.
TEST(UciSession, ConcurrentAnswerForAQueuedGo) {
  const std::string first = "position startpos moves e2e4\ngo ponder movetime 1500\n";
  const std::string next = "position startpos moves e2e4\n";
  // Its ponder hit makes the queued depth-1 search send its move; without
  // it the move would be held, then given up when input ends.
  ProcessResult r =
      uci({{first}, {"ponderhit\n" + next + "go ponder depth 1\nponderhit\n", 100ms}, {"isready\n", 4s}});
  EXPECT_EQ(countPrefix(r.out, "bestmove "), 2) << "ponderhit\n" << r.out;
  EXPECT_EQ(countPrefix(r.out, "bestmove 0000"), 0) << r.out;

  // The stop that ends the first search is no stop for the queued ponder
  // search: that one answers its own stop, after the "readyok".
  r = uci({{first},
           {"ponderhit\n", 100ms},
           {"stop\n" + next + "go ponder wtime 200 btime 200\n", 100ms},
           {"isready\n", 500ms},
           {"stop\n", 100ms},
           {"quit\n", 100ms}});
  ASSERT_EQ(countPrefix(r.out, "bestmove "), 2) << "stop\n" << r.out;
  std::size_t ready = lineIndex(r.out, "readyok");
  ASSERT_NE(ready, std::string::npos) << r.out;
  std::vector<std::string> lines = linesOf(r.out);
  int before = 0;
  for (std::size_t i = 0; i < ready; ++i) before += lines[i].rfind("bestmove ", 0) == 0;
  EXPECT_LE(before, 1) << "the queued search answered before its stop\n" << r.out;
  EXPECT_EQ(countPrefix(r.out, "bestmove 0000"), 0) << r.out;
}

}  // namespace
}  // namespace ostrel::test
