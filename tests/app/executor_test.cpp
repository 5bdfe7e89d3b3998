// The executor driven in-process: lines in, output captured through the
// line sink, searches kept shallow by the session's depth cap.
#include "app/executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>

#include "common/process.h"
#include "core/attacks.h"
#include "core/lines.h"
#include "core/move.h"
#include "eval/evaluator.h"
#include "movegen/generate.h"
#include "movegen/notation.h"
#include "search/tt.h"
#include "session/game_control.h"
#include "xboard/play.h"

namespace ostrel {
namespace {

class InProcess : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    initSliderTables();
    initEvalTables();
  }
  void SetUp() override {
    session.searchDepthCap = 3;
    installWinboardReporter(session);
    installSearchHooks(session);
    setLineSink(
        [](void* self, std::string_view line, bool error) {
          auto& test = *static_cast<InProcess*>(self);
          std::lock_guard<std::mutex> guard(test.lock);
          (error ? test.err : test.out).append(line).push_back('\n');
        },
        this);
  }
  void TearDown() override { setLineSink(nullptr, nullptr); }
  // Runs the lines and whatever they start; the output they gave.
  std::string run(const std::string& lines) {
    std::size_t from = 0;
    for (std::size_t end; (end = lines.find('\n', from)) != std::string::npos; from = end + 1)
      executor.submit(lines.substr(from, end - from));
    executor.runAvailable();
    std::lock_guard<std::mutex> guard(lock);
    return std::exchange(out, std::string());
  }

  Session session;
  Executor executor{session};
  std::mutex lock;
  std::string out, err;
};

TEST_F(InProcess, UciSearchAnswersOnce) {
  EXPECT_NE(run("uci\n").find("uciok\n"), std::string::npos);
  const std::string out = run("position startpos moves e2e4\ngo wtime 100000 btime 100000\nisready\n");
  EXPECT_EQ(out.find("bestmove "), out.rfind("bestmove ")) << out;
  EXPECT_NE(out.find("info multipv 1 depth 3 "), std::string::npos) << out;
  // The cap ends the search at depth 3.
  EXPECT_EQ(out.find("depth 4 "), std::string::npos) << out;
  EXPECT_NE(out.find("readyok\n"), std::string::npos) << out;
}

TEST_F(InProcess, WinboardGameAndAnalysis) {
  run("xboard\nprotover 2\nnew\nforce\n");
  EXPECT_EQ(run("e2e4\ne7e5\nwhite\ngo\nping 1\n").find("move "), 0u);
  // Analysis of a short search ends by itself; "exit" leaves it.
  const std::string analysis = run("analyze\n.\nexit\nping 2\n");
  ASSERT_GE(analysis.size(), 7u);
  EXPECT_NE(analysis.find("stat01: "), std::string::npos) << analysis;
  EXPECT_EQ(analysis.substr(analysis.size() - 7), "pong 2\n") << analysis;
  EXPECT_TRUE(run("quit\n").empty());
  EXPECT_TRUE(session.quit);
}

// Every reader of a position from outside makes the same check: "setboard"
// and the editor answer "Illegal position", "position fen" keeps the
// position it had. The engine's move shows which position it searched.
TEST_F(InProcess, UnplayablePositionsAreRefusedByEveryReader) {
  const char* const refused[] = {
      "garbage",
      "4k3/8/8/8/8/8/8/8 w - -",                 // no White king
      "4k3/8/8/8/8/8/8/4K2r b - -",              // White, not to move, in check
      "k6P/8/8/8/8/8/8/K7 w - -",                // a pawn on the last rank
      "4k3/pppppppp/7p/8/8/8/8/4K3 w - -",       // nine pawns
      "4k3/8/8/8/8/7Q/QQQQQQQQ/QQQQKQQQ b - -",  // seventeen men
  };
  for (const char* fen : refused) {
    SCOPED_TRACE(fen);
    EXPECT_EQ(run("new\nforce\nsetboard " + std::string(fen) + "\n"), "tellusererror Illegal position\n");
    // The editor gets the same pieces and side to move.
    Board board;
    if (!board.setFromFen(fen)) continue;
    std::string lines =
        std::string("setboard 4k3/8/8/8/8/8/8/4K3 ") + (board.sideToMove == White ? "w" : "b") + " - -\nedit\n#\n";
    for (Color c : {White, Black}) {
      if (c == Black) lines += "c\n";
      for (Square sq = 0; sq < 64; ++sq)
        if (board.squares[sq] != Empty && pieceColor(board.squares[sq]) == c)
          lines += PieceLetters[pieceType(board.squares[sq])] + squareName(sq) + "\n";
    }
    EXPECT_EQ(run(lines + ".\n"), "tellusererror Illegal position\n");
  }
  run("uci\n");
  const Board start;
  for (const char* fen : refused) {
    SCOPED_TRACE(fen);
    const std::string out = run("position startpos\nposition fen " + std::string(fen) + " moves h1h2\ngo depth 1\n");
    const std::size_t at = out.find("bestmove ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string move = out.substr(at + 9, out.find_first_of(" \n", at + 9) - at - 9);
    EXPECT_NE(parseMove(start, White, UciFormat, move), NullMove) << out;
  }
}

// A draw offer comes while the opponent is to move; the draw is worth minus
// the contempt to the engine whichever side that is. A level position:
// the stronger engine plays on, the weaker one takes the draw.
TEST_F(InProcess, DrawOfferWeighsTheContemptFromTheEnginesSide) {
  const struct {
    const char* rating;
    bool offer;
  } cases[] = {{"rating 2400 2000", false}, {"rating 2000 2400", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rating);
    run("xboard\nprotover 2\nnew\neasy\ncomputer\n" + std::string(c.rating) +
        "\nst 1\nforce\nsetboard 4k3/ppp2ppp/3r4/8/8/3R4/PPP2PPP/4K3 w - - 0 30\ngo\n");
    EXPECT_EQ(run("draw\n").find("offer draw"), c.offer ? 0u : std::string::npos);
  }
}

// Lines that answer with a line of their own: "ping" echoes its argument
// as given; "Strength" is announced within its range whatever was set.
TEST_F(InProcess, WinboardAnswersAsGivenAndWithinRange) {
  const struct {
    const char* lines;
    const char* answer;
  } cases[] = {
      {"ping 7\n", "pong 7\n"},
      {"ping +7\n", "pong +7\n"},
      {"ping\n", "pong\n"},
      {"ping abc 1\n", "pong abc 1\n"},
      {"option Strength=1000\nprotover 2\n", "option=\"Strength -spin 100 0 100\""},
      {"option Strength=-5\nprotover 2\n", "option=\"Strength -spin 0 0 100\""},
  };
  run("xboard\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_NE(run(c.lines).find(c.answer), std::string::npos);
  }
}

// A fixed time per move keeps one reserve: st's own (a tenth, at most
// 100 ms), or for a UCI movetime the one the search needs to answer in time.
TEST_F(InProcess, FixedTimeKeepsOneReserve) {
  const struct {
    const char* lines;
    std::int64_t limit;
  } cases[] = {
      {"xboard\nst 1\n", 900},
      {"st 5\n", 4900},
      {"st 0.5\n", 450},
      {"uci\nposition startpos\ngo movetime 1000\nisready\n", 950},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    run(c.lines);
    EXPECT_EQ(gameSearchLimits(session, session.board, false).timeLimit, c.limit);
  }
  // A move overhead above st's reserve takes its place.
  session.options.search.moveOverhead = 300;
  run("xboard\nst 1\n");
  EXPECT_EQ(gameSearchLimits(session, session.board, false).timeLimit, 700);
}

// Strength limiting bounds analysis as it bounds play: at strength 0 one
// iteration, where the session's cap would allow three.
TEST_F(InProcess, WinboardAnalysisHonoursStrength) {
  for (const char* strength : {"100", "0"}) {
    SCOPED_TRACE(strength);
    const std::string out =
        run("xboard\nprotover 2\nnew\nforce\npost\noption Strength=" + std::string(strength) + "\nanalyze\n");
    ASSERT_NE(run("exit\nping 1\n").find("pong 1"), std::string::npos);
    int deepest = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      int depth = 0;
      if (std::istringstream(line) >> depth) deepest = std::max(deepest, depth);
    }
    EXPECT_EQ(deepest, std::string(strength) == "0" ? 1 : 3) << out;
  }
}

// A depth beside a clock ends the search at that depth: nothing of the
// next iteration is reported.
TEST_F(InProcess, DepthBesideAClockEndsAtThatDepth) {
  const std::string position = "2r3k1/5pp1/p3p2p/1p1nP3/3P4/P4N2/1P3PPP/2R3K1 w - - 0 30";
  const struct {
    std::string lines;
    const char *reached, *beyond;  // line starts
  } cases[] = {
      {"xboard\nprotover 2\nnew\nforce\npost\nsetboard " + position +
           "\nlevel 40 5 0\ntime 30000\nsd 2\ngo\nping 1\n",
       " 2 ", " 3 "},
      {"uci\nposition fen " + position + "\ngo depth 2 wtime 100000 btime 100000\nisready\n",
       "info multipv 1 depth 2 ", "info multipv 1 depth 3 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string out = run(c.lines);
    bool reached = false, beyond = false;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      reached = reached || line.rfind(c.reached, 0) == 0;
      beyond = beyond || line.rfind(c.beyond, 0) == 0;
    }
    EXPECT_TRUE(reached) << out;
    EXPECT_FALSE(beyond) << out;
  }
}

// "memory" takes sizes within the Hash option's range.
TEST_F(InProcess, WinboardMemoryWithinTheHashRange) {
  for (const char* line : {"memory 1\n", "memory 0\n"}) {
    SCOPED_TRACE(line);
    run(std::string("xboard\n") + line);
    EXPECT_EQ(session.options.search.hashTableSize, std::uint64_t(MinHashMb) << 20);
  }
}

TEST_F(InProcess, ClearHashEmptiesTheTable) {
  run("uci\nposition startpos\ngo depth 3\n");
  TranspositionTable& table = session.controller().table();
  // The positions after the root moves, as the search stored them.
  auto stored = [&] {
    Move moves[256];
    int hits = 0;
    for (int i = 0, n = generateLegal(session.board, moves); i < n; ++i) {
      Board child(session.board);
      child.doMove(moves[i]);
      HashEntryCopy entry;
      hits += table.probe(hashKey(child.hashCode, 0), 0, 0, entry) != NoHit;
    }
    return hits;
  };
  ASSERT_GT(stored(), 0);
  ASSERT_LT(table.freeCount(), table.entryCount());
  run("setoption name Clear Hash\n");
  EXPECT_EQ(stored(), 0);
  EXPECT_EQ(table.freeCount(), table.entryCount());
}

// The options of the front ends' conventions reach what they set; the
// opponent stays over "ucinewgame" and gives a contempt only when the
// engine's own rating is known (UCI_Elo under UCI_LimitStrength).
TEST_F(InProcess, UciConventionOptionsTakeEffect) {
  run("uci\nsetoption name Move Overhead value 250\nsetoption name UCI_AnalyseMode value true\n");
  EXPECT_EQ(session.options.search.moveOverhead, 250);
  EXPECT_TRUE(session.uciAnalyseMode);
  run("setoption name move overhead value 9000\n");
  EXPECT_EQ(session.options.search.moveOverhead, 5000);

  run("setoption name UCI_Opponent value GM 2200 human Ann Other\nucinewgame\n");
  EXPECT_EQ(session.game.opponentName, "Ann Other");
  EXPECT_EQ(session.game.opponentRating, 2200);
  EXPECT_FALSE(session.game.opponentIsComputer);
  EXPECT_EQ(session.controller().contempt(), 0);
  run("setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1850\nucinewgame\n");
  EXPECT_EQ(session.controller().contempt(), (1850 - 2200) * 128 / 350);
  EXPECT_EQ(session.game.opponentName, "Ann Other");
  EXPECT_NE(run("setoption name UCI_Opponent value nonsense\n").find("info string UCI_Opponent not understood"),
            std::string::npos);
  EXPECT_EQ(session.game.opponentRating, 2200);
}

// Rooks on the b- and g-files: queenside castling takes the king to c1 (c8).
constexpr const char* Frc = "1r2k1r1/3p2p1/8/8/8/8/3P2P1/1R2K1R1 w GBgb - 0 1";

TEST_F(InProcess, UciChess960ReadsAndWritesCastlingAsKingTakesRook) {
  run("uci\nsetoption name UCI_Chess960 value true\n");
  const std::string position = std::string("position fen ") + Frc;
  std::string out = run(position + "\ngo depth 2 searchmoves e1b1\n");
  EXPECT_NE(out.find(" pv e1b1"), std::string::npos) << out;
  EXPECT_NE(out.find("bestmove e1b1"), std::string::npos) << out;
  out = run(position + " moves e1b1\ngo depth 2 searchmoves e8b8\n");
  EXPECT_NE(out.find("bestmove e8b8"), std::string::npos) << out;
  // Switched off: the king's two-square move is castling again.
  run("setoption name UCI_Chess960 value false\n");
  out = run(position + "\ngo depth 2 searchmoves e1c1\n");
  EXPECT_NE(out.find("bestmove e1c1"), std::string::npos) << out;
}

TEST_F(InProcess, WinboardFischerandomUntilNew) {
  EXPECT_NE(run("xboard\nprotover 2\n").find(" variants=\"normal,fischerandom\" "), std::string::npos);
  run(std::string("new\nvariant fischerandom\nforce\nsetboard ") + Frc + "\n");
  // xboard's own castling form, and the king taking its rook.
  EXPECT_EQ(run("O-O-O\ne8b8\n"), "");
  EXPECT_EQ(session.board.fen(), "2kr2r1/3p2p1/8/8/8/8/3P2P1/2KR2R1 w - - 0 2");
  EXPECT_EQ(run(std::string("new\nforce\nsetboard ") + Frc + "\ne1b1\n"), "Illegal move: e1b1\n");
  EXPECT_EQ(run("variant losers\n"), "Error (unsupported variant): losers\n");
}

// The mirrored position keeps a right that only a file letter names.
TEST_F(InProcess, EvalMirrorKeepsChess960Rights) {
  test::TempDir dir;
  dir.write("p.fen", "rr2k3/8/8/8/8/8/8/RR2K3 w B - 0 1\n");
  const std::string out = run("eval " + dir.file("p.fen") + "\n");
  EXPECT_NE(out.find("\nrr2k3/8/8/8/8/8/8/RR2K3 b b - 0 1\n"), std::string::npos) << out;
}

// A flood of lines is cut at the limit with one warning; "quit" still
// gets in.
TEST_F(InProcess, WaitingLinesAreLimited) {
  for (std::size_t i = 0; i < MaxWaitingLines + 5; ++i) executor.submit("ping 1");
  executor.submit("quit");
  EXPECT_FALSE(executor.runAvailable());
  std::lock_guard<std::mutex> guard(lock);
  std::size_t pongs = 0;
  for (std::size_t at = out.find("pong 1\n"); at != std::string::npos; at = out.find("pong 1\n", at + 1)) ++pongs;
  EXPECT_EQ(pongs, MaxWaitingLines);
  EXPECT_EQ(err, "Warning: more than " + std::to_string(MaxWaitingLines) +
                     " lines wait for the engine; later ones are dropped\n");
}

}  // namespace
}  // namespace ostrel
