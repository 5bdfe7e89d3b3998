// The search probing real Syzygy tables through its hook.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "movegen/notation.h"
#include "search/controller.h"
#include "search/syzygy_prober.h"
#include "tablebases/syzygy.h"

namespace ostrel {
namespace {

// Five men, so the root is not in the tables; taking the rook leads into them.
const char* const FiveMen = "8/8/2k5/8/8/8/3r4/K2Q3R w - - 0 1";

class SyzygySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    initSliderTables();
    initEvalTables();
  }
  void TearDown() override { freeTablebases(); }

  static SearchOptions tableOptions(int threads) {
    SearchOptions o;
    o.hashTableSize = 4u << 20;
    o.ncpus = threads;
    o.useTablebases = 1;
    o.syzygyProbeDepth = 1;
    return o;
  }
  static Board position(const char* fen) {
    Board b;
    EXPECT_TRUE(b.setFromFen(fen));
    return b;
  }
  // Searches FiveMen with the tables; the board is left after the best move.
  // One thread takes the rook into the tables' win; with several, a helper
  // may find a forced mate by another move first (Qf3+), which outscores it.
  static void searchFiveMen(SearchController& controller, int depth, Board& board, Statistics& stats) {
    controller.setTablebaseProber(&syzygyProber());
    board = position(FiveMen);
    const Move best = controller.findBestMove(board, SearchLimits::depthLimit(depth), stats);
    const std::string san = moveText(board, best, SanFormat);
    if (controller.threadCount() == 1)
      EXPECT_EQ(san, "Qxd2");
    else
      EXPECT_TRUE(san == "Qxd2" || stats.displayValue >= MATE_RANGE) << san << " " << stats.displayValue;
    EXPECT_GT(stats.tbHits.load(), 0u);
    EXPECT_GE(stats.tbProbes, stats.tbHits.load());
    board.doMove(best);
  }
};

#define OPEN_TABLES()                                 \
  OSTREL_REQUIRE_SHARED(wdlFile, "syzygy/KQvK.rtbw"); \
  ASSERT_EQ(initTablebases(std::filesystem::path(wdlFile).parent_path().string(), "").largest, 4)

TEST_F(SyzygySearch, InTreeHitsAreStoredAsTablebaseEntries) {
  OPEN_TABLES();
  SearchController controller(tableOptions(1));
  Board board;
  Statistics stats;
  searchFiveMen(controller, 6, board, stats);
  EXPECT_EQ(stats.tbValue, INVALID_SCORE);  // the root itself is not in the tables
  HashEntryCopy e;
  ASSERT_NE(controller.table().probe(hashKey(board.hashCode, 0), 0, controller.age(), e), NoHit);
  EXPECT_TRUE(e.isTablebase());
  EXPECT_EQ(e.score(), TABLEBASE_LOSS);  // for Black, to move
}

TEST_F(SyzygySearch, WithoutTheOptionOrTheHookNothingIsProbed) {
  OPEN_TABLES();
  for (bool option : {false, true}) {
    SearchOptions o = tableOptions(1);
    o.useTablebases = option;
    SearchController controller(o);
    if (!option) controller.setTablebaseProber(&syzygyProber());  // installed but switched off
    Statistics stats;
    controller.findBestMove(position(FiveMen), SearchLimits::depthLimit(6), stats);
    EXPECT_EQ(stats.tbProbes, 0u) << option;
    EXPECT_EQ(stats.tbHits.load(), 0u) << option;
  }
}

// Helper threads map the tables lazily at the same time as thread 0.
TEST_F(SyzygySearch, ConcurrentThreadsProbeTablesThatOpenDuringTheSearch) {
  OPEN_TABLES();
  SearchController controller(tableOptions(4));
  Board board;
  Statistics stats;
  searchFiveMen(controller, 8, board, stats);
}

}  // namespace
}  // namespace ostrel
