// The thread pool and the stop controls: several threads searching,
// stopping and resizing (run under ThreadSanitizer by make test-tsan).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "movegen/root_moves.h"
#include "search/controller.h"

namespace ostrel {
namespace {

const char* const Middlegame = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

Board position(const std::string& fen) {
  // The static makes the tables get filled once, before the first board is read.
  static const bool ready = (initSliderTables(), initEvalTables(), true);
  (void)ready;
  Board b;
  EXPECT_TRUE(b.setFromFen(fen));
  return b;
}

SearchOptions options(int threads) {
  SearchOptions o;
  o.hashTableSize = 8u << 20;
  o.ncpus = threads;
  return o;
}

bool legalAt(const Board& b, Move m) {
  // The generator is given a copy, as the caller's board is const.
  Board copy = b;
  RootMoveGenerator gen(copy);
  for (const RootMove& rm : gen.rootMoves)
    if (movesEqual(rm.move, m)) return true;
  return false;
}

TEST(SearchConcurrent, StopFromAnotherThreadEndsAnInfiniteSearchWithALegalMove) {
  const Board b = position(Middlegame);
  // One thread covers the search without helpers, three the case where the others have to stop as
  // well.
  for (int threads : {1, 3}) {
    SearchController controller(options(threads));
    controller.setTraceFunction([](const std::string&) {});
    Statistics stats;
    std::chrono::steady_clock::time_point stopAt;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // The time is taken just before the request, so the measured delay includes the request
      // itself. The main thread reads it only after the join, which keeps the two from racing.
      stopAt = std::chrono::steady_clock::now();
      controller.requestStop();
    });
    const Move m = controller.findBestMove(b, SearchLimits::infinite(), stats);
    // Taken before the join, so that waiting for the stopper does not count towards the 500 ms.
    const auto returned = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_TRUE(legalAt(b, m)) << threads;
    EXPECT_LT(returned - stopAt, std::chrono::milliseconds(500)) << threads;
    controller.clearStopRequest();
  }
}

TEST(SearchConcurrent, PonderHitTurnsAnInfiniteSearchIntoATimedOne) {
  const Board b = position(Middlegame);
  SearchController controller(options(2));
  Statistics stats;
  SearchLimits ponder = SearchLimits::infinite();
  ponder.background = true;
  std::thread hit([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The hit comes about 150 ms into the search and replaces the open-ended limit with 400 ms.
    controller.ponderHit(SearchLimits::fixedTime(400));
  });
  const auto start = std::chrono::steady_clock::now();
  const Move m = controller.runBackground(b, ponder, stats);
  const auto took = std::chrono::steady_clock::now() - start;
  hit.join();
  EXPECT_TRUE(legalAt(b, m));
  // The lower bound holds whether the 400 ms run from the start or from the hit, which would end
  // at about 550 ms. Without the hit the search would not end at all.
  EXPECT_GE(took, std::chrono::milliseconds(390));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  EXPECT_FALSE(controller.searching());
}

TEST(SearchConcurrent, StopRequestedBeforeTheStartStillGivesAMove) {
  const Board b = position(Middlegame);
  SearchController controller(options(2));
  // A request made before the start is not forgotten: it must end the infinite search, but only
  // once there is a legal move to return.
  controller.requestStop();
  Statistics stats;
  const Move m = controller.findBestMove(b, SearchLimits::infinite(), stats);
  EXPECT_TRUE(legalAt(b, m));
  EXPECT_TRUE(movesEqual(stats.bestLine[0], m));
}

TEST(SearchConcurrent, PoolSearchesAndResizes) {
  const Board b = position(Middlegame);
  SearchController controller(options(4));
  // The order both shrinks and grows the pool. It ends at 3, the count that the out-of-range
  // values below must leave in place.
  for (int threads : {4, 2, 5, 1, 3}) {
    controller.setThreadCount(threads);
    EXPECT_EQ(controller.threadCount(), threads);
    Statistics stats;
    SearchLimits limits = SearchLimits::depthLimit(7);
    const Move m = controller.findBestMove(b, limits, stats);
    EXPECT_TRUE(legalAt(b, m)) << threads;
    EXPECT_GE(stats.completedDepth, 7) << threads;
    EXPECT_GT(stats.nodes.load(), 0u);
  }
  // Out of range: nothing changes.
  for (int bad : {0, 65, -3}) {
    controller.setThreadCount(bad);
    EXPECT_EQ(controller.threadCount(), 3);
  }
}

TEST(SearchConcurrent, SettingsDuringASearchWaitForTheNextOne) {
  const Board b = position(Middlegame);
  SearchController controller(options(2));
  controller.setTraceFunction([](const std::string&) {});
  Statistics stats;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Called in the middle of the search, this must neither disturb the running threads nor take
    // effect yet.
    controller.setThreadCount(3);
    // The search writes its statistics while this thread reads them, so the reads are made under
    // the controller's lock.
    std::lock_guard<std::mutex> guard(controller.statisticsLock());
    (void)stats.bestLine[0];
    (void)stats.nodes.load();
  });
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    controller.requestStop();
  });
  controller.findBestMove(b, SearchLimits::infinite(), stats);
  other.join();
  stopper.join();
  // The old count still stands after the search has ended; the new one is taken up when the next
  // search starts.
  EXPECT_EQ(controller.threadCount(), 2);
  // A request left standing would also end the following search.
  controller.clearStopRequest();
  controller.findBestMove(b, SearchLimits::depthLimit(3), stats);
  EXPECT_EQ(controller.threadCount(), 3);
}

}  // namespace
}  // namespace ostrel
