/*
 * Holds the lookup tables for piece attacks and board lines, with a1 as square 0 and h8 as square
 * 63. The king, knight, pawn, ray and mask tables are worked out at compile time, while
 * initSliderTables fills the slider tables at run time. It has to run before a slider entry is
 * read; a static object below calls it too, and a flag makes later calls return at once.
 */
#include "core/attacks.h"

namespace ostrel {

namespace {

// The position in this list is the first index of the ray tables, so the Ray constants used with
// them have to follow the same order.
constexpr int Steps[8] = {1, -1, 8, -8, 7, -7, 9, -9};

// One step from sq, or -1 when it leaves the board (including file wrap).
constexpr int stepFrom(int sq, int step) {
  int to = sq + step;
  if (to < 0 || to > 63) return -1;
  // A step past the edge lands on the far file: h1 is 7, and 7 + 1 = 8 is a2, a file difference of
  // -7.
  int df = fileOf(to) - fileOf(sq);
  if (df > 1 || df < -1) return -1;
  return to;
}

constexpr int leap(int sq, int df, int dr) {
  int f = fileOf(sq) + df, r = rankOf(sq) + dr;
  return (f < 0 || f > 7 || r < 0 || r > 7) ? -1 : makeSquare(f, r);
}

constexpr SquareTable makeLeaper(const int (&d)[8][2]) {
  SquareTable t{};
  for (int sq = 0; sq < 64; ++sq)
    for (auto& o : d) {
      int to = leap(sq, o[0], o[1]);
      if (to >= 0) t[sq] |= squareBit(to);
    }
  return t;
}

constexpr int KnightDeltas[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int KingDeltas[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

constexpr std::array<SquareTable, 8> makeRays() {
  std::array<SquareTable, 8> t{};
  for (int d = 0; d < 8; ++d)
    for (int sq = 0; sq < 64; ++sq)
      for (int s = stepFrom(sq, Steps[d]); s >= 0; s = stepFrom(s, Steps[d])) t[d][sq] |= squareBit(s);
  return t;
}

constexpr std::array<SquareTable, 8> RayData = makeRays();

constexpr std::array<std::array<Bitboard, 2>, 64> makePawnAttackers() {
  std::array<std::array<Bitboard, 2>, 64> t{};
  for (int sq = 0; sq < 64; ++sq) {
    // A White pawn attacks sq from one rank below, a Black pawn from one above.
    for (int df : {-1, 1}) {
      int w = leap(sq, df, -1), b = leap(sq, df, 1);
      if (w >= 0) t[sq][White] |= squareBit(w);
      if (b >= 0) t[sq][Black] |= squareBit(b);
    }
  }
  return t;
}

constexpr SquareTable makeUnion(std::initializer_list<int> dirs, bool includeSelf) {
  SquareTable t{};
  for (int sq = 0; sq < 64; ++sq) {
    for (int d : dirs) t[sq] |= RayData[d][sq];
    if (includeSelf) t[sq] |= squareBit(sq);
  }
  return t;
}

// Entry [a][s] is the step that leads from a towards s, 9 from a1 to h8. It stays 0 for a square
// and itself and for two squares on no common line.
constexpr std::array<std::array<std::int32_t, 64>, 64> makeDirection() {
  std::array<std::array<std::int32_t, 64>, 64> t{};
  for (int a = 0; a < 64; ++a)
    for (int d = 0; d < 8; ++d)
      for (int s = stepFrom(a, Steps[d]); s >= 0; s = stepFrom(s, Steps[d])) t[a][s] = Steps[d];
  return t;
}

constexpr std::array<SquareTable, 64> makeBetween() {
  std::array<SquareTable, 64> t{};
  for (int a = 0; a < 64; ++a)
    for (int d = 0; d < 8; ++d) {
      Bitboard passed = 0;
      for (int s = stepFrom(a, Steps[d]); s >= 0; s = stepFrom(s, Steps[d])) {
        // Stored before s is added, so neither end is included: a1 to d1 gives b1 and c1.
        // Neighbours and squares not in line both give 0; Direction tells them apart.
        t[a][s] = passed;
        passed |= squareBit(s);
      }
    }
  return t;
}

constexpr FileMaskTable makeFileMask() {
  FileMaskTable t{};
  // File a sits at index 1, so mask[f] is the file to the left of f, and it is empty for file a.
  for (int f = 0; f < 8; ++f) t.mask[f + 1] = FileA << f;
  return t;
}

constexpr std::array<Bitboard, 8> makeRankMask() {
  std::array<Bitboard, 8> t{};
  for (int r = 0; r < 8; ++r) t[r] = Rank1 << (8 * r);
  return t;
}

constexpr std::array<std::array<Bitboard, 2>, 8> makeEnPassantNeighbours() {
  std::array<std::array<Bitboard, 2>, 8> t{};
  for (int f = 0; f < 8; ++f)
    for (int df : {-1, 1}) {
      int nf = f + df;
      if (nf < 0 || nf > 7) continue;
      // The colour is that of the pawn that made the double step: for a White pawn on e4 the
      // squares are d4 and f4.
      t[f][White] |= squareBit(makeSquare(nf, 3));
      t[f][Black] |= squareBit(makeSquare(nf, 4));
    }
  return t;
}

constexpr std::array<std::array<std::int32_t, 2>, 8> makeRelativeRank() {
  std::array<std::array<std::int32_t, 2>, 8> t{};
  for (int r = 0; r < 8; ++r) t[r] = {r + 1, 8 - r};
  return t;
}

}  // namespace

constexpr SquareTable KnightAttacks = makeLeaper(KnightDeltas);
constexpr SquareTable KingAttacks = makeLeaper(KingDeltas);
constexpr std::array<std::array<Bitboard, 2>, 64> PawnAttackers = makePawnAttackers();
constexpr std::array<SquareTable, 8> Ray = RayData;
constexpr SquareTable RookLines = makeUnion({RayEast, RayWest, RayNorth, RaySouth}, true);
constexpr SquareTable BishopLines = makeUnion({RayNorthWest, RaySouthEast, RayNorthEast, RaySouthWest}, false);
constexpr SquareTable DiagonalA1H8 = makeUnion({RayNorthEast, RaySouthWest}, false);
constexpr SquareTable DiagonalA8H1 = makeUnion({RayNorthWest, RaySouthEast}, false);
constexpr FileMaskTable FileMask = makeFileMask();
constexpr std::array<Bitboard, 8> RankMask = makeRankMask();
constexpr std::array<Bitboard, 2> SeventhRank = {Rank1 << 48, Rank1 << 8};
constexpr std::array<std::array<Bitboard, 2>, 8> EnPassantNeighbours = makeEnPassantNeighbours();
constexpr std::array<std::array<std::int32_t, 64>, 64> Direction = makeDirection();
constexpr std::array<SquareTable, 64> Between = makeBetween();
constexpr std::array<std::array<std::int32_t, 2>, 8> RelativeRank = makeRelativeRank();

SliderEntry BishopSlider[64];
SliderEntry RookSlider[64];
std::uint16_t SliderAttackTable[SliderTableSize];

namespace {

struct SliderDir {
  int step;
  // Edge squares where this direction ends; they stop a walk before it could wrap to another file.
  Bitboard stop;
};

constexpr SliderDir BishopDirs[4] = {
    {7, Rank8 | FileA}, {-7, Rank1 | FileH}, {9, Rank8 | FileH}, {-9, Rank1 | FileA}};
constexpr SliderDir RookDirs[4] = {{1, FileH}, {-1, FileA}, {8, Rank8}, {-8, Rank1}};

// Follows four directions from sq up to and including the first occupied square, whichever side
// owns it. excludeEdge leaves out the last square of a line, as a piece there cannot change the
// attacks: a rook on a1 has 14 squares on an empty board but 12 relevant ones.
Bitboard walk(const SliderDir (&dirs)[4], Square sq, Bitboard occupancy, bool excludeEdge) {
  Bitboard result = 0;
  for (const SliderDir& d : dirs) {
    if (testBit(d.stop, sq)) continue;
    for (Square s = sq + d.step;; s += d.step) {
      if (!(excludeEdge && testBit(d.stop, s))) setBit(result, s);
      if (testBit(d.stop | occupancy, s)) break;
    }
  }
  return result;
}

// Gives each square one table entry per arrangement of pieces on its relevant squares, 1 << 12 =
// 4096 for a rook on a1. Entry offset + k answers for the occupancy that the mask packs into k:
// for that rook a lone piece on d1 is k = 4.
void buildSlider(const SliderDir (&dirs)[4], SliderEntry* entries, std::uint32_t& counter) {
  for (Square sq = 0; sq < 64; ++sq) {
    SliderEntry& e = entries[sq];
    e.offset = counter;
    e.relevantMask = walk(dirs, sq, 0, true);
    const Bitboard count = Bitboard(1) << popCount(e.relevantMask);
    for (Bitboard k = 0; k < count; ++k) {
      Bitboard attacks = walk(dirs, sq, pdepPortable(k, e.relevantMask), false);
      // k = 0 is the empty board and has to come first, since its attacks are the mask the others
      // are packed with. At most 14 squares are attacked, so a packed set fits 16 bits.
      if (k == 0) e.fullAttacks = attacks;
      SliderAttackTable[counter++] = std::uint16_t(pextPortable(attacks, e.fullAttacks));
    }
  }
}

bool slidersBuilt = false;

// Filled during static initialisation as well, so that tests and tools that
// never run program start-up still see valid tables.
struct SliderInit {
  SliderInit() { initSliderTables(); }
} sliderInit;

}  // namespace

void initSliderTables() {
  if (slidersBuilt) return;
  // One counter runs through both calls, so the rook entries start where the bishop entries end
  // and the two share one table.
  std::uint32_t counter = 0;
  buildSlider(BishopDirs, BishopSlider, counter);
  buildSlider(RookDirs, RookSlider, counter);
  slidersBuilt = true;
}

}  // namespace ostrel
