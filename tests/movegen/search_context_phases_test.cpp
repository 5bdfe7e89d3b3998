// How the search's ordering tables steer the phased generator: killers in
// their own phases, the counter move at the head of the quiet moves, history
// ordering the rest, and killers that do not fit the position left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/board.h"
#include "core/move.h"
#include "movegen/movegen.h"
#include "movegen/search_context.h"

namespace ostrel {
namespace {

// 1.e4 e5 2.Nf3 Nc6, White to move; the only capture, Nxe5, loses the knight.
constexpr const char* Fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
constexpr int Ply = 2;

constexpr Move PrevNc6 = makeMove(57, 42, Knight);
constexpr Move D2D3 = makeMove(11, 19, Pawn);
constexpr Move Bb5 = makeMove(5, 33, Bishop);
constexpr Move D2D4 = makeMove(11, 27, Pawn);
constexpr Move Bc4 = makeMove(5, 26, Bishop);
constexpr Move A2A3 = makeMove(8, 16, Pawn);
constexpr Move Nc3 = makeMove(1, 18, Knight);
constexpr Move NxE5 = makeMove(21, 36, Knight, Empty, Pawn);

struct Handed {
  std::vector<Move> tried;    // without the skip-marked ones
  std::vector<Move> skipped;  // handed out with the skip mark
};

Handed drain(MoveGenerator& gen) {
  Handed h;
  int ordinal = -1, expectedOrdinal = 0;
  for (Move m = gen.nextMove(ordinal); m != NullMove; m = gen.nextMove(ordinal)) {
    EXPECT_EQ(ordinal, expectedOrdinal++);
    (isSkipped(m) ? h.skipped : h.tried).push_back(m);
  }
  return h;
}

bool sameLow32(std::vector<Move> a, std::vector<Move> b) {
  auto low = [](std::vector<Move>& v) {
    for (Move& m : v) m = std::uint32_t(m);
    std::sort(v.begin(), v.end());
  };
  low(a);
  low(b);
  return a == b;
}

class GeneratorWithContext : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(board.setFromFen(Fen)); }

  std::vector<Move> allMoves() {
    Move list[MoveGenerator::MaxMoves];
    MoveGenerator gen(board);
    const int n = gen.generateAll(list);
    return {list, list + n};
  }

  Board board;
  SearchContext ctx;
};

TEST_F(GeneratorWithContext, PhasesFollowHashKillersCounterHistory) {
  ctx.setKiller(D2D4, Ply);
  ctx.setKiller(Bb5, Ply);  // killer1 Bb5, killer2 d2-d4
  ctx.setCounterMove(PrevNc6, Bc4);
  ctx.history[makePiece(White, Knight)][18] = 500;
  ctx.history[makePiece(White, Pawn)][16] = 300;
  ctx.counterHistory[Knight - 1][42][Pawn - 1][16] = 300;

  MoveGenerator gen(board, &ctx, Ply, D2D3, PrevNc6);
  const Handed h = drain(gen);

  struct Expected {
    Move move;
    MovePhase phase;
  } head[] = {{D2D3, PhaseHashMove},   {Bb5, PhaseKiller1}, {D2D4, PhaseKiller2},
              {Bc4, PhaseCounterMove}, {A2A3, PhaseQuiet},  {Nc3, PhaseQuiet}};
  ASSERT_GE(h.tried.size(), std::size(head) + 1);
  for (std::size_t i = 0; i < std::size(head); ++i) {
    EXPECT_TRUE(movesEqual(h.tried[i], head[i].move)) << "position " << i;
    EXPECT_EQ(phaseOf(h.tried[i]), head[i].phase) << "position " << i;
  }
  for (std::size_t i = std::size(head); i + 1 < h.tried.size(); ++i)
    EXPECT_EQ(phaseOf(h.tried[i]), PhaseQuiet) << "position " << i;
  EXPECT_TRUE(movesEqual(h.tried.back(), NxE5));
  EXPECT_EQ(phaseOf(h.tried.back()), PhaseLosingCapture);

  // The hash move and the killers come again among the quiet moves, marked.
  EXPECT_TRUE(sameLow32(h.skipped, {D2D3, Bb5, D2D4}));
  EXPECT_TRUE(sameLow32(h.tried, allMoves())) << "every move exactly once";
}

// A killer that does not fit this position is not handed out; the other
// killer still is, in its own phase.
TEST_F(GeneratorWithContext, KillerThatIsNotValidHereIsLeftOut) {
  struct Case {
    const char* what;
    Move killer;
  } cases[] = {
      {"destination holds an own man", makeMove(1, 11, Knight)},
      {"destination holds an enemy man", makeMove(21, 36, Knight)},
      {"origin is empty", makeMove(20, 28, Pawn)},
      {"another piece on the origin", makeMove(5, 20, Knight)},
      {"blocked slider", makeMove(0, 16, Rook)},
      {"castling through a bishop", WhiteKingsideCastle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx.clear();
    ctx.setKiller(Bb5, Ply);
    ctx.setKiller(c.killer, Ply);  // the bad one is killer1, Bb5 killer2
    MoveGenerator gen(board, &ctx, Ply, NullMove, PrevNc6);
    const Handed h = drain(gen);
    for (Move m : h.tried) EXPECT_NE(phaseOf(m), PhaseKiller1);
    ASSERT_FALSE(h.tried.empty());
    EXPECT_TRUE(movesEqual(h.tried[0], Bb5));
    EXPECT_EQ(phaseOf(h.tried[0]), PhaseKiller2);
    EXPECT_TRUE(sameLow32(h.tried, allMoves())) << "nothing extra, nothing lost";
  }
}

TEST_F(GeneratorWithContext, KillerEqualToHashMoveComesOnce) {
  ctx.setKiller(Bb5, Ply);
  MoveGenerator gen(board, &ctx, Ply, Bb5, PrevNc6);
  const Handed h = drain(gen);
  EXPECT_EQ(phaseOf(h.tried[0]), PhaseHashMove);
  EXPECT_EQ(std::count_if(h.tried.begin(), h.tried.end(), [](Move m) { return movesEqual(m, Bb5); }), 1);
  EXPECT_TRUE(sameLow32(h.tried, allMoves()));
}

// The counter move belongs to the previous move's piece type and
// destination; without a previous move, or at another ply's killers, the
// tables give nothing.
TEST_F(GeneratorWithContext, CounterMoveAndKillersNeedTheirKey) {
  struct Case {
    const char* what;
    int ply;
    Move previous;
    bool counter;
    bool killer;
  } cases[] = {
      {"same previous move", Ply, PrevNc6, true, true},
      {"other man to the same square", Ply, makeMove(50, 42, Knight), true, true},
      {"previous move to another square", Ply, makeMove(62, 45, Knight), false, true},
      {"no previous move", Ply, NullMove, false, true},
      {"killers of another ply", Ply + 1, PrevNc6, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx.clear();
    ctx.setKiller(Nc3, Ply);
    ctx.setCounterMove(PrevNc6, Bc4);
    MoveGenerator gen(board, &ctx, c.ply, NullMove, c.previous);
    const Handed h = drain(gen);
    const auto tagged = [&](MovePhase p) {
      return std::find_if(h.tried.begin(), h.tried.end(), [p](Move m) { return phaseOf(m) == p; });
    };
    const auto counter = tagged(PhaseCounterMove);
    const auto killer = tagged(PhaseKiller1);
    EXPECT_EQ(counter != h.tried.end(), c.counter);
    if (c.counter && counter != h.tried.end()) {
      EXPECT_TRUE(movesEqual(*counter, Bc4));
    }
    EXPECT_EQ(killer != h.tried.end(), c.killer);
    EXPECT_TRUE(sameLow32(h.tried, allMoves()));
  }
}

}  // namespace
}  // namespace ostrel
