/*
 * Recognises a few endings by comparing a side's packed piece counts with fixed signatures, then
 * answers with a bitbase verdict, a mating score or a cannot-win rule. The functions keep no state
 * and only read the board. The exact K+P score and the rook-pawn rule go through the same bitbase
 * probe, so the two agree about a given position.
 */
#include "eval/endgame.h"

#include "eval/eval_common.h"
#include "eval/signature.h"

namespace ostrel {

using namespace evalutil;

// clang-format off
const int EdgeTable[64] = {
  -20, -20, -20, -20, -20, -20, -20, -20,
  -20,   0,   0,   0,   0,   0,   0, -20,
  -20,   0,  10,  10,  10,  10,   0, -20,
  -20,   0,  10,  20,  20,  10,   0, -20,
  -20,   0,  10,  10,  10,  10,   0, -20,
  -20,   0,  10,  10,  10,  10,   0, -20,
  -20,   0,  10,  10,  10,  10,   0, -20,
  -20, -20, -20, -20, -20, -20, -20, -20,
};

const int KbnTable[64] = {
  -51, -38, -19,  -6,   6,  19,  38,  51,
  -38, -19,  -6,   0,  -1,   6,  19,  38,
  -19,  -6,   0,   0,   0,  -1,   6,  19,
   -6,  -6,   0,  -3,  -3,   0,  -1,   6,
    6,  -1,   0,  -3,  -3,   0,   0,  -6,
   19,   6,  -1,   0,   0,   0,  -6, -19,
   38,  19,   6,  -1,   0,  -6, -19, -38,
   51,  38,  19,   6,  -6, -19, -38, -51,
};
// clang-format on

namespace {

std::uint32_t countWord(const Board& b, Color c) { return b.material[c].countWord; }

// A lone king that is really on the board: text input may leave a side with no
// men at all, and its missing king square must never index a table.
bool loneKing(const Board& b, Color c) { return countWord(b, c) == sig::K; }

// The side with K+P when the other has a bare king, else -1.
int kpkPawnSide(const Board& b) {
  for (Color c : {White, Black})
    if (countWord(b, c) == sig::KP && loneKing(b, opponent(c))) return c;
  return -1;
}

bool kpkWinsHere(const Board& b, Color pawnSide) {
  Square pawn = lsb(pieceSet(b, pawnSide, Pawn));
  return kpkWins(b.kingSquare[pawnSide], pawn, b.kingSquare[opponent(pawnSide)], pawnSide, b.sideToMove);
}

bool kingAdjacent(Square k, Square s) { return distance(k, s) == 1; }

}  // namespace

Score bitbaseScore(const Board& b) {
  int side = kpkPawnSide(b);
  if (side < 0) return INVALID_SCORE;
  if (!kpkWinsHere(b, Color(side))) return 0;
  // Relative to the mover: when White's pawn wins and Black is to move, the result is
  // -BITBASE_WIN.
  return b.sideToMove == side ? BITBASE_WIN : -BITBASE_WIN;
}

int kingProximity(const Board& b) { return 10 * (4 - distance(b.kingSquare[White], b.kingSquare[Black])); }

bool specialEndgame(const Board& b, Color s, SideScore& score) {
  const Color o = opponent(s);
  if (!loneKing(b, o)) return false;
  const Square w = b.kingSquare[o], k = b.kingSquare[s];
  switch (countWord(b, s)) {
    case sig::KBN: {
      bool lightBishop = pieceSet(b, s, Bishop) & LightSquares;
      // The xor with 56 flips the rank for a dark bishop: a bare king on a1 then reads the a8
      // entry, 51, instead of -51.
      score.end += KbnTable[lightBishop ? w : w ^ 56] + kingProximity(b);
      return true;
    }
    case sig::KR: {
      // EdgeTable is negative on the rim, so subtracting it rewards driving the king there: a bare
      // king on e1 with the other king two squares away gives 20 + 20 = 40.
      score.end += kingProximity(b) - EdgeTable[w];
      // A rook cutting the king off toward its nearer edge; absolute ranks.
      const Square rook = lsb(pieceSet(b, s, Rook));
      const int R = rankOf(w) + 1, F = fileOf(w) + 1, r = rankOf(rook) + 1, f = fileOf(rook) + 1;
      // The rook has to stand on the neighbouring line: king on rank 1 and rook on rank 2 earns 5,
      // ranks 3 and 4 earn 7. The rank and file tests are independent, so both can add.
      if (R < 4 && r == R + 1) score.end += R + 4;
      if (R >= 4 && r == R - 1) score.end += 12 - R;
      if (F < 4 && f == F + 1) score.end += F + 4;
      if (F >= 4 && f == F - 1) score.end += 12 - F;
      return true;
    }
    case sig::KQ: {
      score.end += kingProximity(b);
      const int wf = fileOf(w), wr = rankOf(w);
      const bool fileEdge = wf == 0 || wf == 7, rankEdge = wr == 0 || wr == 7;
      if (fileEdge && rankEdge) {
        if (distance(k, w) == 2) score.end += 12;
      } else if (fileEdge || rankEdge) {
        // Corners were handled above, so the last case can only be rank 8: for a king on e8 the
        // square is e7, and a strong king on d6, e6 or f6 earns the 12.
        Square inward = wf == 0 ? w + 1 : wf == 7 ? w - 1 : wr == 0 ? w + 8 : w - 8;
        if (kingAdjacent(k, inward)) score.end += 12;
      }
      score.end -= EdgeTable[w];
      return true;
    }
    default: return false;
  }
}

bool wrongBishop(const Board& b, Color s) {
  const Bitboard pawns = pieceSet(b, s, Pawn);
  if (!pawns) return false;
  Bitboard file;
  if ((pawns & FileA) == pawns)
    file = FileA;
  else if ((pawns & FileH) == pawns)
    file = FileH;
  else
    return false;
  const Square promotion = lsb(file) + (s == White ? 56 : 0);
  const Bitboard promotionColour = (squareBit(promotion) & LightSquares) ? LightSquares : ~LightSquares;
  if (pieceSet(b, s, Bishop) & promotionColour) return false;

  const Square enemyKing = b.kingSquare[opponent(s)];
  if (enemyKing == InvalidSquare) return false;
  // On the corner itself or next to it.
  if (distance(enemyKing, promotion) <= 1) return true;
  // The king may also be further off if it is ahead of both the pawns and their king: against a
  // White pawn on a4 and king on c5, a Black king on b6 qualifies, since 6 > 4 and 6 > 5.
  const int kingRank = relRank(enemyKing, s);
  return std::abs(fileOf(enemyKing) - fileOf(promotion)) <= 1 && kingRank > relRank(mostAdvanced(pawns, s), s) &&
         kingRank > relRank(b.kingSquare[s], s);
}

bool strongerSideCannotWin(const Board& b, Color s) {
  if (b.material[s].value > 4928) return false;
  const std::uint32_t own = countWord(b, s);
  if (!loneKing(b, opponent(s))) return false;
  if (own == sig::KP) {
    Bitboard pawn = pieceSet(b, s, Pawn);
    return (pawn & (FileA | FileH)) && !kpkWinsHere(b, s);
  }
  // Without pawns wrongBishop returns false, so a lone bishop is not reported here.
  if (sig::withoutPawns(own) == sig::KB) return wrongBishop(b, s);
  return own == sig::K2N;
}

}  // namespace ostrel
