/*
 * Checks the tables a SearchContext keeps for ordering moves: killers by ply, counter moves and
 * counter-move history keyed by the previous move, and history by coloured piece and destination.
 * The fixture builds a fresh context for each test, so no state passes between them. Tests fill
 * the tables through the setters and updateHistory, or write starting values straight into the
 * arrays, then read the results back. No board is involved, so the moves need the right fields but
 * not legality.
 */
#include "movegen/search_context.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/move.h"

namespace ostrel {
namespace {

constexpr Move mv(Square from, Square to, PieceType piece, PieceType captured = Empty) {
  return makeMove(from, to, piece, Empty, captured);
}

// Squares count up from a1 = 0 rank by rank, so c3 is 2 * 8 + 2 = 18.
constexpr Square A3 = 16, C3 = 18, F3 = 21, E4 = 28, D5 = 35, E5 = 36, F6 = 45;

class SearchContextTest : public ::testing::Test {
 protected:
  SearchContext ctx;
};

TEST_F(SearchContextTest, StartsCleared) {
  EXPECT_EQ(ctx.killerOne(0), NullMove);
  EXPECT_EQ(ctx.killerTwo(SearchContext::MaxPly - 1), NullMove);
  EXPECT_EQ(ctx.historyScore(makePiece(Black, King), 63), 0);
  EXPECT_EQ(ctx.counterMove(mv(12, 28, Pawn)), NullMove);
  EXPECT_EQ(ctx.counterHistoryScore(mv(12, 28, Pawn), mv(6, 21, Knight)), 0);
}

TEST_F(SearchContextTest, KillerReplacement) {
  const Move a = mv(6, F3, Knight), b = mv(1, C3, Knight);
  ctx.setKiller(a, 4);
  ctx.setKiller(b, 4);
  EXPECT_EQ(ctx.killerOne(4), b);
  EXPECT_EQ(ctx.killerTwo(4), a);

  // The same move again (tags differ, low 32 bits equal) keeps killer2.
  ctx.setKiller(b | Move(6) << 56, 4);
  // Had the tagged b counted as a new move, the first b would have moved down to killer2 and
  // pushed a out.
  EXPECT_EQ(ctx.killerTwo(4), a);
  EXPECT_EQ(ctx.killerOne(3), NullMove);

  ctx.clearKillers();
  EXPECT_EQ(ctx.killerOne(4), NullMove);
  EXPECT_EQ(ctx.killerTwo(4), NullMove);
}

TEST_F(SearchContextTest, PliesOutsideTheTableAreIgnored) {
  ctx.setKiller(mv(6, F3, Knight), SearchContext::MaxPly);
  ctx.setKiller(mv(6, F3, Knight), -1);
  EXPECT_EQ(ctx.killerOne(SearchContext::MaxPly), NullMove);
  EXPECT_EQ(ctx.killerOne(-1), NullMove);
}

TEST_F(SearchContextTest, CounterMoveByPreviousTypeAndDestination) {
  const Move reply = mv(6, F3, Knight);
  // E4 + 8 is 36, which is e5. The origin is not part of the key, so 52 to 36 and 51 to 36 meet in
  // one entry.
  ctx.setCounterMove(mv(52, E4 + 8, Pawn), reply);
  // Another pawn reaching the same square shares the entry; a knight does not.
  EXPECT_EQ(ctx.counterMove(mv(51, E4 + 8, Pawn)), reply);
  EXPECT_EQ(ctx.counterMove(mv(45, E4 + 8, Knight)), NullMove);
  ctx.setCounterMove(NullMove, reply);
  EXPECT_EQ(ctx.counterMove(NullMove), NullMove);
}

// Depth 40 quarter plies: b = 10, bonus 100; entries decay by 10/64 first.
TEST_F(SearchContextTest, HistoryUpdateRewardsBestAndPenalisesOthers) {
  const Move prev = mv(52, 36, Pawn);
  const Move q1 = mv(6, F3, Knight), q2 = mv(11, 27, Pawn), cap = mv(21, D5, Knight, Pawn);
  const Move best = mv(1, C3, Knight);
  ctx.history[makePiece(White, Knight)][F3] = 640;
  ctx.history[makePiece(White, Knight)][C3] = -640;
  ctx.history[makePiece(White, Knight)][D5] = 500;
  ctx.counterHistory[Pawn - 1][36][Knight - 1][C3] = 6400;

  const std::vector<Move> searched = {q1, cap, q2, best};
  ctx.updateHistory(searched.data(), int(searched.size()), best, 40, White, 3, prev);

  // A touched entry keeps 10/64 of its old value before the bonus or penalty: 640 becomes 100,
  // then 100 - 100 = 0, while the counter entry 6400 below becomes 1000 + 100 = 1100.
  EXPECT_EQ(ctx.history[makePiece(White, Knight)][F3], 640 * 10 / 64 - 100);
  EXPECT_EQ(ctx.history[makePiece(White, Pawn)][27], -100);
  EXPECT_EQ(ctx.history[makePiece(White, Knight)][C3], -640 * 10 / 64 + 100);
  EXPECT_EQ(ctx.history[makePiece(White, Knight)][D5], 500) << "captures are left alone";
  EXPECT_EQ(ctx.counterHistoryScore(prev, best), 6400 * 10 / 64 + 100);
  EXPECT_EQ(ctx.counterHistoryScore(prev, q1), -100);
  EXPECT_EQ(ctx.counterHistoryScore(prev, cap), 0);
}

TEST_F(SearchContextTest, HistoryUpdateWithoutSearchedMovesRewardsBestOnly) {
  const Move best = mv(62, F6, Knight);
  const Move prev = mv(12, E4, Pawn);
  // 23 quarter plies round down to 5 whole ones, and 5 * 5 = 25 is added to a zero entry.
  ctx.updateHistory(nullptr, 0, best, 23, Black, 2, prev);  // b = 5
  EXPECT_EQ(ctx.historyScore(makePiece(Black, Knight), F6), 25);
  EXPECT_EQ(ctx.historyScore(makePiece(White, Knight), F6), 0);
  EXPECT_EQ(ctx.counterHistoryScore(prev, best), 25);
}

// Counter-move history is left alone at the root and after a null move.
TEST_F(SearchContextTest, CounterHistoryNeedsPlyAndPreviousMove) {
  const Move best = mv(1, A3, Knight);
  const Move prev = mv(52, E5, Pawn);
  struct Case {
    int ply;
    Move previous;
  } cases[] = {{0, prev}, {5, NullMove}};
  for (const Case& c : cases) {
    ctx.updateHistory(&best, 1, best, 8, White, c.ply, c.previous);
    EXPECT_EQ(ctx.counterHistoryScore(prev, best), 0) << "ply " << c.ply;
  }
  // Plain history needs neither condition: depth 8 gives b = 2 and a bonus of 4 in both rounds.
  EXPECT_GT(ctx.historyScore(makePiece(White, Knight), A3), 0);
}

// Entries at the bounds stay inside them; the depth factor saturates at 15 plies.
TEST_F(SearchContextTest, HistoryStaysWithinBounds) {
  const Move best = mv(6, F3, Knight), other = mv(1, C3, Knight);
  const Move prev = mv(52, E5, Pawn);
  // 60 quarter plies are exactly 15 plies and 1000 would be 250, so equal results show the cap.
  // 65535 * 15 / 64 truncates to 15359, and 225 more gives 15584; the negative entry must mirror
  // this, so its division truncates toward zero too.
  for (int depth : {60, 1000}) {
    ctx.history[makePiece(White, Knight)][F3] = 65535;
    ctx.history[makePiece(White, Knight)][C3] = -65535;
    ctx.counterHistory[Pawn - 1][E5][Knight - 1][F3] = 65535;
    const Move searched[] = {other, best};
    ctx.updateHistory(searched, 2, best, depth, White, 1, prev);
    EXPECT_EQ(ctx.historyScore(makePiece(White, Knight), F3), 65535 * 15 / 64 + 225);
    EXPECT_EQ(ctx.historyScore(makePiece(White, Knight), C3), -(65535 * 15 / 64 + 225));
    EXPECT_EQ(ctx.counterHistoryScore(prev, best), 65535 * 15 / 64 + 225);
  }
}

TEST_F(SearchContextTest, ClearResetsEverything) {
  const Move m = mv(6, F3, Knight), prev = mv(52, E5, Pawn);
  ctx.setKiller(m, 1);
  ctx.setCounterMove(prev, m);
  // Ply 1 with a real previous move makes this fill counter-move history as well; at ply 0 that
  // table would stay zero and its check below would show nothing.
  ctx.updateHistory(&m, 1, m, 40, White, 1, prev);
  ctx.clear();
  EXPECT_EQ(ctx.killerOne(1), NullMove);
  EXPECT_EQ(ctx.counterMove(prev), NullMove);
  EXPECT_EQ(ctx.historyScore(makePiece(White, Knight), F3), 0);
  EXPECT_EQ(ctx.counterHistoryScore(prev, m), 0);
}

}  // namespace
}  // namespace ostrel
