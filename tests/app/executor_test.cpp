// The executor driven in-process: lines in, output captured through the
// line sink, searches kept shallow by the session's depth cap.
#include "app/executor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "common/process.h"
#include "core/attacks.h"
#include "core/lines.h"
#include "eval/evaluator.h"
#include "movegen/generate.h"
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
  // The cap ends the search at the next report after depth 3.
  EXPECT_EQ(out.find("depth 5 "), std::string::npos) << out;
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

}  // namespace
}  // namespace ostrel
