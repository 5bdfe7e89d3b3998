#include "eval/wdl.h"

#include <gtest/gtest.h>

#include "core/board.h"

namespace ostrel {
namespace {

// What any reading of the chances needs: they sum to 1000, a better score
// never wins less or loses more, the sides mirror, mates are certain, and
// an even endgame is drawn more often than an even opening.
TEST(WinDrawLoss, ChancesBehaveLikeChances) {
  for (int material : {0, 4, 16, 40, 78, 100}) {
    WinDrawLoss before = winDrawLoss(-MATE_RANGE + 1, material);
    for (Score s = -MATE_RANGE + 1; s < MATE_RANGE; s += 37) {
      const WinDrawLoss w = winDrawLoss(s, material);
      SCOPED_TRACE(std::to_string(s) + " " + std::to_string(material));
      EXPECT_EQ(w.win + w.draw + w.loss, 1000);
      EXPECT_TRUE(w.win >= 0 && w.draw >= 0 && w.loss >= 0);
      EXPECT_GE(w.win, before.win);
      EXPECT_LE(w.loss, before.loss);
      const WinDrawLoss mirrored = winDrawLoss(Score(-s), material);
      EXPECT_EQ(w.win, mirrored.loss);
      before = w;
    }
    EXPECT_EQ(winDrawLoss(MATE - 1, material).win, 1000);
    EXPECT_EQ(winDrawLoss(-MATE + 2, material).loss, 1000);
  }
  EXPECT_GT(winDrawLoss(0, 10).draw, winDrawLoss(0, 78).draw);
  // Eight pawns up is won in any phase; a tenth of a pawn is no win.
  EXPECT_GT(winDrawLoss(1024, 78).win, 900);
  EXPECT_GT(winDrawLoss(1024, 12).win, 900);
  EXPECT_LT(winDrawLoss(13, 78).win, 500);
}

TEST(WinDrawLoss, MaterialCountsBothSides) {
  Board board;
  board.setToStart();
  EXPECT_EQ(wdlMaterial(board), 78);
  ASSERT_TRUE(board.setFromFen("4k3/8/8/8/8/8/4P3/2B1K2R w K - 0 1"));
  EXPECT_EQ(wdlMaterial(board), 9);
}

}  // namespace
}  // namespace ostrel
