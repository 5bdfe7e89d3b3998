/*
 * Checks the games that produce training records, first through SelfPlayer and then through the
 * command line tool. Games are replayed to show that they depend on the seed and their number
 * alone, and their records are unpacked to see which positions were kept. Opening lines are loaded
 * from a small PGN. The last test runs the tool with one and with three workers, compares the
 * files byte for byte, and reads them back as text.
 */
#include "training/selfplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/process.h"
#include "core/attacks.h"
#include "eval/evaluator.h"
#include "movegen/generate.h"

namespace ostrel::training {
namespace {

using test::ProcessResult;
using test::ProcessSpec;
using test::runProcess;
using test::TempDir;

// Small limits keep the games short. Two of them return as bounds in the tests: maxPlies, and
// recordFromPly, which sets the lowest move number a record can have.
SelfPlaySettings quickSettings() {
  SelfPlaySettings s;
  s.nodes = 400;
  s.hashMb = 1;
  s.recordFromPly = 4;
  s.maxPlies = 160;
  return s;
}

bool samePositions(const PlayedGame& a, const PlayedGame& b) {
  // The sizes are compared first, so memcmp never reads past the shorter game.
  return a.positions.size() == b.positions.size() &&
         std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(PackedPosition)) == 0;
}

// A game is a function of the seed and its number: replaying it, also
// after other games on the same player, gives the same records.
TEST(SelfPlay, GamesDependOnSeedAndNumberOnly) {
  initSliderTables();
  initEvalTables();
  const SelfPlayer player(quickSettings(), nullptr);
  const PlayedGame first = player.play(3);
  // Played only for what it may leave behind in the player; the replay below must not be affected
  // by it.
  player.play(4);
  const PlayedGame again = player.play(3);
  EXPECT_TRUE(samePositions(first, again));
  EXPECT_EQ(first.result, again.result);
  EXPECT_FALSE(samePositions(first, player.play(5)));
  SelfPlaySettings other = quickSettings();
  other.seed = 2;
  EXPECT_FALSE(samePositions(first, SelfPlayer(other, nullptr).play(3)));
}

// Plies count from 0 at White's first move: move 3 gives 4 for White and 5 for Black.
int gamePly(const UnpackedPosition& u) { return 2 * (u.fullMove - 1) + (u.sideToMove == Black); }
int pawnCount(const UnpackedPosition& u) {
  return int(std::count_if(u.men, u.men + u.count, [](Piece p) { return pieceType(p) == Pawn; }));
}

// What is kept: no position in check, none where the search played a
// capture or promotion (seen where the next record is one ply later), the
// game's result everywhere, the first record marked.
TEST(SelfPlay, KeepsQuietPositionsWithTheGameResult) {
  initSliderTables();
  initEvalTables();
  const SelfPlayer player(quickSettings(), nullptr);
  int games = 0, adjacent = 0;
  for (std::uint64_t index = 0; index < 3; ++index) {
    const PlayedGame game = player.play(index);
    // A game may yield no records. The counts after the loop make sure that enough games and
    // neighbouring records were really checked.
    if (game.positions.empty()) continue;
    ++games;
    EXPECT_LE(game.plies, 160);
    UnpackedPosition before;
    for (std::size_t i = 0; i < game.positions.size(); ++i) {
      UnpackedPosition u;
      std::string error;
      ASSERT_TRUE(unpackPosition(game.positions[i], u, error)) << error;
      // Records one ply apart show the move played between them. A capture, en passant included,
      // lowers the number of men; a promotion keeps it but removes a pawn, so both counts are
      // compared. The test on i comes first because before is not filled until the first record is
      // done.
      if (i > 0 && gamePly(u) == gamePly(before) + 1) {
        ++adjacent;
        EXPECT_EQ(u.count, before.count) << positionFen(before);
        EXPECT_EQ(pawnCount(u), pawnCount(before)) << positionFen(before);
      }
      before = u;
      EXPECT_EQ(u.result, game.result);
      EXPECT_EQ(u.gameStart, i == 0);
      EXPECT_LT(std::abs(u.score), 10000);
      Board board;
      ASSERT_TRUE(board.setFromFen(positionFen(u)));
      EXPECT_FALSE(board.inCheck()) << positionFen(u);
      // Recording starts at ply 4, which is White's third move.
      EXPECT_GE(u.fullMove, 3);
    }
  }
  EXPECT_GT(games, 0);
  EXPECT_GT(adjacent, 20);
}

TEST(SelfPlay, OpeningLinesComeFromPgn) {
  initSliderTables();
  TempDir dir;
  dir.write("lines.pgn",
            "[Result \"*\"]\n\n1. e4 e5 2. Nf3 Nc6 *\n\n[Result \"*\"]\n\n1. d4 d5 2. Qxd5 *\n\n"
            "[Result \"*\"]\n\n1. c4 *\n");
  Openings lines;
  std::string error;
  ASSERT_TRUE(loadOpenings(dir.file("lines.pgn"), lines, error)) << error;
  ASSERT_EQ(lines.size(), 3u);
  // The illegal capture ends the second line after its legal part.
  EXPECT_EQ(lines.starts, (std::vector<std::uint32_t>{0, 4, 6, 7}));
  // A file without any game counts as a failure, not as an empty set of lines.
  dir.write("empty.pgn", "");
  EXPECT_FALSE(loadOpenings(dir.file("empty.pgn"), lines, error));
  EXPECT_FALSE(loadOpenings(dir.file("missing.pgn"), lines, error));
}

std::string fileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Through the tool: the file is the same with one worker or three, and
// datagen-text reads it back.
TEST(SelfPlay, DatagenFileDoesNotDependOnTheWorkerCount) {
  TempDir dir;
  // Everything but the worker count and the output name is the same in both runs, the seed
  // included.
  for (const char* threads : {"1", "3"}) {
    ProcessSpec job(OSTREL_TOOL_BINARY, {"datagen", "--out", dir.file(std::string("t") + threads), "--games", "4",
                                         "--nodes", "300", "--hash", "1", "--threads", threads, "--seed", "9"});
    job.timeout = std::chrono::minutes(3);
    const ProcessResult r = runProcess(job);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("done: games 4 "), std::string::npos) << r.err;
  }
  const std::string one = fileContent(dir.file("t1"));
  // Without this, two files with hardly any content would also pass as equal.
  EXPECT_GT(one.size(), 32u);
  EXPECT_EQ(one, fileContent(dir.file("t3")));

  const ProcessResult text =
      runProcess(ProcessSpec(OSTREL_TOOL_BINARY, {"datagen-text", "--limit", "2", dir.file("t1")}));
  EXPECT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 2) << text.out;
  EXPECT_NE(text.out.find(" | "), std::string::npos) << text.out;
  const ProcessResult summary =
      runProcess(ProcessSpec(OSTREL_TOOL_BINARY, {"datagen-text", "--summary", dir.file("t1")}));
  EXPECT_NE(summary.out.find("games 4 "), std::string::npos) << summary.out;

  // Five bytes less leave the last record incomplete. The tool must report that on its error
  // stream and exit with 1.
  dir.write("cut", one.substr(0, one.size() - 5));
  const ProcessResult cut = runProcess(ProcessSpec(OSTREL_TOOL_BINARY, {"datagen-text", dir.file("cut")}));
  EXPECT_EQ(cut.exitStatus, 1);
  EXPECT_NE(cut.err.find("truncated"), std::string::npos) << cut.err;
}

}  // namespace
}  // namespace ostrel::training
