/*
 * Scores one side's men other than pawns, and their pressure on the enemy king. pieceTerms goes
 * through knights, bishops, rooks and queens, adding placement and mobility to a local score while
 * it collects attack sets, pins and king-attack weight. The terms after the loops read those
 * totals and have to stay behind them. The zone tables must be built by initPieceTables
 * beforehand, and both pawn records must be complete. One call covers one side, though it also
 * books king danger and king freedom to the opponent's score.
 */
#include "eval/pieces.h"

#include <algorithm>
#include <mutex>

#include "eval/eval_util.h"
#include "eval/piece_tables.h"

namespace ostrel {

namespace {

namespace pt = piece_tables;
using evalutil::forWhite;
using evalutil::relRank;

Bitboard Inner[64];
Bitboard Zone[2][64];
// The zone plus the squares from which an enemy pawn attacks it.
Bitboard PawnZone[2][64];

void buildTables() {
  for (Color c : {White, Black}) {
    for (Square k = 0; k < 64; ++k) {
      Inner[k] = KingAttacks[k] | squareBit(k);
      // An edge king borrows the zone of its inner neighbour, which keeps front - 1 and front + 1
      // on one rank. For a White king on h1, centre is g1, front is g3 and the zone is the nine
      // squares from f1 to h3.
      Square centre = fileOf(k) == 0 ? k + 1 : fileOf(k) == 7 ? k - 1 : k;
      Bitboard zone = KingAttacks[centre] | squareBit(centre);
      // From rank 7 on, the square two ranks ahead would be off the board.
      if (relRank(k, c) <= 6) {
        Square front = c == White ? centre + 16 : centre - 16;
        zone |= squareBit(front - 1) | squareBit(front) | squareBit(front + 1);
      }
      Zone[c][k] = zone;
      Bitboard pawnZone = zone;
      for (Bitboard z = zone; z;) pawnZone |= PawnAttackers[popLsb(z)][opponent(c)];
      PawnZone[c][k] = pawnZone;
    }
  }
}

std::once_flag tablesBuilt;

struct Accumulators {
  int attackWeight = 0;
  int pinCount = 0;
  Bitboard allAttacks = 0;
  Bitboard minorAttacks = 0;
  // Direct rook attacks, without queens and without looking through own men.
  Bitboard rookAttackSet = 0;
};

inline void addSquare(SideScore& score, const pt::FullBoard& table, Square sq) {
  score.mid += table[sq].mid;
  score.end += table[sq].end;
}

}  // namespace

void initPieceTables() { std::call_once(tablesBuilt, buildTables); }

Bitboard kingInner(Color, Square k) { return Inner[k]; }
Bitboard kingZone(Color kingSide, Square k) { return Zone[kingSide][k]; }
Bitboard kingPawnZone(Color kingSide, Square k) { return PawnZone[kingSide][k]; }

// Enemy pawns level with the square or already past it can no longer attack it, so just the span
// ahead matters.
bool isOutpost(const Board& board, Square sq, Color side) {
  return relRank(sq, side) >= 5 && !(board.pawns(opponent(side)) & attackSpanMask(side, sq));
}

// A pin needs exactly one man between, and it must be in targets. The callers leave out enemy
// pieces that could move along the pinning line, such as bishops on a diagonal.
bool isPin(const Board& board, Square from, Square kingSquare, Bitboard targets) {
  Bitboard between = Between[from][kingSquare] & board.allOccupied;
  return between && !moreThanOne(between) && (between & targets);
}

// Keep the two records apart: ownRecord.enemyPawnAttacks holds squares hit by the opponent's
// pawns, enemyRecord.enemyPawnAttacks those hit by ours. With endgame set and lateEndgame clear,
// threats are added to both mid and end.
void pieceTerms(const Board& board, Color s, const PawnRecord& ownRecord, const PawnRecord& enemyRecord,
                int enemyCover, SideScore& ownScore, SideScore& enemyScore, bool endgame, bool lateEndgame) {
  const Color o = opponent(s);
  const Bitboard occ = board.allOccupied;
  const Bitboard ownPawns = board.pawns(s);
  const Bitboard ownQueens = board.queens(s), ownRooks = board.rooks(s);
  const Bitboard enemyKnights = board.knights(o), enemyBishops = board.bishops(o);
  const Bitboard enemyRooks = board.rooks(o), enemyQueens = board.queens(o);
  const Bitboard safe = ~occ & ~ownRecord.enemyPawnAttacks;
  const Square enemyKing = board.kingSquare[o], ownKing = board.kingSquare[s];
  const bool enemyKingPresent = enemyKing != InvalidSquare;
  const Bitboard zone = enemyKingPresent ? Zone[o][enemyKing] : 0;
  const Bitboard inner = enemyKingPresent ? Inner[enemyKing] : 0;
  const Bitboard enemyKingBit = enemyKingPresent ? squareBit(enemyKing) : 0;

  Accumulators acc;
  // Summed locally: stores through the caller's reference could alias the
  // board and would force its fields to be reloaded after every term.
  SideScore own;

  auto pins = [&](Square from, Bitboard lines, Bitboard targets) {
    if ((lines & enemyKingBit) && isPin(board, from, enemyKing, targets)) ++acc.pinCount;
  };

  for (Bitboard todo = board.knights(s); todo;) {
    const Square sq = popLsb(todo), wsq = forWhite(sq, s);
    const Bitboard a = KnightAttacks[sq];
    addSquare(own, pt::Knight, wsq);
    own.any += pt::KnightMobility[popCount(a & safe)];
    if (isOutpost(board, sq, s)) addSquare(own, pt::KnightOutpost[(PawnAttackers[sq][s] & ownPawns) != 0], wsq);
    acc.allAttacks |= a;
    acc.minorAttacks |= a;
    // One zone square weighs 33, two or more weigh 71.
    if (!lateEndgame && (a & zone)) acc.attackWeight += moreThanOne(a & zone) ? 33 + 38 : 33;
  }

  for (Bitboard todo = board.bishops(s); todo;) {
    const Square sq = popLsb(todo), wsq = forWhite(sq, s);
    const Bitboard a = bishopAttacks(sq, occ);
    addSquare(own, pt::Bishop, wsq);
    acc.allAttacks |= a;
    acc.minorAttacks |= a;
    if (!lateEndgame) {
      Bitboard hits = a & zone;
      // Looks through the own queen when no zone square is reached directly, so a bishop behind
      // its queen still counts as an attacker.
      if (!hits && (a & ownQueens)) hits = bishopAttacks(sq, occ & ~ownQueens) & zone;
      if (hits) acc.attackWeight += moreThanOne(hits) ? 71 : 33;
    }
    if (isOutpost(board, sq, s)) addSquare(own, pt::BishopOutpost[(PawnAttackers[sq][s] & ownPawns) != 0], wsq);
    pins(sq, BishopLines[sq], enemyRooks | enemyKnights);
    own.any += pt::BishopMobility[popCount(a & safe)];
  }

  for (Bitboard todo = ownRooks; todo;) {
    const Square sq = popLsb(todo), wsq = forWhite(sq, s);
    const Bitboard a = rookAttacks(sq, occ);
    addSquare(own, pt::Rook, wsq);
    acc.allAttacks |= a;
    acc.rookAttackSet |= a;
    if (relRank(sq, s) == 7 &&
        ((enemyKingPresent && relRank(enemyKing, s) == 8) || (board.pawns(o) & SeventhRank[s]))) {
      own.end += 25;
      // Connected on the seventh: credited to the left rook of the pair.
      const Bitboard right = RankMask[rankOf(sq)] & ~((squareBit(sq) << 1) - 1);
      // Bits above sq on the rank are its right side. Of White rooks on d7 and g7 with nothing
      // between them, d7 alone collects this, and the pair gets 69 + 2 * 25 = 119 in end.
      if (a & ownRooks & right) {
        own.mid += 16;
        own.end += 69;
      }
    }
    if (!((ownPawns | board.pawns(o)) & FileMask[fileOf(sq)])) {
      own.mid += 27;
      own.end += 16;
    }
    // Own rooks and queens do not block each other here. Mobility and king attack use this set,
    // while the collected attack sets keep the real blockers.
    const Bitboard x = rookAttacks(sq, occ & ~(ownQueens | ownRooks));
    const int mobility = popCount(x & safe);
    own.mid += pt::RookMobilityMid[mobility];
    own.end += pt::RookMobilityEnd[mobility];
    if (!lateEndgame && (x & zone)) {
      // The weight is 47, 68 or 100 for at most one, two, or at least three squares on or next to
      // the king.
      const int n = popCount(x & inner);
      acc.attackWeight += 47 + (n >= 2 ? 21 : 0) + (n >= 3 ? 32 : 0);
    }
    pins(sq, RookLines[sq], enemyBishops | enemyKnights);
  }

  for (Bitboard todo = ownQueens; todo;) {
    const Square sq = popLsb(todo), wsq = forWhite(sq, s);
    const Bitboard b = bishopAttacks(sq, occ), r = rookAttacks(sq, occ);
    addSquare(own, pt::Queen, wsq);
    acc.allAttacks |= b | r;
    pins(sq, BishopLines[sq], enemyRooks | enemyKnights);
    pins(sq, RookLines[sq], enemyBishops | enemyKnights);
    if (!lateEndgame) {
      const int rank = relRank(sq, s);
      if (rank >= 4) {
        const Bitboard backRank = RankMask[s == White ? 0 : 7];
        const int undeveloped = popCount((board.knights(s) | board.bishops(s)) & backRank);
        // A queen on rank 6 with three minor pieces still on the back rank costs 3 * (1 + 31) =
        // 96.
        own.mid -= undeveloped * ((rank - 4) / 2 + 31);
      }
      Bitboard bhits = b & zone, rhits = r & zone;
      // Diagonals and straight lines each get a second look through own men when they miss the
      // zone; the straight lines also pass through rooks.
      if (!bhits) bhits = bishopAttacks(sq, occ & ~ownQueens) & zone;
      if (!rhits) rhits = rookAttacks(sq, occ & ~(ownQueens | ownRooks)) & zone;
      if (const Bitboard hits = bhits | rhits) {
        const int n = popCount(hits & inner);
        acc.attackWeight += 50 + (n >= 2 ? 45 : 0) + (n >= 3 ? 53 : 0);
      }
    }
    // The cap bounds the table index, as a queen can reach more than 23 squares.
    const int mobility = std::min(popCount((b | r) & safe), 23);
    own.mid += pt::QueenMobilityMid[mobility];
    own.end += pt::QueenMobilityEnd[mobility];
  }

  const Bitboard bishops = board.bishops(s);
  if (bishops && !moreThanOne(bishops)) {
    const int light = ownRecord.lightPawns, dark = ownRecord.darkPawns;
    if (bishops & LightSquares) {
      // A light-squared bishop with five light and two dark pawns: 7 > 4 and 5 > 4, so both phases
      // get 6 * (2 - 5) = -18.
      if (light + dark > 4 && light > dark + 2) {
        own.mid += 6 * (dark - light);
        own.end += 6 * (dark - light);
      }
    } else if (light + dark > 4 && dark > light + 2) {
      own.mid += 6 * (light - dark);
      own.end += 6 * (light - dark);
    }
  } else if (bishops) {
    own.mid += 34;
    own.end += 57;
  }

  const Bitboard ownKingAttacks = ownKing != InvalidSquare ? KingAttacks[ownKing] : 0;
  if (ownKing != InvalidSquare) own.mid += pt::King[forWhite(ownKing, s)].mid;

  if (endgame && enemyKingPresent) {
    // Occupied squares are excluded, so possible captures do not count as freedom. This needs
    // allAttacks from all four piece loops.
    const Bitboard free =
        KingAttacks[enemyKing] & ~occ & ~ownKingAttacks & ~enemyRecord.enemyPawnAttacks & ~acc.allAttacks;
    enemyScore.end += pt::KingFreedom[std::min(popCount(free), 4)];
  }

  if (!lateEndgame && enemyKingPresent) {
    const int p = popCount(ownPawns & PawnZone[o][enemyKing]) + popCount(zone & enemyRecord.enemyPawnAttacks);
    // A cover below zero raises the index. Weight 128, p = 1 and cover -32 give (128 + 9 + 8 + 39)
    // / 4 = 46.
    const int v = std::clamp((acc.attackWeight + 9 + 8 * p - enemyCover * 159 / 128) / 4, 0, 149);
    enemyScore.mid -= pt::KingAttackTable[v] + 79 * acc.pinCount;
  }

  // Paid even when lateEndgame skips the middlegame charge for pins.
  own.end += 82 * acc.pinCount;

  const int defended = popCount(board.occupied[s] & ~ownPawns & enemyRecord.enemyPawnAttacks);
  own.mid += 3 * defended;
  own.end += 12 * defended;

  const Bitboard enemyUndefended = ~ownRecord.enemyPawnAttacks;
  const Bitboard enemyMinors = enemyKnights | enemyBishops;
  // The attack sets are unions, so a man attacked twice counts once. Queens and rooks count even
  // when a pawn guards them, since trading a minor piece for either gains material.
  if (const Bitboard m = acc.minorAttacks) {
    const int w = popCount(enemyRecord.weak & m), qn = popCount(enemyQueens & m), rn = popCount(enemyRooks & m);
    const int mn = popCount(enemyMinors & m & enemyUndefended);
    if (!lateEndgame) own.mid += 67 * qn + 91 * rn + 30 * mn + 9 * w;
    if (endgame) own.end += 96 * qn + 74 * rn + 30 * mn + 24 * w;
  }
  if (const Bitboard ra = acc.rookAttackSet) {
    const int w = popCount(enemyRecord.weak & ra), qn = popCount(enemyQueens & ra);
    const int mn = popCount(enemyMinors & ra & enemyUndefended);
    if (!lateEndgame) own.mid += 15 * w + 21 * mn + 94 * qn;
    if (endgame) own.end += 28 * w + 31 * mn + 96 * qn;
  }

  // Enemy pawns are included, as long as no other pawn guards them.
  if (endgame) own.end += 40 * popCount(board.occupied[o] & ownKingAttacks & enemyUndefended);

  ownScore.mid += own.mid;
  ownScore.end += own.end;
  ownScore.any += own.any;
}

}  // namespace ostrel
