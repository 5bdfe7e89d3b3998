/*
 * Checks the attack lookups and geometry tables against answers worked out another way: a plain
 * ray walk for the sliders, portable routines for bit extract and deposit, and squares counted by
 * hand for the rest. Squares run from 0 on a1 to 63 on h8, eight to a rank, so b3 is 17. The
 * random generators have fixed seeds, so a failure comes back on the next run.
 */
#include "core/attacks.h"

#include <gtest/gtest.h>

#include <random>

namespace ostrel {
namespace {

Bitboard bits(std::initializer_list<Square> squares) {
  Bitboard b = 0;
  for (Square s : squares) setBit(b, s);
  return b;
}

constexpr Square A1 = 0, B1 = 1, C2 = 10, A2 = 8, B2 = 9, B3 = 17, D4 = 27, E4 = 28, E5 = 36, F6 = 45, G7 = 54,
                 H1 = 7, H8 = 63, A8 = 56, A3 = 16, A5 = 32, C1 = 2;

// Slider attacks by walking each ray square by square.
Bitboard slowSlider(Square sq, Bitboard occ, const int (&steps)[4]) {
  Bitboard result = 0;
  for (int step : steps) {
    for (Square s = sq;;) {
      const int f = fileOf(s);
      const Square next = s + step;
      // A step that leaves the board sideways shows as a jump in file: h1 (7) plus 1 is 8, which
      // is a2, seven files away.
      if (next < 0 || next > 63 || std::abs(fileOf(next) - f) > 1) break;
      s = next;
      // The blocker's square is set before the walk stops, since a slider attacks the piece that
      // blocks it.
      setBit(result, s);
      if (testBit(occ, s)) break;
    }
  }
  return result;
}

constexpr int RookSteps[4] = {1, -1, 8, -8};
constexpr int BishopSteps[4] = {7, -7, 9, -9};

TEST(Bitboard, ExtractAndDepositAgreeWithPortableVersions) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const Bitboard v = rng(), m = rng() & rng();
    EXPECT_EQ(pext(v, m), pextPortable(v, m));
    EXPECT_EQ(pdep(v, m), pdepPortable(v, m));
    // Shifting a 64-bit value by 64 is undefined, so the mask below needs fewer than 64 set bits.
    ASSERT_LT(popCount(m), 64);
    // Deposit then extract through one mask keeps as many low bits as the mask has: with three
    // bits set, v & 7.
    EXPECT_EQ(pext(pdep(v, m), m), v & ((Bitboard(1) << popCount(m)) - 1));
  }
}

TEST(SliderTables, LookupsMatchRayWalkForRandomOccupancies) {
  std::mt19937_64 rng(42);
  for (Square sq = 0; sq < 64; ++sq) {
    for (int i = 0; i < 300; ++i) {
      const Bitboard occ = rng() & rng();
      ASSERT_EQ(rookAttacks(sq, occ), slowSlider(sq, occ, RookSteps)) << sq;
      ASSERT_EQ(bishopAttacks(sq, occ), slowSlider(sq, occ, BishopSteps)) << sq;
      ASSERT_EQ(queenAttacks(sq, occ), rookAttacks(sq, occ) | bishopAttacks(sq, occ));
    }
  }
}

TEST(SliderTables, LayoutAndEdgeCases) {
  EXPECT_EQ(popCount(rookAttacks(A1, 0)), 14);
  EXPECT_EQ(RookSlider[A1].relevantMask, bits({1, 2, 3, 4, 5, 6, 8, 16, 24, 32, 40, 48}));
  // The a1 mask has 12 squares, so its slice holds 2^12 = 4096 entries, one per occupancy of them.
  EXPECT_EQ(RookSlider[B1].offset - RookSlider[A1].offset, 4096u);
  EXPECT_EQ(RookSlider[A1].offset, 5248u);  // bishop slices come first
  EXPECT_EQ(RookSlider[63].offset + (1u << popCount(RookSlider[63].relevantMask)), unsigned(SliderTableSize));
  EXPECT_EQ(SliderTableSize, 107648);
  // A blocker on f6 stops the bishop on d4 there.
  const Bitboard d4 = bishopAttacks(D4, bits({F6}));
  EXPECT_TRUE(testBit(d4, E5) && testBit(d4, F6));
  EXPECT_FALSE(testBit(d4, G7));
  // Edge squares at the end of a ray are not relevant.
  EXPECT_EQ(rookAttacks(A1, bits({H1})), rookAttacks(A1, 0));
  EXPECT_EQ(bishopAttacks(D4, bits({H8, A1})), bishopAttacks(D4, 0));
}

TEST(ConstantTables, GeometryCases) {
  EXPECT_EQ(KnightAttacks[A1], bits({B3, C2}));
  EXPECT_EQ(popCount(KingAttacks[E4]), 8);
  EXPECT_EQ(KingAttacks[A1], bits({B1, A2, B2}));
  EXPECT_EQ(PawnAttackers[B3][White], bits({A2, C2}));
  EXPECT_EQ(PawnAttackers[A1][White], 0u);
  EXPECT_EQ(PawnAttackers[A1][Black], bits({B2}));
  EXPECT_EQ(RookLines[A1], 0x01010101010101FFULL);
  EXPECT_FALSE(testBit(BishopLines[D4], D4));
  EXPECT_EQ(BishopLines[D4], DiagonalA1H8[D4] | DiagonalA8H1[D4]);
  EXPECT_TRUE(testBit(DiagonalA1H8[D4], H8));
  EXPECT_TRUE(testBit(DiagonalA8H1[D4], 48));  // a7
  EXPECT_EQ(Ray[RayNorth][A1], FileA & ~bits({A1}));
  EXPECT_EQ(ray(-9, D4), bits({18, B2, A1}));
  // Files -1 and 8 are valid, empty entries, so a neighbour of the a or h file can be looked up
  // without a range test.
  EXPECT_EQ(FileMask[-1], 0u);
  EXPECT_EQ(FileMask[8], 0u);
  EXPECT_EQ(FileMask[0], FileA);
  EXPECT_EQ(RankMask[7], Rank8);
  EXPECT_EQ(SeventhRank[White], RankMask[6]);
  EXPECT_EQ(SeventhRank[Black], RankMask[1]);
  // The colour is that of the pawn that advanced two squares: White's on a4 has b4 beside it.
  EXPECT_EQ(EnPassantNeighbours[0][White], bits({25}));      // b4
  EXPECT_EQ(EnPassantNeighbours[1][Black], bits({32, 34}));  // a5, c5
  EXPECT_EQ(RelativeRank[0][White], 1);
  EXPECT_EQ(RelativeRank[0][Black], 8);
  EXPECT_EQ(LightSquares | DarkSquares, ~0ULL);
  EXPECT_FALSE(testBit(LightSquares, A1));
}

TEST(ConstantTables, DirectionAndBetween) {
  struct Case {
    Square a, b;
    int direction;
    Bitboard between;
  } cases[] = {
      {A1, H8, 9, bits({9, 18, 27, 36, 45, 54})},
      {A1, B1, 1, 0},
      {A1, B3, 0, 0},
      {E4, E4, 0, 0},
      {E4, A8, 7, bits({35, 42, 49})},
      {E4, H1, -7, bits({21, 14})},
      {A5, A3, -8, bits({24})},
      {H1, C1, -1, bits({3, 4, 5, 6})},
      {H1, A2, 0, 0},  // no wrap around the edge
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Direction[c.a][c.b], c.direction) << c.a << "-" << c.b;
    EXPECT_EQ(Between[c.a][c.b], c.between) << c.a << "-" << c.b;
    // Swapping the squares reverses the step but leaves the squares between unchanged.
    EXPECT_EQ(Direction[c.b][c.a], -c.direction);
    EXPECT_EQ(Between[c.b][c.a], c.between);
  }
}

}  // namespace
}  // namespace ostrel
