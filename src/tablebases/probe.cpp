// Probing on top of the stored values: the tables hold positions with a
// capture available only in reduced form and know nothing of en passant, so
// captures are resolved by a small search, en passant is laid over the
// result, and zeroing moves are handled before the DTZ table is read.
#include <algorithm>
#include <mutex>

#include "core/attacks.h"
#include "core/bitboard.h"
#include "tablebases/syzygy.h"
#include "tablebases/tables.h"

namespace ostrel {
namespace {

// A bare copy-and-change position for the probe's own small searches. Square 0 can stand for "no
// en passant" because a passed square lies on the third or sixth rank.
struct Pos {
  Bitboard color[2];
  Bitboard type[7];  // by PieceType, both colours
  Square ep;         // square passed by a double step that a pawn could take; 0 none
  int rule50;
  Color stm;
  Bitboard all() const { return color[White] | color[Black]; }
};

enum MoveFlags : std::uint8_t { CaptureFlag = 1, EnPassantFlag = 2, PawnFlag = 4 };

struct PMove {
  std::uint8_t from, to, promotion, flags;
};

constexpr int MaxProbeMoves = 256;
constexpr int Failed = 0;  // status of a probe that could not answer

Bitboard pawnAttacks(Color c, Bitboard b) {
  return c == White ? shiftNorthEast(b) | shiftNorthWest(b) : shiftSouthEast(b) | shiftSouthWest(b);
}

Square kingOf(const Pos& p, Color c) { return lsb(p.type[King] & p.color[c]); }

bool attacked(const Pos& p, Square sq, Color by) {
  const Bitboard them = p.color[by], occ = p.all();
  // Looks outward from sq: a pawn of `by` attacks sq exactly when a pawn of the other colour
  // standing on sq would attack it.
  return (KnightAttacks[sq] & p.type[Knight] & them) || (KingAttacks[sq] & p.type[King] & them) ||
         (pawnAttacks(opponent(by), squareBit(sq)) & p.type[Pawn] & them) ||
         (bishopAttacks(sq, occ) & (p.type[Bishop] | p.type[Queen]) & them) ||
         (rookAttacks(sq, occ) & (p.type[Rook] | p.type[Queen]) & them);
}

bool inCheck(const Pos& p) { return attacked(p, kingOf(p, p.stm), opponent(p.stm)); }

PieceType typeOn(const Pos& p, Square sq) {
  for (int t = Pawn; t <= King; ++t)
    if (testBit(p.type[t], sq)) return PieceType(t);
  return Empty;
}

enum class Gen { Captures, EnPassant, All };

// Pseudo-legal moves; Captures leaves out en passant and non-capturing promotions.
int generate(const Pos& p, Gen mode, PMove* out) {
  const Color us = p.stm, them = opponent(us);
  // The enemy king is left out, so no generated pawn move captures it; the piece loop masks it
  // again because ~own still contains it.
  const Bitboard occ = p.all(), own = p.color[us], enemy = p.color[them] & ~p.type[King];
  const Bitboard pawns = p.type[Pawn] & own;
  int n = 0;
  auto add = [&](Square from, Square to, std::uint8_t flags) {
    // One pawn move to the last rank becomes four entries, underpromotions included, since any of
    // them may be the one that keeps the result.
    if (flags & PawnFlag && (rankOf(to) == 0 || rankOf(to) == 7)) {
      for (PieceType promo : {Queen, Rook, Bishop, Knight})
        out[n++] = {std::uint8_t(from), std::uint8_t(to), std::uint8_t(promo), flags};
    } else {
      out[n++] = {std::uint8_t(from), std::uint8_t(to), 0, flags};
    }
  };
  // Pawn attacks taken backwards from the passed square find the capturers, at most two, which is
  // why bestEnPassant manages with a short array.
  if (mode != Gen::Captures && p.ep)
    for (Bitboard b = pawnAttacks(them, squareBit(p.ep)) & pawns; b;)
      add(popLsb(b), p.ep, CaptureFlag | EnPassantFlag | PawnFlag);
  if (mode == Gen::EnPassant) return n;

  const Bitboard targets = mode == Gen::All ? ~own : enemy;
  for (Bitboard b = own & ~p.type[Pawn]; b;) {
    const Square from = popLsb(b);
    Bitboard att;
    switch (typeOn(p, from)) {
      case Knight: att = KnightAttacks[from]; break;
      case Bishop: att = bishopAttacks(from, occ); break;
      case Rook: att = rookAttacks(from, occ); break;
      case Queen: att = queenAttacks(from, occ); break;
      default: att = KingAttacks[from]; break;
    }
    att &= targets & ~(p.type[King] & p.color[them]);
    while (att) {
      const Square to = popLsb(att);
      add(from, to, testBit(enemy, to) ? CaptureFlag : 0);
    }
  }
  for (Bitboard b = pawns; b;) {
    const Square from = popLsb(b);
    for (Bitboard att = pawnAttacks(us, squareBit(from)) & enemy; att;)
      add(from, popLsb(att), CaptureFlag | PawnFlag);
    if (mode != Gen::All) continue;
    const int step = us == White ? 8 : -8;
    const Square to = from + step;
    // A blocked single step also rules out the double step, so both are skipped.
    if (testBit(occ, to)) continue;
    add(from, to, PawnFlag);
    if (rankOf(from) == (us == White ? 1 : 6) && !testBit(occ, to + step)) add(from, to + step, PawnFlag);
  }
  return n;
}

void makeMove(const Pos& p, PMove m, Pos& c) {
  c = p;
  const Color us = p.stm, them = opponent(us);
  const Bitboard from = squareBit(m.from), to = squareBit(m.to);
  const PieceType moved = typeOn(p, m.from);
  if (m.flags & EnPassantFlag) {
    // Flipping bit 3 moves one rank towards the pawn that stepped: a capture on 44 removes the
    // pawn on 36, one on 20 removes that on 28.
    const Bitboard victim = squareBit(m.to ^ 8);
    c.type[Pawn] ^= victim;
    c.color[them] ^= victim;
  } else if (m.flags & CaptureFlag) {
    // The victim's type is read from the parent and cleared before the mover arrives; afterwards
    // two types would share the square.
    c.type[typeOn(p, m.to)] ^= to;
    c.color[them] ^= to;
  }
  c.type[moved] ^= from | to;
  c.color[us] ^= from | to;
  // The move above has already put the pawn on the target square; here it is exchanged for the
  // promoted piece.
  if (m.promotion) {
    c.type[Pawn] ^= to;
    c.type[m.promotion] |= to;
  }
  c.ep = 0;
  // Only a double step changes the square by exactly bit 4, as 12 to 28 or 52 to 36; the average
  // of both squares is the passed one.
  if (moved == Pawn && (m.from ^ m.to) == 16) {
    const Square passed = (m.from + m.to) / 2;
    // The right is recorded only if an enemy pawn attacks the passed square, so most positions
    // skip the extra en passant work. The capture may still prove illegal through a pin.
    if (pawnAttacks(us, squareBit(passed)) & c.type[Pawn] & c.color[them]) c.ep = passed;
  }
  // The probes below also read a child's rule50 of 0 as "this move was a capture or pawn move", so
  // it must be reset for exactly those.
  c.rule50 = m.flags & (CaptureFlag | PawnFlag) ? 0 : p.rule50 + 1;
  c.stm = them;
}

// The child position when `m` is legal.
bool play(const Pos& p, PMove m, Pos& c) {
  // The child is written even when the move turns out illegal; callers may use it only after a
  // true result.
  makeMove(p, m, c);
  return !attacked(c, kingOf(c, p.stm), c.stm);
}

// With besidesEnPassant set, this tells whether the position would have no move at all without its
// en passant right.
bool hasLegalMove(const Pos& p, bool besidesEnPassant) {
  PMove moves[MaxProbeMoves];
  const int n = generate(p, Gen::All, moves);
  Pos c;
  for (int i = 0; i < n; ++i)
    if (!(besidesEnPassant && moves[i].flags & EnPassantFlag) && play(p, moves[i], c)) return true;
  return false;
}

bool isMate(const Pos& p) { return inCheck(p) && !hasLegalMove(p, false); }

// The root's checks: one king each, no overlapping men, no pawn on the
// first or last rank, the side not to move not in check.
bool isValid(const Pos& p) {
  if (p.color[White] & p.color[Black]) return false;
  Bitboard seen = 0;
  for (int t = Pawn; t <= King; ++t) {
    if (seen & p.type[t]) return false;
    seen |= p.type[t];
  }
  if (seen != p.all()) return false;
  // Must come before the last test, because kingOf takes the lowest bit of a set that has to hold
  // a king.
  if (popCount(p.type[King] & p.color[White]) != 1 || popCount(p.type[King] & p.color[Black]) != 1) return false;
  if (p.type[Pawn] & (Rank1 | Rank8)) return false;
  return !attacked(p, kingOf(p, opponent(p.stm)), p.stm);
}

// Neither the en passant square nor the fifty-move count is handed over; the callers account for
// both themselves.
tb::Men menOf(const Pos& p) {
  tb::Men m;
  for (int c = 0; c < 2; ++c) {
    m.bb[c][0] = 0;
    for (int t = Pawn; t <= King; ++t) m.bb[c][t] = p.type[t] & p.color[c];
  }
  m.stm = p.stm;
  return m;
}

// Capture resolution; status 0 failed, 1 value from the table, 2 a capture
// reaches the value and it is positive (or reaches beta).
int probeAb(const Pos& p, int alpha, int beta, int& status) {
  PMove moves[MaxProbeMoves];
  const int n = generate(p, Gen::Captures, moves);
  Pos c;
  for (int i = 0; i < n; ++i) {
    if (!play(p, moves[i], c)) continue;
    // Negated window and value, as the child is seen from the other side. Its status matters only
    // if it failed, for this call sets its own before returning.
    const int v = -probeAb(c, -beta, -alpha, status);
    if (status == Failed) return 0;
    if (v > alpha) {
      if (v >= beta) {
        status = 2;
        return v;
      }
      alpha = v;
    }
  }
  int v;
  // Read even after captures were tried, since a quiet move may be better than each of them. Only
  // a capture reaching beta avoids the read.
  if (!tb::tableWdl(menOf(p), v)) {
    status = Failed;
    return 0;
  }
  // Example: the table says 0 but a capture gives 1. The result is 1 with status 2, which tells
  // probeDtzNoEp that a zeroing move already achieves it.
  if (alpha >= v) {
    status = alpha > 0 ? 2 : 1;
    return alpha;
  }
  status = 1;
  return v;
}

// Best value of the legal en passant captures; below -2 when there is none.
int bestEnPassant(const Pos& p, int& status) {
  PMove moves[8];
  const int n = generate(p, Gen::EnPassant, moves);
  // One below the worst WDL value, so "no legal en passant capture" differs from "the capture
  // loses" (-2).
  int best = -3;
  Pos c;
  status = 1;
  for (int i = 0; i < n; ++i) {
    if (!play(p, moves[i], c)) continue;
    const int v = -probeAb(c, -2, 2, status);
    if (status == Failed) return 0;
    best = std::max(best, v);
  }
  return best;
}

int probeWdl(const Pos& p, int& status) {
  int v = probeAb(p, -2, 2, status);
  if (status == Failed || !p.ep) return v;
  // The capture is an extra option, so it counts when at least as good as v. When it is the only
  // legal move it is forced: v 0 and e -2 give -2.
  const int e = bestEnPassant(p, status);
  if (status == Failed) return 0;
  // A table draw may be a stalemate that only exists without the ep right.
  if (e >= -2 && (e >= v || (v == 0 && !hasLegalMove(p, true)))) v = e;
  return v;
}

// DTZ of a position whose best move zeroes the count at once, indexed by WDL + 2. Cursed and
// blessed results lie past 100: WDL 1 gives 101, -1 gives -101.
constexpr int WdlToDtz[5] = {-1, -101, 0, 101, 1};
int wdlToDtz(int wdl) { return WdlToDtz[wdl + 2]; }

// Declared ahead because the two DTZ functions call each other: children go through probeDtz so
// that their own en passant rights count.
int probeDtz(const Pos& p, int& status);

int probeDtzNoEp(const Pos& p, int& status) {
  const int wdl = probeAb(p, -2, 2, status);
  if (status == Failed || wdl == 0) return 0;
  // A winning capture zeroes the count on the next ply, so no DTZ table is needed.
  if (status == 2) return wdl == 2 ? 1 : 101;

  PMove moves[MaxProbeMoves];
  const int n = generate(p, Gen::All, moves);
  Pos c;
  if (wdl > 0)
    for (int i = 0; i < n; ++i) {
      // Quiet pawn moves only: winning captures were settled above, and en passant is left to
      // probeDtz.
      if ((moves[i].flags & (PawnFlag | CaptureFlag)) != PawnFlag || !play(p, moves[i], c)) continue;
      // The narrow window suffices to see whether the child is lost to the same degree: for WDL 2
      // beta is -1, so only -2 matches. A child with an en passant right needs the full probe.
      const int v = c.ep ? probeWdl(c, status) : probeAb(c, -2, 1 - wdl, status);
      if (status == Failed) return 0;
      if (v == -wdl) return wdl == 2 ? 1 : 101;
    }

  int dtz;
  // The known WDL goes along with the request. A table lacking this side to move is no failure;
  // the children are searched instead.
  switch (tb::tableDtz(menOf(p), wdl, dtz)) {
    case tb::DtzRead::Stored: status = 1; return dtz;
    case tb::DtzRead::Failed: status = Failed; return 0;
    case tb::DtzRead::NotStored: break;
  }

  // The other side to move is stored: one ply of search.
  if (wdl > 0) {
    int best = 0xFFFF;
    for (int i = 0; i < n; ++i) {
      // Zeroing moves have been shown not to keep the win, so only quiet piece moves remain.
      if (moves[i].flags & (PawnFlag | CaptureFlag) || !play(p, moves[i], c)) continue;
      // Mate ends the game on this ply and counts as 1 without asking for the child's DTZ.
      if (isMate(c)) {
        best = 1;
        continue;
      }
      const int v = probeDtz(c, status);
      if (status == Failed) return 0;
      // A child at -4 is 5 plies from here; the winner takes the shortest way.
      if (v < 0) best = std::min(best, 1 - v);
    }
    status = 1;
    return best;
  }
  // A lost position without a legal move is mate and keeps this -1. Otherwise the most negative
  // value, the longest defence, wins.
  int best = -1;
  for (int i = 0; i < n; ++i) {
    if (!play(p, moves[i], c)) continue;
    int v;
    if (c.rule50 == 0) {
      if (wdl == -2) {
        v = -1;
      } else {
        // In a blessed loss, a zeroing move that lets the opponent win outright gets 0, which the
        // minimum ignores; one that keeps the blessing counts as -101.
        v = probeAb(c, 1, 2, status) == 2 ? 0 : -101;
        if (status == Failed) return 0;
      }
    } else {
      // One ply further from zero than the child: a child at 7 gives -8.
      v = -1 - probeDtz(c, status);
      if (status == Failed) return 0;
    }
    best = std::min(best, v);
  }
  status = 1;
  return best;
}

int probeDtz(const Pos& p, int& status) {
  const int v = probeDtzNoEp(p, status);
  if (status == Failed || !p.ep) return v;
  const int best = bestEnPassant(p, status);
  if (status == Failed) return 0;
  if (best < -2) return v;
  // An en passant capture zeroes the count, so its WDL fixes its DTZ at once.
  const int e = wdlToDtz(best);
  // e replaces v when it improves the class or zeroes sooner within it: v -30 and e -101 turn a
  // loss into a blessed loss, while v 20 outlasts e 101. A draw that is only stalemate without the
  // capture must take e, even if it loses.
  const bool replace = (v < -100 && e >= 0) || (v >= -100 && v < 0 && (e >= 0 || e < -100)) ||
                       (v > 0 && v <= 100 && e == 1) || (v > 100 && e > 0) || (v == 0 && e >= 0) ||
                       (v == 0 && e < 0 && !hasLegalMove(p, true));
  return replace ? e : v;
}

int classOf(int dtz, int rule50) {
  // Plies already counted use up the allowance: with rule50 40, a DTZ of 60 still wins (100) but
  // 61 is cursed (101). Losses mirror this.
  if (dtz > 0) return rule50 + dtz <= 100 ? TbWinClass : TbCursedWinClass;
  if (dtz < 0) return rule50 - dtz > 100 ? TbBlessedLossClass : TbLossClass;
  return TbDrawClass;
}

struct RootMoveValue {
  PMove move;
  int value;  // distance to zeroing from the root, signed
  int tbClass;
};

struct RootChoice {
  int rootDtz;
  int count;
  int best;
  RootMoveValue moves[MaxProbeMoves];
};

bool rootChoice(const Pos& p, RootChoice& r) {
  // Comes first because the probes rely on both kings being present and on the opponent not being
  // in check.
  if (!isValid(p)) return false;
  int status;
  r.rootDtz = probeDtz(p, status);
  if (status == Failed) return false;
  PMove moves[MaxProbeMoves];
  const int n = generate(p, Gen::All, moves);
  r.count = 0;
  Pos c;
  for (int i = 0; i < n; ++i) {
    if (!play(p, moves[i], c)) continue;
    int a;
    if (r.rootDtz > 0 && isMate(c)) {
      a = 1;
    } else if (c.rule50 != 0) {
      // The child's value is turned to the root's side and moved one ply away from zero: child -4
      // becomes 5, child 6 becomes -7, a draw stays 0.
      const int d = -probeDtz(c, status);
      if (status == Failed) return false;
      a = d > 0 ? d + 1 : d < 0 ? d - 1 : 0;
    } else {
      // After a zeroing move the child's own DTZ starts a new count, so only its WDL matters; from
      // the root the distance is 1 or 101.
      a = wdlToDtz(-probeWdl(c, status));
      if (status == Failed) return false;
    }
    r.moves[r.count++] = {moves[i], a, classOf(a, p.rule50)};
  }
  if (r.count == 0) return false;
  r.best = -1;
  // A won root takes the smallest positive value, the quickest zeroing; a lost one takes the
  // lowest value, the longest resistance.
  if (r.rootDtz > 0) {
    for (int i = 0; i < r.count; ++i)
      if (r.moves[i].value > 0 && (r.best < 0 || r.moves[i].value < r.moves[r.best].value)) r.best = i;
  } else if (r.rootDtz < 0) {
    for (int i = 0; i < r.count; ++i)
      if (r.best < 0 || r.moves[i].value < r.moves[r.best].value) r.best = i;
  } else {
    // The drawing move depends only on the material and the side to move.
    int zeros = 0;
    for (int i = 0; i < r.count; ++i) zeros += r.moves[i].value == 0;
    if (zeros == 0) return false;
    tb::Men m = menOf(p);
    // The side to move always fills White's slot, so the key is taken from the mover's point of
    // view.
    if (p.stm == Black) std::swap(m.bb[White], m.bb[Black]);
    // Picks among the drawing moves in generation order: a key of 17 with 5 of them leaves 2, the
    // third one. The same position thus gets the same move each time.
    std::uint64_t k = tb::materialKey(m) % std::uint64_t(zeros);
    for (int i = 0; i < r.count; ++i)
      if (r.moves[i].value == 0 && k-- == 0) {
        r.best = i;
        break;
      }
  }
  // Fails too when the root counts as won but no move was found with a positive value.
  return r.best >= 0;
}

bool hasCastlingRights(const Board& b) {
  for (Color c : {White, Black})
    if (canCastleKingside(b.castleStatus[c]) || canCastleQueenside(b.castleStatus[c])) return true;
  return false;
}

Pos positionOf(const Board& b) {
  // Must start zeroed: the loops only add bits, and ep stays 0 when the board has no en passant
  // square.
  Pos p{};
  for (Color c : {White, Black}) {
    for (int t = Pawn; t <= King; ++t) {
      const Bitboard bb = b.pieces(PieceType(t), c);
      p.type[t] |= bb;
      p.color[c] |= bb;
    }
  }
  p.stm = b.sideToMove;
  p.rule50 = b.fiftyMoveCount;
  // The board keeps the square of the pawn that stepped, only when it can be taken.
  if (b.enPassantSq != InvalidSquare) p.ep = b.enPassantSq + (p.stm == White ? 8 : -8);
  return p;
}

// Whether a position has occurred twice since the last zeroing move.
bool historyRepeats(const Board& b) {
  // Keys from before the last capture or pawn move cannot recur, so at most fiftyMoveCount + 1
  // entries are compared: a count of 6 looks at the last 7.
  const int n = std::min(b.repListLength(), b.fiftyMoveCount + 1);
  std::uint64_t keys[RepListSize];
  std::copy(b.repList + b.repListLength() - n, b.repList + b.repListLength(), keys);
  // Works on a copy, leaving the board's list in game order; sorting brings equal keys side by
  // side.
  std::sort(keys, keys + n);
  return std::adjacent_find(keys, keys + n) != keys + n;
}

// Root probes use the DTZ cache, which is shared.
std::mutex rootMutex;

}  // namespace

Score tablebaseScore(int tbClass, bool useFiftyMoveRule) {
  switch (tbClass) {
    case TbLossClass: return TABLEBASE_LOSS;
    case TbBlessedLossClass: return useFiftyMoveRule ? -1 : TABLEBASE_LOSS;
    case TbCursedWinClass: return useFiftyMoveRule ? 1 : TABLEBASE_WIN;
    case TbWinClass: return TABLEBASE_WIN;
    default: return 0;
  }
}

Score probeWdlScore(const Board& board, bool useFiftyMoveRule) {
  // A WDL value assumes a fresh fifty-move count; with plies already used, a stored win might no
  // longer be reached in time.
  if (board.fiftyMoveCount != 0 || hasCastlingRights(board)) return INVALID_SCORE;
  const Pos p = positionOf(board);
  if (!isValid(p)) return INVALID_SCORE;
  int status;
  const int wdl = probeWdl(p, status);
  // Adding 2 maps WDL -2 .. 2 onto the classes 0 .. 4.
  return status == Failed ? INVALID_SCORE : tablebaseScore(wdl + 2, useFiftyMoveRule);
}

bool probeRoot(const Board& board, TablebaseRoot& result) {
  if (hasCastlingRights(board)) return false;
  const Pos p = positionOf(board);
  RootChoice r;
  {
    // Held for the whole root evaluation, as each move may read DTZ tables; the conversion below
    // needs only local data.
    std::lock_guard<std::mutex> lock(rootMutex);
    if (!rootChoice(p, r)) return false;
  }
  const RootMoveValue& best = r.moves[r.best];
  auto toMove = [&](const PMove& m) { return board.createMove(m.from, m.to, PieceType(m.promotion)); };
  result.tbClass = best.tbClass;
  result.score = tablebaseScore(best.tbClass, true);
  result.rootDtz = r.rootDtz;
  result.best = toMove(best.move);
  // Any move of the same class could shuffle back and forth without progress. After a repetition
  // only the best move is allowed, so that the distance to zeroing shrinks in a won position.
  const bool onlyBest = board.fiftyMoveCount >= 3 && historyRepeats(board);
  result.allowedCount = 0;
  result.rankedCount = 0;
  for (int i = 0; i < r.count; ++i) {
    const Move m = toMove(r.moves[i].move);
    result.ranked[result.rankedCount++] = {m, r.moves[i].tbClass, r.moves[i].value};
    // ranked receives every legal move, allowed only those that keep the result; both arrays are
    // as large as the move list.
    if (onlyBest ? i == r.best : r.moves[i].tbClass >= best.tbClass) result.allowed[result.allowedCount++] = m;
  }
  return true;
}

// Unlike probeWdlScore it accepts a fifty-move count above 0, and the value returned does not take
// that count into account.
bool probeWdlValue(const Board& board, int& wdl) {
  if (hasCastlingRights(board)) return false;
  const Pos p = positionOf(board);
  if (!isValid(p)) return false;
  int status;
  wdl = probeWdl(p, status);
  return status != Failed;
}

bool probeDtzValue(const Board& board, int& dtz) {
  if (hasCastlingRights(board)) return false;
  const Pos p = positionOf(board);
  if (!isValid(p)) return false;
  // Shares the root probe's lock, since DTZ reads go through the same cache.
  std::lock_guard<std::mutex> lock(rootMutex);
  int status;
  dtz = probeDtz(p, status);
  return status != Failed;
}

bool probeWdlTable(const Board& board, int& wdl) {
  const Pos p = positionOf(board);
  return isValid(p) && tb::tableWdl(menOf(p), wdl);
}

}  // namespace ostrel
