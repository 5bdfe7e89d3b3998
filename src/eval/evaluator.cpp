/*
 * Scores a position for the side to move as material plus positional terms. run first lets the K+P
 * bitbase settle the result, then corrects the material balance, fetches pawn and king terms
 * through two hash caches, and blends middlegame and endgame sums by the opponent's remaining
 * pieces. The caches belong to the Evaluator and change during a call, so one instance cannot
 * serve two threads at once. A board has to satisfy evaluable beforehand, because run indexes
 * tables by king square without checking.
 */
#include "eval/evaluator.h"

#include <algorithm>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/endgame.h"
#include "eval/eval_common.h"
#include "eval/king.h"
#include "eval/pieces.h"
#include "eval/signature.h"

namespace ostrel {

using namespace evalutil;

// Middlegame share out of 128, indexed by the other side's clipped pieceUnits. It is 0 up to index
// 11 and 128 from 24 on; the limits 12 and 23 in kingEntry and run follow from those two ends and
// have to move with the table.
const int PhaseWeight[32] = {0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   4,   12,  24,  36,
                             48, 60, 72, 84, 96, 108, 116, 120, 128, 128, 128, 128, 128, 128, 128, 128};

namespace {

// Indexed by castle status: both, kingside only, queenside only, castled
// kingside, castled queenside, none.
constexpr int CastlingBonus[6] = {13, -38, -24, 0, 5, -18};

// By the number of pieces (0, 1, 2) of the side; /128.
constexpr int KingPositionScale[3] = {295, 219, 153};

constexpr int TrappedBishopPenalty = 188;
constexpr int OutsidePasserMid = 14, OutsidePasserEnd = 32;
constexpr int LooseRookPawnEnd = 6;

// A set of squares named as in "a7 b8".
constexpr Bitboard squareSet(const char* names) {
  Bitboard b = 0;
  for (const char* p = names; *p; ++p)
    if (*p >= 'a' && *p <= 'h') b |= Bitboard(1) << ((p[1] - '1') * 8 + (*p - 'a'));
  return b;
}

// One bishop from the first set and one enemy pawn from the second are enough: a White bishop on
// a7 with a Black pawn on b6 matches. A side's bishop sets do not overlap, so each bishop is
// penalised at most once.
struct TrappedBishopPattern {
  Bitboard bishops, enemyPawns;
};

// The last Black pattern is not White's last one mirrored (d3, not d2): kept
// as tuned.
constexpr TrappedBishopPattern TrappedBishops[2][4] = {
    {{squareSet("a7 b8"), squareSet("b6 c7")},
     {squareSet("h7 g8"), squareSet("g6 f7")},
     {squareSet("h6 g7 h8 f8"), squareSet("g5 f6 e7")},
     {squareSet("a6 b7 a8 c8"), squareSet("b5 c6 d7")}},
    {{squareSet("a2 b1"), squareSet("b3 c2")},
     {squareSet("h2 g1"), squareSet("g3 f2")},
     {squareSet("h3 g2 h1 f1"), squareSet("g4 f3 e2")},
     {squareSet("a3 b2 a1 c1"), squareSet("b4 c3 d3")}},
};

// Where a bishop must stand for any of the side's patterns to apply.
constexpr Bitboard trappedBishopSquares(Color c) {
  Bitboard b = 0;
  for (const TrappedBishopPattern& p : TrappedBishops[c]) b |= p.bishops;
  return b;
}
constexpr Bitboard TrappedBishopSquares[2] = {trappedBishopSquares(White), trappedBishopSquares(Black)};

// The cap of 31 is the last index of PhaseWeight.
int clippedLevel(const Board& b, Color c) { return std::min(b.material[c].pieceUnits, 31); }
int pieceCount(const Board& b, Color c) { return b.material[c].men - sig::pawns(b.material[c].countWord) - 1; }

// Own pawns on a rook's rank that the rook attacks along the rank and no own
// pawn defends.
int looseRookPawns(const Board& b, Color s, Bitboard ownPawnAttacks) {
  const Bitboard pawns = pieceSet(b, s, Pawn) & ~ownPawnAttacks;
  if (!pawns) return 0;
  int n = 0;
  for (Bitboard r = pieceSet(b, s, Rook); r; r &= r - 1) {
    const Square q = lsb(r);
    // Masking with the rank drops attacks along the file. A rook counts up to two pawns, and a
    // pawn between two rooks is counted for both.
    n += popCount(rookAttacks(q, b.allOccupied) & RankMask[rankOf(q)] & pawns);
  }
  return n;
}

}  // namespace

void initEvalTables() {
  initPawnTables();
  initPieceTables();
  setCannotWinRule(&strongerSideCannotWin);
}

bool evaluable(const Board& b) {
  for (Color c : {White, Black}) {
    if (b.kingSquare[c] == InvalidSquare) return false;
    if (b.material[c].men > 16 || sig::pawns(b.material[c].countWord) > 8) return false;
  }
  return !((b.pawns(White) | b.pawns(Black)) & (Rank1 | Rank8));
}

// One-sided correction in favour of `s`; run calls it for both sides and takes the difference. D
// below is the whole material lead of `s`, N the lead with pawns left out.
int materialAdjust(const Board& b, Color s) {
  const Color o = opponent(s);
  const std::uint32_t cw = b.material[s].countWord, cwo = b.material[o].countWord;
  const int P = sig::pawns(cw), Po = sig::pawns(cwo);
  const std::uint32_t pieces = sig::withoutPawns(cw), pieceso = sig::withoutPawns(cwo);
  const int D = b.material[s].value - b.material[o].value;
  const int N = (b.material[s].value - PawnValue * P) - (b.material[o].value - PawnValue * Po);

  if (pieces == sig::KB && pieceso == sig::KB) return P - Po > 0 && P - Po < 4 ? -(D / 4) : 0;

  if (N > 0 && (pieces == sig::KB || pieces == sig::KN)) {
    if (P == 0) return Po == 1 ? -292 : Po >= 2 ? -166 : 0;
    if (P == 1 && Po >= 1 && pieces == sig::KB) return wrongBishop(b, s) ? -416 : 0;
    if (P == 1 && Po == 0 && pieces == sig::KN) return -416;
    return 0;
  }

  const int R = sig::rooks(cw), Q = sig::queens(cw), Ro = sig::rooks(cwo), Qo = sig::queens(cwo);
  const int m = sig::knights(cw) + sig::bishops(cw), mo = sig::knights(cwo) + sig::bishops(cwo);
  const int major = 2 * (Q - Qo) + R - Ro;
  const int L = clippedLevel(b, s);
  // Maps the side's own pieceUnits to six steps: 9 gives 9 / 2 - 2 = 2, so a rook for a minor is
  // then worth 89.
  const int phaseIndex = std::clamp(L / 2 - 2, 0, 5);
  int r = 0;
  // The order of the branches counts: a queen against two rooks also has major == 0, and with
  // exactly one extra minor it is taken here.
  if (major == 0 && m == mo + 1) {
    if (pieceso == sig::KR) return P == 0 ? -184 : 0;
    if ((pieces == sig::KQB || pieces == sig::KQN) && pieceso == sig::KQ) return P == 0 ? -149 : 0;
    r = 41;
  } else if (major == 0 && Q == Qo + 1 && R == Ro - 2) {
    static constexpr int QueenVsRooks[5] = {21, 73, 24, -36, -96};
    r = QueenVsRooks[std::min(m, 4)];
  } else if (major == 1 && R == Ro + 1 && m == mo - 1) {
    static constexpr int RookVsMinor[6] = {53, -6, 89, 40, 31, 60};
    r = RookVsMinor[phaseIndex];
  } else if (major == 1 && R == Ro + 1 && m == mo - 2) {
    static constexpr int RookVsTwoMinors[6] = {64, -19, 26, -12, -39, -32};
    r = RookVsTwoMinors[phaseIndex];
  }

  const int level = b.material[s].pieceUnits, levelo = b.material[o].pieceUnits;
  // The range check keeps the index within 0..7. With levelo 6 and D 1024 this adds 29 * 1024 /
  // 4096 = 7.
  if (levelo >= 0 && levelo < 16 && D >= 384) {
    static constexpr int TradeDown[8] = {45, 40, 34, 29, 23, 18, 12, 7};
    r += TradeDown[levelo / 2] * D / 4096;
  }
  if (level >= 0 && level < 16) {
    int bonus = 0;
    if (P - Po > 0 && N >= 0) bonus = 32 * std::min(P - Po, 2);
    if (N > 0) {
      if (P >= 2) bonus += 39;
      if (P >= 3) bonus += 39;
    }
    // The pawn bonus fades as the side's own pieces increase: two extra pawns with N == 0 give 64,
    // of which level 8 leaves (4 - 2) * 64 / 4 = 32.
    r += (4 - level / 4) * bonus / 4;
  }
  return r;
}

int pawnlessAdjust(const Board& b, Color s) {
  const Color o = opponent(s);
  const std::uint32_t own = b.material[s].countWord, other = b.material[o].countWord;
  // Returning this cancels the material difference. For K+R against K+B+N the minor side returns
  // it and the rook side returns 160, so after the subtraction in run the rook side is simply 160
  // ahead.
  const int minusD = b.material[o].value - b.material[s].value;
  switch (own) {
    case sig::KQ:
      switch (other) {
        case sig::K2R: return 32;
        case sig::KRB: return -192;
        case sig::KRN: return -160;
        case sig::KQN:
        case sig::KQB: return 416;
        case sig::KB:
        case sig::KN:
        case sig::KR: return 256;
      }
      break;
    case sig::KR:
      switch (other) {
        case sig::KBN: return 160;
        case sig::KB: return -224;
        case sig::KN: return -192;
        case sig::KRB:
        case sig::KRN: return 416;
      }
      break;
    case sig::K2R:
      switch (other) {
        case sig::KRB: return -224;
        case sig::KRN: return -192;
        case sig::KRBN: return 160;
      }
      break;
    case sig::K2B:
      switch (other) {
        case sig::KB: return minusD + 44;
        case sig::KN: return -192;
        case sig::KR: return minusD;
      }
      break;
    case sig::KBN:
      switch (other) {
        case sig::KB: return -321;
        case sig::KN: return -340;
        case sig::KR: return minusD;
      }
      break;
    case sig::K2N:
      switch (other) {
        case sig::KB:
        case sig::KN:
        case sig::KR: return minusD;
      }
      break;
  }
  return 0;
}

Evaluator::Evaluator(int strength)
    : pawnTable_(new PawnHashEntry[PawnEntries]),
      kingCache_{std::unique_ptr<KingCacheEntry[]>(new KingCacheEntry[KingEntries]),
                 std::unique_ptr<KingCacheEntry[]>(new KingCacheEntry[KingEntries])},
      strength_(strength) {
  initEvalTables();  // an evaluator made before start-up must not see empty tables
  clearCaches();
}

void Evaluator::clearCaches() {
  // Only the keys: a record is always rewritten before its key matches.
  for (int i = 0; i < PawnEntries; ++i) pawnTable_[i].key = 0xABABABABABABABABULL;
  // A position whose key happens to be 0 still gets correct values, because kingEntry computes a
  // needed term that is INVALID_SCORE even when the key matches.
  for (auto& cache : kingCache_)
    for (int i = 0; i < KingEntries; ++i) cache[i] = KingCacheEntry{0, INVALID_SCORE, INVALID_SCORE};
}

std::uint64_t Evaluator::pawnKey(const Board& b) { return b.pawnHash[White] ^ b.pawnHash[Black]; }

// A hit reuses the king terms whatever else on the board has changed, so anything further they
// come to depend on has to enter this key.
std::uint64_t Evaluator::kingKey(const Board& b, Color s) {
  return PieceSquareKeys[b.kingSquare[s]][makePiece(s, King)] ^ CastleKeys[s][b.castleStatus[s]] ^ pawnKey(b);
}

const PawnRecord* Evaluator::pawnRecords(const Board& b) {
  const std::uint64_t key = pawnKey(b);
  // The mask picks a slot correctly only while PawnEntries is a power of two. The returned pointer
  // leads into this slot and its contents last until another pawn structure claims it.
  PawnHashEntry& e = pawnTable_[key & (PawnEntries - 1)];
  if (e.key != key) {
    computePawnRecord(b, White, e.record[White]);
    computePawnRecord(b, Black, e.record[Black]);
    // Needs both records complete, as it compares the two sides.
    setOutsidePassers(e.record[White], e.record[Black]);
    e.key = key;
  }
  return e.record;
}

const Evaluator::KingCacheEntry& Evaluator::kingEntry(const Board& b, Color s, std::uint64_t key,
                                                      const PawnRecord* records) {
  KingCacheEntry& e = kingCache_[s][key % KingEntries];
  // The attacker's material decides which of the two terms can matter.
  const int level = clippedLevel(b, opponent(s));
  // Below 12 the cover term has weight 0 and above 23 the endgame term has, so the costly one is
  // left out; between the limits both are computed.
  const bool needCover = level >= 12, needEndgame = level <= 23;
  if (e.key == key) {
    // The key ignores the attacker's pieces, so a matching entry may have been stored when this
    // term was not needed; it is filled in now.
    if (needCover && e.cover == INVALID_SCORE) e.cover = kingCover(b, s);
    if (needEndgame && e.kingEndgame == INVALID_SCORE)
      e.kingEndgame = kingEndgamePosition(b, s, records[opponent(s)]);
  } else {
    e.cover = needCover ? kingCover(b, s) : INVALID_SCORE;
    e.kingEndgame = needEndgame ? kingEndgamePosition(b, s, records[opponent(s)]) : INVALID_SCORE;
    e.key = key;
  }
  return e;
}

Score Evaluator::run(const Board& b, EvalTerms* terms) {
  const Color stm = b.sideToMove, opp = opponent(stm);

  // The cache entries are usually outside the first-level cache: start loading
  // them now so the material terms hide the latency.
  const PawnHashEntry* pawnSlot = &pawnTable_[pawnKey(b) & (PawnEntries - 1)];
  __builtin_prefetch(pawnSlot);
  __builtin_prefetch(reinterpret_cast<const char*>(pawnSlot) + 64);
  const std::uint64_t kingKeys[2] = {kingKey(b, White), kingKey(b, Black)};
  for (Color s : {White, Black}) __builtin_prefetch(&kingCache_[s][kingKeys[s] % KingEntries]);

  const std::uint32_t cwStm = b.material[stm].countWord, cwOpp = b.material[opp].countWord;
  if (sig::bareKing(cwStm) || sig::bareKing(cwOpp)) {
    if (Score kpk = bitbaseScore(b); kpk != INVALID_SCORE) {
      // The bitbase verdict, a draw of 0 included, replaces the whole evaluation and is not
      // reduced by strength_.
      if (terms) *terms = EvalTerms{kpk, 0, {}, {}, 0, 0, true};
      return kpk;
    }
  }

  Score material = b.material[stm].value - b.material[opp].value;
  if (cwStm != cwOpp) {
    if (sig::pawns(cwStm) == 0 && sig::pawns(cwOpp) == 0)
      material += pawnlessAdjust(b, stm) - pawnlessAdjust(b, opp);
    else
      material += materialAdjust(b, stm) - materialAdjust(b, opp);
  }

  const PawnRecord* records = pawnRecords(b);
  // Each colour has its own table, so fetching Black's entry cannot overwrite the one referenced
  // for White.
  const KingCacheEntry& whiteKing = kingEntry(b, White, kingKeys[White], records);
  const KingCacheEntry& blackKing = kingEntry(b, Black, kingKeys[Black], records);
  const int cover[2] = {whiteKing.cover == INVALID_SCORE ? 0 : whiteKing.cover,
                        blackKing.cover == INVALID_SCORE ? 0 : blackKing.cover};
  // This may still hold INVALID_SCORE; the loop below skips a side whose opponent is above level
  // 23, so such a value is never read.
  const int kingEndgame[2] = {whiteKing.kingEndgame, blackKing.kingEndgame};
  const int level[2] = {clippedLevel(b, White), clippedLevel(b, Black)};

  SideScore score[2];
  bool full = true;
  for (Color s : {White, Black}) {
    if (level[opponent(s)] > 23) continue;
    // A mating score replaces the usual terms of the strong side and turns off the piece and pawn
    // terms for both. The bare king still gets its own placement term in its turn of the loop,
    // scaled by 295 / 128: 20 becomes 46.
    if (specialEndgame(b, s, score[s])) {
      full = false;
      if (s == Black) break;
      continue;
    }
    int king = kingEndgame[s];
    const int pieces = pieceCount(b, s);
    if (pieces <= 2) king = king * KingPositionScale[pieces] / 128;
    score[s].end += king;
    // The opponent's record holds the attacks of this side's pawns as enemyPawnAttacks.
    score[s].end -= LooseRookPawnEnd * looseRookPawns(b, s, records[opponent(s)].enemyPawnAttacks);
  }

  if (full) {
    for (Color s : {White, Black}) {
      const Color o = opponent(s);
      SideScore& own = score[s];
      pieceDependentPawnTerms(b, s, records[s], own);
      // Counts only when one side alone has such a passer.
      if (records[s].outsidePassed && !records[o].outsidePassed) {
        own.mid += OutsidePasserMid;
        own.end += OutsidePasserEnd;
      }
      own.mid += CastlingBonus[b.castleStatus[s]] + cover[s];
      const Bitboard bishops = pieceSet(b, s, Bishop), enemyPawns = pieceSet(b, o, Pawn);
      if (bishops & TrappedBishopSquares[s])
        for (const TrappedBishopPattern& p : TrappedBishops[s])
          if ((bishops & p.bishops) && (enemyPawns & p.enemyPawns)) own.any -= TrappedBishopPenalty;
      pieceTerms(b, s, records[s], records[o], cover[o], own, score[o], level[s] <= 23, level[s] <= 12);
    }
  }

  // Each side is weighted by the other's pieces. With Black at level 20 wB is 96, so White's mid
  // 40 and end 10 give 30 + 2. Every quotient is truncated separately, so merging the divisions
  // would shift scores.
  const int wB = PhaseWeight[level[Black]], wW = PhaseWeight[level[White]];
  const SideScore& W = score[White];
  const SideScore& B = score[Black];
  int positional =
      W.mid * wB / 128 + W.end * (128 - wB) / 128 + W.any - B.mid * wW / 128 - B.end * (128 - wW) / 128 - B.any;
  // Quadratic in strength: 50 keeps a quarter of the positional part, and from 10 down to 0 it
  // stays at one hundredth. Material is untouched.
  if (strength_ < 100) positional = positional * std::max(strength_ * strength_, 100) / 10000;

  if (terms) *terms = EvalTerms{material, positional, W, B, wW, wB, false};
  // Material is already relative to the mover while positional is White's view: with 100 and 30
  // the result is 130 for White to move and 70 for Black.
  return stm == White ? material + positional : material - positional;
}

}  // namespace ostrel
