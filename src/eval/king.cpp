/*
 * Rates a king in two independent ways. For the middlegame, three files around it are looked up by
 * how far the rearmost own pawn has advanced, and the result is mixed with the shelter of castling
 * squares still open to it. For the endgame, a square table is combined with distances to the
 * pawns and to the queening squares of enemy passers, so the opponent's pawn record has to be
 * filled in first.
 */
#include "eval/king.h"

#include <algorithm>

#include "eval/eval_common.h"

namespace ostrel {

using namespace evalutil;

namespace {

// Rows: rearmost own pawn on rank 2, 3, 4, 5+, only an enemy pawn, no pawn.
// Columns: rook, knight, bishop, centre file.
constexpr int FileShelter[6][4] = {
    {11, 22, 14, 13}, {5, 9, 6, 5}, {-6, -12, -8, -7}, {-5, -11, -7, -6}, {-9, -18, -11, -10}, {-18, -37, -23, -21},
};
constexpr int HalfOpenRow = 4, OpenRow = 5;
constexpr int FileKind[8] = {0, 1, 2, 3, 3, 2, 1, 0};
constexpr int FilePenalty = 13;

// clang-format off
// Files a-d, rank 1 row first; files e-h mirror them.
constexpr int KingEndgameHalf[8][4] = {
  {-78, -75, -78, -81},
  {-63, -68, -73, -71},
  {-70, -71, -67, -65},
  {-67, -61, -54, -52},
  {-52, -43, -36, -35},
  {-45, -34, -29, -28},
  {-50, -39, -35, -36},
  {-80, -56, -51, -54},
};
// clang-format on

constexpr int RaceWeight[8] = {0, 0, 0, 0, 22, 51, 85, 96};  // by the pawn's relative rank 1..7

int kingEndgameTable(Square whiteSquare) {
  int f = fileOf(whiteSquare);
  return KingEndgameHalf[rankOf(whiteSquare)][f < 4 ? f : 7 - f];
}

// Castled king squares: g1/b1 for White, g8/b8 for Black.
Square castledKingside(Color c) { return c == White ? 6 : 62; }
Square castledQueenside(Color c) { return c == White ? 1 : 57; }

}  // namespace

// The three files shift inward at the edge, so a king on g1 or h1 is judged on f, g and h. Pawns
// on f2, g2 and h2 give 1 + 9 - 2 = 8, capped to 0; with the g pawn on g3 the sum is 1 - 4 - 2 =
// -5.
int shelter(const Board& b, Color side, Square k) {
  const int kf = fileOf(k);
  const int first = kf >= 5 ? 5 : kf <= 2 ? 0 : kf - 1;
  if (relRank(k, side) >= 3) return -3 * FilePenalty;  // too far forward for any shelter
  const Bitboard own = pieceSet(b, side, Pawn), enemy = pieceSet(b, opponent(side), Pawn);
  int sum = 0;
  for (int f = first; f < first + 3; ++f) {
    const Bitboard file = FileMask[f];
    int row;
    if (Bitboard mine = own & file) {
      // An own pawn on the first rank would make the row -1, so the position must satisfy
      // evaluable().
      row = std::min(relRank(rearmost(mine, side), side), 5) - 2;
    } else {
      row = (enemy & file) ? HalfOpenRow : OpenRow;
    }
    sum += FileShelter[row][FileKind[f]] - FilePenalty;
  }
  return std::min(0, sum);
}

// Each part of the blend truncates toward zero: with kingside castling left, -30 here and -5 on g1
// give -20 - 1 = -21.
int kingCover(const Board& b, Color s) {
  Square k = b.kingSquare[s];
  const Square corner = s == White ? 0 : 56;
  if (k == corner + 7) k = corner + 6;
  if (k == corner) k = corner + 1;
  int c = shelter(b, s, k);
  switch (b.castleStatus[s]) {
    case CanCastleBoth:
      return 2 * c / 3 + std::min(shelter(b, s, castledKingside(s)), shelter(b, s, castledQueenside(s))) / 3;
    case CanCastleKingside: return 2 * c / 3 + shelter(b, s, castledKingside(s)) / 3;
    case CanCastleQueenside: return 2 * c / 3 + shelter(b, s, castledQueenside(s)) / 3;
    default: return c;
  }
}

// Here enemyRecord must describe the pawns of the opponent of s, because its passers are the ones
// the king races.
int kingEndgamePosition(const Board& b, Color s, const PawnRecord& enemyRecord) {
  const Color o = opponent(s);
  const Bitboard own = pieceSet(b, s, Pawn), enemy = pieceSet(b, o, Pawn), all = own | enemy;
  if (!all) return 0;
  const Square k = b.kingSquare[s];
  int base = kingEndgameTable(forWhite(k, s));
  const bool kingQueenside = fileOf(k) < 4;
  // With all pawns on one wing, the king gains 16 for standing on that half and loses 16
  // otherwise.
  if (!(all & QueensideFiles))
    base += kingQueenside ? -16 : 16;
  else if (!(all & KingsideFiles))
    base += kingQueenside ? 16 : -16;

  int sum = 0;
  for (Bitboard p = own; p; p &= p - 1) sum += 10 * (4 - distance(k, lsb(p)));
  for (Bitboard p = enemy; p; p &= p - 1) {
    const Square sq = lsb(p);
    const int d = distance(k, sq);
    sum += 4 * (4 - d);
    if (!(enemyRecord.passed & squareBit(sq))) continue;
    // The king stands on the passer's rank or ahead of it.
    const bool ahead = o == White ? rankOf(k) >= rankOf(sq) : rankOf(k) <= rankOf(sq);
    if (!ahead) continue;
    const Square queening = fileOf(sq) + (o == White ? 56 : 0);
    const int qd = distance(k, queening);
    // White king on e2 against a Black passer on e4: d = 2, qd = 1 and the weight is 51, so (8 - 1
    // - 2) * 51 / 2 = 127. Distances adding up to more than 8 turn the term negative.
    sum += (8 - qd - d) * RaceWeight[relRank(sq, o)] / 2;
  }
  return sum / 4 + base;
}

}  // namespace ostrel
