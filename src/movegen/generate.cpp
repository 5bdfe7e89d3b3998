/*
 * Builds move lists in a caller's array, which must have room for MaxMoves entries, and returns
 * the number written. Out of check, captures and promotions come first and quiet moves follow; in
 * check, a separate evasion routine replaces both. Moves are tested for the safety of the mover's
 * king while they are built only in evasions and generateLegal; the other generators can return
 * moves that expose it, which isLegalMove detects. One generator object carries the list, the pins
 * and a slider cache through both passes, so captures must run before quiets on an unchanged
 * board.
 */
#include "movegen/generate.h"

#include <string>

#include "core/attacks.h"
#include "core/bitboard.h"
#include "core/lines.h"
#include "core/move.h"

namespace ostrel {

namespace {

inline Bitboard bit(Square s) { return squareBit(s); }

// Writer into a caller's list. Set-ups with absurd material must not run past
// the list, so a batch is written unchecked only while the room left is more
// than any one batch (a piece's targets, a pawn step's promotions) can fill.
struct MoveList {
  static constexpr std::ptrdiff_t Slack = 64;
  Move* p;
  Move* end;
  void add(Move m) {
    if (p < end) *p++ = m;
  }
  bool roomy() const { return end - p >= Slack; }
};

inline Move plainMove(Square from, Square to, PieceType piece, PieceType captured) {
  return makeMove(from, to, piece, Empty, captured, Normal);
}

// Promotion orders differ between the capture generator (queen and knight
// first, the rest only at the root) and the evasions (queen, rook, knight,
// bishop).
constexpr PieceType CapturePromotions[4] = {Queen, Knight, Rook, Bishop};
constexpr PieceType EvasionPromotions[4] = {Queen, Rook, Knight, Bishop};

inline void addPromotions(MoveList& out, Square from, Square to, PieceType captured, const PieceType (&order)[4],
                          int count) {
  for (int i = 0; i < count; ++i) out.add(makeMove(from, to, Pawn, order[i], captured, Promotion));
}

template <Color Us>
constexpr Bitboard lastRank() {
  return Us == White ? Rank8 : Rank1;
}
template <Color Us>
constexpr Bitboard secondRank() {
  return Us == White ? Rank1 << 8 : Rank1 << 48;
}
template <Color Us>
constexpr int up() {
  return Us == White ? 8 : -8;
}
template <Color Us>
inline Bitboard pushUp(Bitboard b) {
  return Us == White ? b << 8 : b >> 8;
}
// Pawn captures towards the a-file side (+7 for White, -7 for Black) and the
// h-file side (+9 / -9); the step is what the generation order is named by.
template <Color Us>
inline Bitboard captureStep7(Bitboard pawns) {
  // The mask must come before the shift, or pawns wrap round the edge: a white pawn on a2 (8)
  // shifted by 7 would land on h2 (15).
  return Us == White ? (pawns & ~FileA) << 7 : (pawns & ~FileH) >> 7;
}
template <Color Us>
inline Bitboard captureStep9(Bitboard pawns) {
  return Us == White ? (pawns & ~FileH) << 9 : (pawns & ~FileA) >> 9;
}

inline Bitboard enemyKingZone(const Board& b, Color them) {
  Square k = b.kingSquare[them];
  return k == InvalidSquare ? 0 : KingAttacks[k];
}

// Is `square` attacked by `them` with the board's occupancy replaced by
// `occ`? Men of `them` outside `themMen` (a captured man) do not attack.
inline bool attackedWith(const Board& b, Square square, Color them, Bitboard occ, Bitboard themMen) {
  if (PawnAttackers[square][them] & b.pieces(Pawn, them) & themMen) return true;
  if (KnightAttacks[square] & b.pieces(Knight, them) & themMen) return true;
  const Square k = b.kingSquare[them];
  if (k != InvalidSquare && (KingAttacks[square] & bit(k))) return true;
  const Bitboard queens = b.pieces(Queen, them);
  if (rookAttacks(square, occ) & (b.pieces(Rook, them) | queens) & themMen) return true;
  return bishopAttacks(square, occ) & (b.pieces(Bishop, them) | queens) & themMen;
}

// What the capture and quiet generators share. With Legal set (the side to
// move not in check) they drop the moves that would leave the king attacked:
// pinned men keep to their pin line, the king avoids attacked squares and en
// passant gets a full test.
template <bool Legal>
struct Gen {
  Gen(const Board& board, Move* list, Bitboard pinnedMen)
      : b(board), out{list, list + MaxMoves}, pinned(pinnedMen), king(board.kingSquare[board.sideToMove]) {}

  const Board& b;
  MoveList out;
  Bitboard pinned;  // only filled when Legal
  Square king;

  // Destinations a man on `from` may use.
  Bitboard pinMask(Square from) const {
    if (!Legal || !(pinned & bit(from))) return ~Bitboard(0);
    // The ray runs from the king through the man, so it also covers the pinning slider, which may
    // be captured. `king` is valid here, because pinnedMen returns an empty set without one.
    return ray(Direction[king][from], king);
  }
  bool pawnMoveAllowed(Square from, Square to) const {
    // A pinned pawn must keep its direction from the king: pinned on a file it can push but not
    // capture, pinned on a rank it cannot move.
    return !Legal || !(pinned & bit(from)) || Direction[king][to] == Direction[king][from];
  }
  bool kingMoveAllowed(Square to, Color them) const { return !Legal || !b.anyAttacks(to, them); }

  void captureTargets(Square from, PieceType piece, Bitboard dests) {
    // Destination and captured type are zero in the base, so each target only ORs in its square at
    // bit 8 and the victim at bit 32. This relies on Empty setting no bits there.
    const Move base = plainMove(from, 0, piece, Empty);
    if (out.roomy()) {
      for (; dests; dests &= dests - 1) {
        const Square to = lsb(dests);
        *out.p++ = base | Move(to) << 8 | Move(b.typeAt(to)) << 32;
      }
    } else {
      for (; dests; dests &= dests - 1) out.add(plainMove(from, lsb(dests), piece, b.typeAt(lsb(dests))));
    }
  }
  void quietTargets(Square from, PieceType piece, Bitboard dests) {
    const Move base = plainMove(from, 0, piece, Empty);
    if (out.roomy()) {
      for (; dests; dests &= dests - 1) *out.p++ = base | Move(lsb(dests)) << 8;
    } else {
      for (; dests; dests &= dests - 1) out.add(base | Move(lsb(dests)) << 8);
    }
  }
  template <bool Captures>
  void targets(Square from, PieceType piece, Bitboard dests) {
    if (Captures)
      captureTargets(from, piece, dests);
    else
      quietTargets(from, piece, dests);
  }

  template <Color Us>
  void pawnCapturesOnStep(Bitboard dests, int step, int promoCount) {
    for (; dests; dests &= dests - 1) {
      const Square to = lsb(dests);
      // Each call handles one step, so the origin follows by subtraction: White's step 7 to d5
      // (35) comes from e4 (28).
      const Square from = to - step;
      if (!pawnMoveAllowed(from, to)) continue;
      const PieceType captured = b.typeAt(to);
      if (bit(to) & lastRank<Us>())
        addPromotions(out, from, to, captured, CapturePromotions, promoCount);
      else
        out.add(plainMove(from, to, Pawn, captured));
    }
  }

  template <bool Captures>
  void knightMoves(Color us, Bitboard mask) {
    for (Bitboard p = b.pieces(Knight, us); p; p &= p - 1) {
      const Square from = lsb(p);
      targets<Captures>(from, Knight, KnightAttacks[from] & mask & pinMask(from));
    }
  }

  // Bishops and queens along diagonals, then rooks and queens along lines.
  // A capture pass followed by a quiet pass on the same board reuses the
  // attack sets (the sliders are visited in the same order both times).
  template <bool Captures>
  void sliderMoves(Color us, Bitboard mask) {
    const Bitboard occ = b.allOccupied;
    const Bitboard queens = b.pieces(Queen, us);
    // Slots count visits, not men: a queen takes one in each loop, so two bishops, two rooks and a
    // queen use six. Both passes must count alike for the cache to match.
    int slot = 0;
    for (Bitboard p = b.pieces(Bishop, us) | queens; p; p &= p - 1, ++slot) {
      const Square from = lsb(p);
      targets<Captures>(from, (queens & bit(from)) ? Queen : Bishop,
                        sliderSet<Captures>(slot, from, occ, false) & mask);
    }
    for (Bitboard p = b.pieces(Rook, us) | queens; p; p &= p - 1, ++slot) {
      const Square from = lsb(p);
      targets<Captures>(from, (queens & bit(from)) ? Queen : Rook, sliderSet<Captures>(slot, from, occ, true) & mask);
    }
    if (Captures) cachedSliders = slot <= CacheSize ? slot : 0;
  }

  // Attack set of the slider on `from`, restricted by its pin.
  template <bool Captures>
  Bitboard sliderSet(int slot, Square from, Bitboard occ, bool orthogonal) {
    // Cached sets include the pin but not the target mask, so the quiet pass can apply its own.
    if (!Captures && slot < cachedSliders) return sliderCache[slot];
    const Bitboard set = (orthogonal ? rookAttacks(from, occ) : bishopAttacks(from, occ)) & pinMask(from);
    if (Captures && slot < CacheSize) sliderCache[slot] = set;
    return set;
  }

  static constexpr int CacheSize = 20;
  Bitboard sliderCache[CacheSize];
  // Zero until a capture pass has run, which keeps a lone quiet pass from reading the unfilled
  // array.
  int cachedSliders = 0;

  template <bool Captures, Color Us>
  void kingMoves(Bitboard mask) {
    const Square k = b.kingSquare[Us];
    if (k == InvalidSquare) return;
    // Squares beside the enemy king are removed even without Legal, so no generated king move puts
    // the kings next to each other.
    Bitboard dests = KingAttacks[k] & mask & ~enemyKingZone(b, opponent(Us));
    if (Legal) {
      for (Bitboard d = dests; d; d &= d - 1)
        if (!kingMoveAllowed(lsb(d), opponent(Us))) dests ^= bit(lsb(d));
    }
    targets<Captures>(k, King, dests);
  }

  // `targetMen` limits captures only. Pushes to the last rank are emitted whatever it holds, and
  // quiets omits them so that they do not appear twice.
  template <Color Us>
  void captures(Bitboard targetMen, int promoCount) {
    const Bitboard pawns = b.pieces(Pawn, Us);
    pawnCapturesOnStep<Us>(captureStep7<Us>(pawns) & targetMen, Us == White ? 7 : -7, promoCount);
    pawnCapturesOnStep<Us>(captureStep9<Us>(pawns) & targetMen, Us == White ? 9 : -9, promoCount);

    for (Bitboard d = pushUp<Us>(pawns) & ~b.allOccupied & lastRank<Us>(); d; d &= d - 1) {
      const Square to = lsb(d);
      if (pawnMoveAllowed(to - up<Us>(), to))
        addPromotions(out, to - up<Us>(), to, Empty, CapturePromotions, promoCount);
    }

    // enPassantSq is the square of the pawn that made the double step, not the one it skipped.
    // Against a black pawn on d5 (35), capturers stand on e5 (36) or c5 (34) and land on d6 (43).
    const Square ep = b.enPassantSq;
    if (ep != InvalidSquare && (targetMen & bit(ep)) && b.squares[ep + up<Us>()] == 0) {
      const Piece ownPawn = makePiece(Us, Pawn);
      const Square to = ep + up<Us>();
      for (Square from : {ep + 1, ep - 1}) {
        // The rank comparison rejects wrapped neighbours: for a pawn on h5 (39), 40 is a6.
        if ((from >> 3) != (ep >> 3) || b.squares[from] != ownPawn) continue;
        // Pins cannot settle this: two pawns leave one rank together, so neither was a lone
        // blocker, yet a rook beyond them may now reach the king. Hence the test on the final
        // occupancy.
        if (Legal && king != InvalidSquare &&
            attackedWith(b, king, opponent(Us), (b.allOccupied ^ bit(from) ^ bit(ep)) | bit(to),
                         b.occupied[opponent(Us)] & ~bit(ep)))
          continue;
        out.add(makeMove(from, to, Pawn, Empty, Pawn, EnPassant));
      }
    }

    knightMoves<true>(Us, targetMen);
    sliderMoves<true>(Us, targetMen);
    kingMoves<true, Us>(targetMen);
  }

  template <Color Us>
  void quiets(const Board& board) {
    const Bitboard empty = ~b.allOccupied;

    // Only castling is withheld while in check; the other quiet moves below are generated
    // regardless.
    if (b.castleStatus[Us] <= CanCastleQueenside && !board.inCheck()) {
      if (b.castlingAllowed(Us, Kingside)) out.add(b.castlingMove(Us, Kingside));
      if (b.castlingAllowed(Us, Queenside)) out.add(b.castlingMove(Us, Queenside));
    }

    knightMoves<false>(Us, empty);
    kingMoves<false, Us>(empty);
    sliderMoves<false>(Us, empty);

    const Bitboard pawns = b.pieces(Pawn, Us);
    const Bitboard single = pushUp<Us>(pawns) & empty & ~lastRank<Us>();
    // Double steps grow out of single steps that reached the third rank, which proves the square
    // passed over is empty.
    const Bitboard doubled = pushUp<Us>(single & pushUp<Us>(secondRank<Us>())) & empty;
    // The checked loop handles pinned pawns and short room. Its double step needs no pin test: if
    // the single step kept the pin line, that line is the file, and the second step stays on it.
    if (!out.roomy() || (Legal && (pinned & pawns))) {
      for (Bitboard d = single; d; d &= d - 1) {
        const Square to = lsb(d), from = to - up<Us>();
        if (!pawnMoveAllowed(from, to)) continue;
        out.add(plainMove(from, to, Pawn, Empty));
        if (doubled & bit(to + up<Us>())) out.add(plainMove(from, to + up<Us>(), Pawn, Empty));
      }
      return;
    }
    const Move base = plainMove(0, 0, Pawn, Empty);
    for (Bitboard d = single; d; d &= d - 1) {
      const Square to = lsb(d), from = to - up<Us>();
      *out.p++ = base | Move(from) | Move(to) << 8;
      if (doubled & bit(to + up<Us>())) *out.p++ = base | Move(from) | Move(to + up<Us>()) << 8;
    }
  }
};

inline void addQuietTargets(MoveList& out, Square from, PieceType piece, Bitboard dests) {
  for (; dests; dests &= dests - 1) out.add(plainMove(from, lsb(dests), piece, Empty));
}

inline bool isSlider(PieceType t) { return t == Bishop || t == Rook || t == Queen; }

inline Bitboard attacksOf(PieceType t, Square from, Bitboard occ) {
  switch (t) {
    case Knight: return KnightAttacks[from];
    case Bishop: return bishopAttacks(from, occ);
    case Rook: return rookAttacks(from, occ);
    case Queen: return bishopAttacks(from, occ) | rookAttacks(from, occ);
    default: return 0;
  }
}

// En passant captures of the pawn on `ep` by the pawns beside it, each
// tested with both pawns off their squares.
template <Color Us>
void enPassantEvasions(const Board& b, MoveList& out, Square ep, Square k) {
  // Serves two cases: the double-stepped pawn gives check itself, or the landing square blocks a
  // slider. Testing the final placement settles both.
  constexpr Color Them = opponent(Us);
  const Square to = ep + up<Us>();
  const Piece ownPawn = makePiece(Us, Pawn);
  if (b.squares[to] != 0) return;
  for (Square from : {ep - 1, ep + 1}) {
    if ((from >> 3) != (ep >> 3) || b.squares[from] != ownPawn) continue;
    const Bitboard occ = (b.allOccupied ^ bit(from) ^ bit(ep)) | bit(to);
    if (!attackedWith(b, k, Them, occ, b.occupied[Them] & ~bit(ep)))
      out.add(makeMove(from, to, Pawn, Empty, Pawn, EnPassant));
  }
}

// Order: captures of the checker, other king captures, blocks, king steps to empty squares.
// Against two checkers only the king can help, so capturing the checker with other men and
// blocking need a single one. Without a king it returns 0 and leaves `checkersOut` untouched.
template <Color Us>
int evasions(const Board& b, MoveList& out, Bitboard& checkersOut) {
  constexpr Color Them = opponent(Us);
  Move* const start = out.p;
  const Square k = b.kingSquare[Us];
  if (k == InvalidSquare) return 0;
  const Bitboard checkers = b.attackersTo(k, Them);
  checkersOut = checkers;
  // A call without check is logged but continues; `single` is then false, so only king moves are
  // listed.
  if (!checkers) {
    writeErrorLine("# evasions requested without check: " + b.fen());
  }

  // Squares behind the king on a checking slider's line: the king's own
  // body hides them from the attack tables.
  Bitboard behind = 0;
  for (Bitboard c = checkers; c; c &= c - 1) {
    Square s = lsb(c);
    if (!isSlider(b.typeAt(s))) continue;
    int d = Direction[s][k];
    // A rook on e8 (60) checking a king on e4 (28) gives d = -8, so e3 (20) is barred. The
    // direction comparison below discards steps that wrap round an edge.
    Square t = k + d;
    if (t >= 0 && t < 64 && Direction[k][t] == d) behind |= bit(t);
  }

  const bool single = checkers && !(checkers & (checkers - 1));
  const Square checker = single ? lsb(checkers) : InvalidSquare;
  const Bitboard pawns = b.pieces(Pawn, Us);

  if (single) {
    const PieceType victim = b.typeAt(checker);
    for (Bitboard a = b.attackersTo(checker, Us); a; a &= a - 1) {
      Square from = lsb(a);
      if (from == k) {
        if (!b.anyAttacks(checker, Them)) out.add(plainMove(k, checker, King, victim));
        continue;
      }
      if (b.leavesKingExposed(Us, from, checker)) continue;
      PieceType piece = b.typeAt(from);
      if (piece == Pawn && (bit(checker) & lastRank<Us>()))
        addPromotions(out, from, checker, victim, EvasionPromotions, 4);
      else
        out.add(plainMove(from, checker, piece, victim));
    }
    if (checker == b.enPassantSq) enPassantEvasions<Us>(b, out, checker, k);
  }

  // A single checker was dealt with above and is masked out to avoid duplicates; with two, both
  // stay in, since the king may take an unguarded one.
  for (Bitboard t = KingAttacks[k] & b.occupied[Them] & ~behind & ~(single ? bit(checker) : 0); t; t &= t - 1) {
    Square to = lsb(t);
    if (!b.anyAttacks(to, Them)) out.add(plainMove(k, to, King, b.typeAt(to)));
  }

  if (single && isSlider(b.typeAt(checker))) {
    const Bitboard between = Between[checker][k];
    if (between) {
      const Bitboard empty = ~b.allOccupied;
      // Squares between a checking slider and the king are empty, so the destination needs no
      // occupancy test. The double step must still test the square it passes.
      for (Bitboard d = pushUp<Us>(pawns) & between; d; d &= d - 1) {
        Square to = lsb(d);
        Square from = to - up<Us>();
        if (b.leavesKingExposed(Us, from, to)) continue;
        if (bit(to) & lastRank<Us>())
          addPromotions(out, from, to, Empty, EvasionPromotions, 4);
        else
          out.add(plainMove(from, to, Pawn, Empty));
      }
      for (Bitboard d = pushUp<Us>(pushUp<Us>(pawns & secondRank<Us>()) & empty) & between; d; d &= d - 1) {
        Square to = lsb(d);
        Square from = to - 2 * up<Us>();
        if (!b.leavesKingExposed(Us, from, to)) out.add(plainMove(from, to, Pawn, Empty));
      }
      // An en passant capture can block too: its destination is the square
      // the enemy pawn passed over.
      const Square ep = b.enPassantSq;
      if (ep != InvalidSquare && (between & bit(ep + up<Us>()))) enPassantEvasions<Us>(b, out, ep, k);
      for (Bitboard p = b.occupied[Us] & ~pawns & ~bit(k); p; p &= p - 1) {
        Square from = lsb(p);
        PieceType piece = b.typeAt(from);
        for (Bitboard d = attacksOf(piece, from, b.allOccupied) & between; d; d &= d - 1) {
          Square to = lsb(d);
          if (!b.leavesKingExposed(Us, from, to)) out.add(plainMove(from, to, piece, Empty));
        }
      }
    }
  }

  for (Bitboard t = KingAttacks[k] & ~b.allOccupied & ~behind; t; t &= t - 1) {
    Square to = lsb(t);
    if (!b.anyAttacks(to, Them)) out.add(plainMove(k, to, King, Empty));
  }
  return int(out.p - start);
}

// Quiet checks in two groups: `candidates` are men whose departure opens a line to the enemy king,
// while other men must reach a square that attacks it. The mover's own king is not considered.
template <Color Us>
void checks(const Board& b, MoveList& out, Bitboard candidates) {
  constexpr Color Them = opponent(Us);
  const Square ek = b.kingSquare[Them];
  if (ek == InvalidSquare) return;
  const Bitboard occ = b.allOccupied;
  const Bitboard empty = ~occ;
  // Relative ranks 7 and 8: pushes there belong to the capture generator or
  // the main search.
  constexpr Bitboard Far = Us == White ? Rank8 | (Rank8 >> 8) : Rank1 | (Rank1 << 8);

  for (Bitboard c = candidates & b.occupied[Us]; c; c &= c - 1) {
    Square from = lsb(c);
    PieceType piece = b.typeAt(from);
    if (piece == Pawn) {
      // Pushed along the king's file, a pawn stays on the line it blocks and discovers nothing.
      if ((from & 7) == (ek & 7)) continue;
      Square to = from + up<Us>();
      if (b.squares[to] != 0 || (bit(to) & Far)) continue;
      out.add(plainMove(from, to, Pawn, Empty));
      if ((bit(from) & secondRank<Us>()) && b.squares[to + up<Us>()] == 0)
        out.add(plainMove(from, to + up<Us>(), Pawn, Empty));
    } else if (piece == Knight || piece == Bishop || piece == Rook) {
      // Queens get no moves in this loop: one standing alone on such a line would already attack
      // the king.
      addQuietTargets(out, from, piece, attacksOf(piece, from, occ) & empty);
    }
  }

  // Slider attacks are symmetric, so the lines seen from the enemy king are the squares from which
  // a bishop or rook attacks it. Intersecting them with a man's own reach leaves its checking
  // squares.
  const Bitboard diagonals = bishopAttacks(ek, occ);
  const Bitboard lines = rookAttacks(ek, occ);
  for (Bitboard p = b.occupied[Us] & ~b.pieces(Pawn, Us) & ~candidates; p; p &= p - 1) {
    Square from = lsb(p);
    PieceType piece = b.typeAt(from);
    Bitboard reach = 0;
    switch (piece) {
      case Knight: reach = KnightAttacks[from] & KnightAttacks[ek]; break;
      case Bishop: reach = bishopAttacks(from, occ) & diagonals; break;
      case Rook: reach = rookAttacks(from, occ) & lines; break;
      case Queen: reach = (bishopAttacks(from, occ) | rookAttacks(from, occ)) & (diagonals | lines); break;
      default: break;
    }
    addQuietTargets(out, from, piece, reach & empty);
  }

  const Bitboard pawns = b.pieces(Pawn, Us) & ~candidates;
  const Bitboard checkSquares = PawnAttackers[ek][Us];
  // The last rank is excluded because promotions come with the captures.
  const Bitboard single = pushUp<Us>(pawns) & empty & ~lastRank<Us>();
  for (Bitboard d = single & checkSquares; d; d &= d - 1) {
    Square to = lsb(d);
    out.add(plainMove(to - up<Us>(), to, Pawn, Empty));
  }
  for (Bitboard d = pushUp<Us>(pushUp<Us>(pawns & secondRank<Us>()) & empty) & empty & checkSquares; d; d &= d - 1) {
    Square to = lsb(d);
    out.add(plainMove(to - 2 * up<Us>(), to, Pawn, Empty));
  }
}

// Key of the book's move numbering; bishop and rook promotions sort last.
int numberingKey(Move m) {
  const int to = moveTo(m);
  if (kindOf(m) == Promotion) {
    switch (movePromotion(m)) {
      case Bishop:
      case Rook: return 0;
      case Queen: return to >= 32 ? 4096 : 0;
      default: break;
    }
  }
  // The factor 128 exceeds every origin square, so the destination decides first: 1 to 18 gives
  // 2305. Knight promotions use this key as well, while queen promotions to squares from 32 up
  // share 4096, below every move to 33 or higher.
  return 128 * to + moveFrom(m);
}

// Men of `side` that stand alone between the king on `k` and a slider of
// `sliderSide` aiming along the line.
Bitboard loneBlockers(const Board& b, Square k, Color sliderSide, Color side) {
  if (k == InvalidSquare) return 0;
  Bitboard snipers =
      (rookAttacks(k, 0) & b.rooksQueens(sliderSide)) | (bishopAttacks(k, 0) & b.bishopsQueens(sliderSide));
  Bitboard blockers = 0;
  for (; snipers; snipers &= snipers - 1) {
    const Bitboard between = Between[k][lsb(snipers)] & b.allOccupied;
    // Exactly one man in between makes a blocker. Two shield each other, none means the king is
    // already attacked, and a lone man of the other colour is masked away.
    if (between && !moreThanOne(between)) blockers |= between & b.occupied[side];
  }
  return blockers;
}

// Captures of every enemy man, then quiet moves, in one list.
template <bool Legal>
int capturesThenQuiets(const Board& board, Move* out, int promoCount) {
  const Color us = board.sideToMove;
  // One Gen serves both passes so that quiets can reuse the slider sets stored by captures. Pins
  // are computed only for the legal variant.
  Gen<Legal> gen(board, out, Legal ? pinnedMen(board, us) : 0);
  const Bitboard enemies = board.occupied[opponent(us)];
  if (us == White) {
    gen.template captures<White>(enemies, promoCount);
    gen.template quiets<White>(board);
  } else {
    gen.template captures<Black>(enemies, promoCount);
    gen.template quiets<Black>(board);
  }
  return int(gen.out.p - out);
}

}  // namespace

int generateCaptures(const Board& board, Move* out, Bitboard targets, bool allPromotions) {
  Gen<false> gen(board, out, 0);
  const int promoCount = allPromotions ? 4 : 2;
  if (board.sideToMove == White)
    gen.captures<White>(targets, promoCount);
  else
    gen.captures<Black>(targets, promoCount);
  return int(gen.out.p - out);
}

int generateQuiets(const Board& board, Move* out) {
  // A new Gen has no cached slider sets, so they are computed here.
  Gen<false> gen(board, out, 0);
  if (board.sideToMove == White)
    gen.quiets<White>(board);
  else
    gen.quiets<Black>(board);
  return int(gen.out.p - out);
}

int generateEvasions(const Board& board, Move* out, Bitboard* checkersOut) {
  MoveList list{out, out + MaxMoves};
  Bitboard checkers = 0;
  const int n =
      board.sideToMove == White ? evasions<White>(board, list, checkers) : evasions<Black>(board, list, checkers);
  // The caller may pass null. Without a king of the side to move, the value stored is 0.
  if (checkersOut) *checkersOut = checkers;
  return n;
}

// `discoveryCandidates` must match this board and side to move, as discoveredCheckCandidates
// returns it; a stale set would list moves that open no line.
int generateChecks(const Board& board, Move* out, Bitboard discoveryCandidates) {
  MoveList list{out, out + MaxMoves};
  if (board.sideToMove == White)
    checks<White>(board, list, discoveryCandidates);
  else
    checks<Black>(board, list, discoveryCandidates);
  return int(list.p - out);
}

// In check, `allPromotions` has no effect, since evasions list all four pieces.
int generateAll(const Board& board, Move* out, bool allPromotions, bool sortedForNumbering) {
  const int n =
      board.inCheck() ? generateEvasions(board, out) : capturesThenQuiets<false>(board, out, allPromotions ? 4 : 2);
  if (sortedForNumbering) {
    int keys[MaxMoves];
    for (int i = 0; i < n; ++i) keys[i] = numberingKey(out[i]);
    // Promotions can share a key, so their numbering also depends on the sort keeping generation
    // order.
    sortDescending(out, keys, n);
  }
  return n;
}

int generateLegal(const Board& board, Move* out, bool allPromotions) {
  return board.inCheck() ? generateEvasions(board, out) : capturesThenQuiets<true>(board, out, allPromotions ? 4 : 2);
}

// In-place insertion sort that moves keys along with their moves. The strict comparison keeps ties
// in order: A, B, C with keys 2, 5, 5 become B, C, A. With n of 0 or 1 nothing changes.
void sortDescending(Move* moves, int* keys, int n) {
  for (int i = 1; i < n; ++i) {
    Move m = moves[i];
    int key = keys[i];
    int j = i - 1;
    for (; j >= 0 && keys[j] < key; --j) {
      moves[j + 1] = moves[j];
      keys[j + 1] = keys[j];
    }
    moves[j + 1] = m;
    keys[j + 1] = key;
  }
}

Bitboard pinnedMen(const Board& b, Color side) { return loneBlockers(b, b.kingSquare[side], opponent(side), side); }

// The same scan as pinnedMen with the roles changed: our sliders, our men, the enemy king.
Bitboard discoveredCheckCandidates(const Board& b) {
  const Color us = b.sideToMove;
  return loneBlockers(b, b.kingSquare[opponent(us)], us, us);
}

// Judges only the safety of the mover's king; that the piece can make the move must already be
// known. Castling passes untested, so its conditions have to be settled at generation.
bool isLegalMove(const Board& b, Move m) {
  const Color us = b.sideToMove;
  const Color them = opponent(us);
  const Square k = b.kingSquare[us];
  if (k == InvalidSquare) return true;
  const int kind = kindOf(m);
  const Square from = moveFrom(m), to = moveTo(m);
  if (kind == KingsideCastle || kind == QueensideCastle) return true;
  // Clearing the origin opens lines through it, even for the king: stepping from e4 to e3 before a
  // rook on e8 is still found to be attacked.
  Bitboard occ = (b.allOccupied & ~bit(from)) | bit(to);
  Bitboard themMen = b.occupied[them] & ~bit(to);
  if (kind == EnPassant) {
    // The captured pawn is not on `to`: a white capture landing on d6 (43) removes the pawn on d5
    // (35).
    const Square captured = to - (us == White ? 8 : -8);
    occ &= ~bit(captured);
    themMen &= ~bit(captured);
  }
  const Square target = movePiece(m) == King ? to : k;
  return !attackedWith(b, target, them, occ, themMen);
}

}  // namespace ostrel
