// The accumulators kept through make and undo equal a refresh from the
// board, along random games that play every kind of move.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "movegen/generate.h"
#include "movegen/movegen.h"
#include "nnue/accumulator.h"
#include "nnue/kernels.h"
#include "support/nnue_nets.h"

namespace ostrel {
namespace {

// Castling both ways for both sides, en passant chances, promotions with and
// without capture; Chess960 castling where the king lands on its rook's
// square or does not move at all.
const char* const StartFens[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/1P4P1/8/2pP4/8/8/1p4p1/R3K2R w KQkq c6 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAgb - 0 1",
    "r5kr/pppppppp/8/8/8/8/PPPPPPPP/R5KR w HAha - 0 1",
};

// The first five are the kinds the games must have played at least once by the end. KindCount
// sizes the seen array and is also kindOfMove's answer for an ordinary move, so it has to stay
// last.
enum Kind { Castle, EnPassantCapture, QuietPromotion, CapturePromotion, NullStep, KindCount };

// Null moves are not among the answers: the game loop makes them itself and marks NullStep there.
Kind kindOfMove(Move m) {
  if (isCastling(m)) return Castle;
  if (isEnPassant(m)) return EnPassantCapture;
  if (isPromotion(m)) return isCapture(m) ? CapturePromotion : QuietPromotion;
  return KindCount;
}

TEST(Accumulators, IncrementalEqualsRefreshAlongRandomGames) {
  initSliderTables();
  const NetworkImage image = randomNetwork(128, 4, nnue::Activation::SCReLU, 77);
  std::string error;
  const auto net = nnue::Network::fromBytes(image.bytes(), error);
  ASSERT_TRUE(net) << error;
  // With a fixed seed, and the raw output reduced by % instead of a library distribution, the same
  // games come up on every run, so a failure can be repeated.
  std::mt19937_64 rng(2024);
  auto chance = [&rng](int percent) { return int(rng() % 100) < percent; };
  bool seen[KindCount] = {};
  nnue::AccumulatorStack stack, fresh;

  for (const char* fen : StartFens)
    for (int game = 0; game < 12; ++game) {
      Board board;
      ASSERT_TRUE(board.setFromFen(fen));
      stack.reset(*net);
      // Each move is kept with the board state from before it, which is what undoMove and undoNull
      // take to restore the position.
      std::vector<std::pair<Move, BoardState>> line;
      for (int step = 0; step < 300; ++step) {
        Move moves[MoveGenerator::MaxMoves];
        const int count = generateLegal(board, moves);
        // Going back is forced when the position has no legal move or the line is 60 plies long,
        // and otherwise happens in 30 of 100 steps. An empty line has nothing to undo.
        const bool back = !line.empty() && (count == 0 || int(line.size()) >= 60 || chance(30));
        if (back) {
          // Copied out, not bound by reference, because pop_back destroys the element before the
          // undo uses it.
          const auto [m, st] = line.back();
          line.pop_back();
          if (isNullMove(m))
            board.undoNull(st);
          else
            board.undoMove(m, st);
          stack.pop();
        } else if (!board.inCheck() && chance(8)) {
          line.push_back({NullMove, board.state()});
          stack.pushNull();
          board.doNull();
          seen[NullStep] = true;
        } else if (count > 0) {
          // Special moves are rare in random play: prefer them when there are any.
          std::vector<Move> special;
          for (int i = 0; i < count; ++i)
            if (kindOfMove(moves[i]) != KindCount) special.push_back(moves[i]);
          const Move m = !special.empty() && chance(50) ? special[rng() % special.size()] : moves[rng() % count];
          if (kindOfMove(m) != KindCount) seen[kindOfMove(m)] = true;
          line.push_back({m, board.state()});
          // The stack gets the board as it stands before the move, so this call has to come ahead
          // of doMove.
          stack.pushMove(board, m);
          board.doMove(m);
        }
        // Checking at only some of the steps lets several pushes and pops pile up between two
        // evaluations, so the stack must also catch up over more than one move.
        if (chance(40)) {
          fresh.reset(*net);
          ASSERT_EQ(stack.evaluate(board), fresh.evaluate(board)) << board.fen();
          ASSERT_TRUE(stack.matchesRefresh(board)) << board.fen();
        }
      }
    }
  for (int k = 0; k < KindCount; ++k) EXPECT_TRUE(seen[k]) << "move kind " << k << " never played";
  // A stack that refreshed from the board each time would pass the comparisons above too; this
  // shows that most of the work was really incremental.
  EXPECT_GT(stack.updateCount(), stack.refreshCount());
}

TEST(Accumulators, UpdateKernelAddsAndRemovesRows) {
  std::mt19937 rng(5);
  const int width = 192;
  std::vector<std::int16_t> rows[5], src(width);
  for (auto& r : rows) {
    r.resize(width);
    for (auto& x : r) x = std::int16_t(rng());
  }
  for (auto& x : src) x = std::int16_t(rng());
  // With nothing added and nothing removed the kernel has to copy the source row unchanged.
  for (int added = 0; added <= 2; ++added)
    for (int removed = 0; removed <= 2; ++removed) {
      const std::int16_t* a[2] = {rows[0].data(), rows[1].data()};
      const std::int16_t* r[2] = {rows[2].data(), rows[3].data()};
      std::vector<std::int16_t> dst(width), inPlace = src;
      nnue::kernels::update(dst.data(), src.data(), a, added, r, removed, width);
      // Here source and destination are the same row, so the kernel may not read an element again
      // after writing it.
      nnue::kernels::update(inPlace.data(), inPlace.data(), a, added, r, removed, width);
      for (int i = 0; i < width; ++i) {
        // The sum is built in int and cut to 16 bits when compared, so the kernel must wrap around
        // and not saturate: 30000 + 10000 is expected as -25536.
        int v = src[i];
        for (int k = 0; k < added; ++k) v += a[k][i];
        for (int k = 0; k < removed; ++k) v -= r[k][i];
        ASSERT_EQ(dst[i], std::int16_t(v)) << added << "+ " << removed << "- at " << i;
        ASSERT_EQ(inPlace[i], std::int16_t(v)) << added << "+ " << removed << "- in place at " << i;
      }
    }
}

}  // namespace
}  // namespace ostrel
