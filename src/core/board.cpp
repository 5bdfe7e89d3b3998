/*
 * Keeps a chess position in several forms at once: a man per square, bitboards, material totals,
 * pawn hashes and a full hash. setSecondaryVars derives these from the squares, side to move, en
 * passant and castling state; doMove and undoMove adjust them step by step, and consistent()
 * compares both results inside asserts. A BoardState taken just before doMove must go back to
 * undoMove, last move first. Text is parsed into a separate board and copied over only on success.
 * Check tests share the cached checkStatus, where 2 means not yet known; draw tests walk the hash
 * history in repList.
 */
#include "core/board.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>

namespace ostrel {

namespace {

// The rule in force until another is installed, and the stand-by for a null one; with it
// strongerSideCannotWin() is false.
bool neverCannotWin(const Board&, Color) { return false; }

// Atomic so that one thread may swap the rule while others are reading it.
std::atomic<CannotWinRule> installedCannotWinRule{neverCannotWin};

// The side bit is forced rather than toggled: set for White, cleared for Black. Keys may therefore
// be XORed into the hash freely, whatever they do to that bit, as long as this runs last.
constexpr std::uint64_t withSideBit(std::uint64_t hash, Color toMove) {
  return toMove == White ? hash | SideBit : hash & ~SideBit;
}

// White and Black alternate: White's pawns are 0, Black's pawns 1, White's knights 2. Because a
// pawn's index equals its colour, doMove and undoMove write pieceBits[c] for pawns. Kings have no
// bitboard, so King must not be passed.
constexpr int pieceIndex(PieceType t, Color c) { return 2 * (t - 1) + c; }

// Must stay the exact mirror of removeMaterial, since making and taking back a move relies on the
// two cancelling.
void addMaterial(Material& m, PieceType t) {
  m.countWord += MaterialCountIncrement[t];
  m.value += MaterialValue[t];
  m.pieceUnits += MaterialUnits[t];
  ++m.men;
}

void removeMaterial(Material& m, PieceType t) {
  m.countWord -= MaterialCountIncrement[t];
  m.value -= MaterialValue[t];
  m.pieceUnits -= MaterialUnits[t];
  --m.men;
}

// Line ends count too: a FEN handed over with its CR still ends its last field.
bool isBlank(int ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

// Squares from a to b on one rank, both included.
Bitboard span(Square a, Square b) {
  const Square low = std::min(a, b), high = std::max(a, b);
  // Subtracting the low bit from the bit above the high one fills the gap: squares 4 and 6 give
  // 128 - 16 = 112, which is bits 4, 5 and 6. For square 63 the shift drops the bit to 0 and the
  // unsigned subtraction wraps, which still yields every bit from low up to 63.
  return (squareBit(high) << 1) - squareBit(low);
}

// The target files are fixed whatever the starting files are, so Chess960 set-ups work too. King
// e1 with rook h1 gives king to g1, rook to f1, and f1 and g1 both as the squares to be empty and
// as those the king crosses.
CastlingPath makeCastlingPath(Color c, Square kingFrom, CastleWing w, Square rookFrom) {
  const Square rank = c == White ? 0 : 56;
  CastlingPath p;
  p.kingFrom = kingFrom;
  p.kingTo = rank + (w == Kingside ? 6 : 2);
  p.rookFrom = rookFrom;
  p.rookTo = rank + (w == Kingside ? 5 : 3);
  const Bitboard own = squareBit(kingFrom) | squareBit(rookFrom);
  // Both men's routes count, but not the two men themselves, which may stand in each other's way.
  // King e1 and rook a1 need b1, c1 and d1 empty.
  p.mustBeEmpty = (span(kingFrom, p.kingTo) | span(rookFrom, p.rookTo)) & ~own;
  // The origin is left out because validMove tests for check separately. For e1 to c1 this is c1
  // and d1; b1 may be attacked although it has to be empty.
  p.kingCrosses = span(kingFrom, p.kingTo) & ~squareBit(kingFrom);
  // The castling rook screens the king's destination only when it stands
  // between it and another back-rank square: that is b1 (b8) for c1 (c8),
  // since every other square between rook and destination must be empty.
  p.screenedFrom = w == Queenside && fileOf(rookFrom) == 1 ? squareBit(rank) : 0;
  return p;
}

// The castling field at `p` (left after it) into b's statuses and paths;
// b.squares holds the placement already.
bool readCastlingField(Board& b, const char*& p) {
  Square king[2] = {InvalidSquare, InvalidSquare};
  // Only the back rank is searched. A king standing elsewhere stays InvalidSquare, which drops its
  // K and Q rights below and makes a file letter an error.
  for (Color c : {White, Black})
    for (Square sq = c == White ? 0 : 56, last = sq + 7; sq <= last; ++sq)
      if (b.squares[sq] == makePiece(c, King)) king[c] = sq;
  Square rook[2][2] = {{InvalidSquare, InvalidSquare}, {InvalidSquare, InvalidSquare}};
  if (*p == '-') {
    ++p;
  } else {
    for (; *p && !isBlank(*p); ++p) {
      const Color c = std::isupper(static_cast<unsigned char>(*p)) ? White : Black;
      const char letter = char(std::toupper(static_cast<unsigned char>(*p)));
      const Square rank = c == White ? 0 : 56, k = king[c];
      const Piece ownRook = makePiece(c, Rook);
      Square found = InvalidSquare;
      CastleWing w;
      if (letter == 'K' || letter == 'Q') {
        w = letter == 'K' ? Kingside : Queenside;
        // A right without its king and rook could never be used; keeping it
        // would let a castling move conjure a rook out of nothing.
        if (k == InvalidSquare) continue;
        if (w == Kingside) {
          // Scans from the edge towards the king, so K means the outermost rook on that wing;
          // writeFen relies on the same reading.
          for (Square sq = rank + 7; sq > k && found == InvalidSquare; --sq)
            if (b.squares[sq] == ownRook) found = sq;
        } else {
          for (Square sq = rank; sq < k && found == InvalidSquare; ++sq)
            if (b.squares[sq] == ownRook) found = sq;
        }
        if (found == InvalidSquare) continue;
      } else if (letter >= 'A' && letter <= 'H') {
        // A file letter names the rook directly, and the wing follows from which side of the king
        // it is on. Unlike K or Q, a letter that matches no rook makes the whole field invalid.
        found = rank + (letter - 'A');
        if (k == InvalidSquare || found == k || b.squares[found] != ownRook) return false;
        w = found > k ? Kingside : Queenside;
      } else {
        return false;
      }
      // Naming the same rook twice is harmless, as in KH with the rook on h1. Two different rooks
      // on one wing are refused because there is a single path per wing.
      if (rook[c][w] != InvalidSquare && rook[c][w] != found) return false;
      rook[c][w] = found;
    }
  }
  // Only the '-' branch can fail here, for example on "-K"; the letter loop stops at a blank or
  // the end anyway.
  if (*p && !isBlank(*p)) return false;
  static constexpr CastleStatus FromRights[4] = {CannotCastle, CanCastleKingside, CanCastleQueenside, CanCastleBoth};
  for (Color c : {White, Black}) {
    // Bit 0 is the kingside right and bit 1 the queenside one, so both together index entry 3,
    // CanCastleBoth.
    const int rights = (rook[c][Kingside] != InvalidSquare ? 1 : 0) | (rook[c][Queenside] != InvalidSquare ? 2 : 0);
    b.castleStatus[c] = FromRights[rights];
    // A wing without a right keeps the path it was copied with, so a path means nothing unless
    // castleStatus grants that wing.
    for (CastleWing w : {Kingside, Queenside})
      if (rook[c][w] != InvalidSquare) b.castling[c][w] = makeCastlingPath(c, king[c], w, rook[c][w]);
  }
  return true;
}

}  // namespace

void setCannotWinRule(CannotWinRule rule) {
  // Null is replaced by the default, so the stored pointer is never null and strongerSideCannotWin
  // can call it untested. Relaxed order publishes only the pointer: data a new rule depends on
  // must be made visible to other threads by other means.
  installedCannotWinRule.store(rule ? rule : neverCannotWin, std::memory_order_relaxed);
}

CannotWinRule cannotWinRule() { return installedCannotWinRule.load(std::memory_order_relaxed); }

// Returns the operand of the first operation with this opcode, or null when there is none. The
// pointer refers into the record and dies when operations is changed or cleared.
const std::string* EpdRecord::find(const std::string& opcode) const {
  for (const auto& op : operations)
    if (op.first == opcode) return &op.second;
  return nullptr;
}

bool playablePosition(const Board& board) {
  for (Color c : {White, Black}) {
    // Bit counts, not the material's 4-bit fields, which a set-up can overflow.
    if (board.kingSquare[c] == InvalidSquare || board.material[c].count(King) != 1 || popCount(board.pawns(c)) > 8 ||
        popCount(board.occupied[c]) > 16)
      return false;
  }
  // Rank masks stand in for a per-square test; setFromFen makes the same demand, but a board set
  // up by other means has not passed through it.
  if ((board.pawns(White) | board.pawns(Black)) & (Rank1 | Rank8)) return false;
  // The side that has just moved may not be in check, or its king could be captured at once.
  return !board.anyAttacks(board.kingSquare[opponent(board.sideToMove)], board.sideToMove);
}

// Stricter than setFromFen, which accepts a side without a king. The scratch board keeps `board`
// unchanged when either step fails.
bool setPlayableFen(Board& board, const std::string& text) {
  Board scratch;
  if (!scratch.setFromFen(text) || !playablePosition(scratch)) return false;
  board = scratch;
  return true;
}

std::string squareName(Square sq) {
  if (!isSquare(sq)) return "??";
  return {char('a' + fileOf(sq)), char('1' + rankOf(sq))};
}

Square parseSquare(const char* text) {
  // The tests run left to right, so an empty string stops at text[0] and text[1] is not read.
  // Characters after the second are ignored; "e4" becomes file 4, rank 3, square 28.
  if (!text || text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8') return InvalidSquare;
  return makeSquare(text[0] - 'a', text[1] - '1');
}

// ---------------------------------------------------------------------------
// Construction and copying

namespace {

const Board& initialPosition() {
  // Built once, on first use, with thread-safe static initialisation. It must use the RawTag
  // constructor: the default constructor calls initialPosition() and would re-enter this
  // initialisation.
  static const Board start = [] {
    Board b(Board::RawTag{});
    const PieceType back[8] = {Rook, Knight, Bishop, Queen, King, Bishop, Knight, Rook};
    for (Square sq = 0; sq < 64; ++sq) b.squares[sq] = Empty;
    for (int f = 0; f < 8; ++f) {
      b.squares[f] = makePiece(White, back[f]);
      b.squares[8 + f] = makePiece(White, Pawn);
      b.squares[48 + f] = makePiece(Black, Pawn);
      b.squares[56 + f] = makePiece(Black, back[f]);
    }
    b.sideToMove = White;
    b.enPassantSq = InvalidSquare;
    b.fiftyMoveCount = 0;
    b.moveNumber = 1;
    b.castleStatus[White] = b.castleStatus[Black] = CanCastleBoth;
    for (Color c : {White, Black}) {
      const Square rank = c == White ? 0 : 56;
      b.castling[c][Kingside] = makeCastlingPath(c, rank + 4, Kingside, rank + 7);
      b.castling[c][Queenside] = makeCastlingPath(c, rank + 4, Queenside, rank);
    }
    b.checkStatus = 2;
    // Needs squares, side, en passant and castling status in place, and must come before the
    // history entry, which stores the hash computed here.
    b.setSecondaryVars();
    b.repList[0] = b.hashCode;
    b.repListHead = 1;
    return b;
  }();
  return start;
}

}  // namespace

// Sets no more than the history length; the user of this constructor has to fill in the fields
// before the board is used.
Board::Board(RawTag) { repListHead = 0; }

Board::Board() { copyFrom(initialPosition()); }

Board::Board(const Board& other) { copyFrom(other); }

Board& Board::operator=(const Board& other) {
  if (this != &other) copyFrom(other);
  return *this;
}

void Board::copyFrom(const Board& other) {
  static_cast<BoardFields&>(*this) = other;
  repListHead = other.repListHead;
  // Only the entries in use are copied, which keeps copies cheap. Those at repListHead and beyond
  // hold no meaningful value.
  std::memcpy(repList, other.repList, sizeof(repList[0]) * std::size_t(repListHead));
}

void Board::setToStart() { copyFrom(initialPosition()); }

// Rebuilds everything derivable from scratch, so squares, enPassantSq, castleStatus and sideToMove
// must be right beforehand. It is the reference the incremental updates have to match: a new
// derived field needs code here, in doMove, in undoMove and in consistent().
void Board::setSecondaryVars() {
  kingSquare[White] = kingSquare[Black] = InvalidSquare;
  material[White] = material[Black] = Material{0, 0, 0, 0};
  for (Bitboard& b : pieceBits) b = 0;
  occupied[White] = occupied[Black] = 0;
  pawnHash[White] = pawnHash[Black] = 0;
  std::uint64_t hash = 0;
  for (Square sq = 0; sq < 64; ++sq) {
    const Piece p = squares[sq];
    if (p == Empty) continue;
    const PieceType t = pieceType(p);
    const Color c = pieceColor(p);
    hash ^= PieceSquareKeys[sq][p];
    setBit(occupied[c], sq);
    addMaterial(material[c], t);
    if (t == King) {
      kingSquare[c] = sq;
    } else {
      setBit(pieceBits[pieceIndex(t, c)], sq);
      if (t == Pawn) pawnHash[c] ^= PieceSquareKeys[sq][p];
    }
  }
  allOccupied = occupied[White] | occupied[Black];
  // Index 0 means no en passant. It is free for that because enPassantSq holds the square of the
  // advanced pawn, which is on the fourth or fifth rank and so never square 0.
  hash ^= EnPassantKeys[enPassantSq == InvalidSquare ? 0 : enPassantSq];
  hash ^= CastleKeys[White][castleStatus[White]] ^ CastleKeys[Black][castleStatus[Black]];
  hashCode = withSideBit(hash, sideToMove);
}

void Board::setCastleStatus(CastleStatus status, Color color) {
  changeCastleStatus(color, status);
  // The castling keys may have touched the side bit, so it is forced again.
  hashCode = withSideBit(hashCode, sideToMove);
}

// ---------------------------------------------------------------------------
// FEN and EPD

bool Board::setFromFen(const std::string& text) {
  // The fields are read as a C string: a NUL inside the text must count as
  // a character no field takes, not as its end, or "- - \0x" would pass
  // where "- - x" does not (and a FEN stored with the NUL made a blank no
  // longer reads back).
  if (text.find('\0') != std::string::npos) {
    std::string withoutNul(text);
    std::replace(withoutNul.begin(), withoutNul.end(), '\0', '\x7f');
    // The copy contains no NUL, so this recursion goes one level deep.
    return setFromFen(withoutNul);
  }
  // All parsing happens in b, and *this is not touched before copyFrom at the end, so a failed
  // read leaves the old position intact.
  Board b(initialPosition());
  const char* p = text.c_str();
  for (Square sq = 0; sq < 64; ++sq) b.squares[sq] = Empty;
  while (isBlank(*p)) ++p;

  // Placement, rank 8 first; a short rank is accepted.
  int rank = 7, file = 0;
  for (; *p && !isBlank(*p); ++p) {
    const char ch = *p;
    if (ch == '/') {
      if (--rank < 0) return false;
      file = 0;
    } else if (ch >= '1' && ch <= '8') {
      file += ch - '0';
      // A file of 8 is a full rank and still allowed: "44" reaches 8, "45" would reach 9 and
      // fails. A letter after a full rank is caught by the file > 7 test below.
      if (file > 8) return false;
    } else {
      const char* letter = std::strchr("PNBRQKpnbrqk", ch);
      if (!letter || ch == '\0' || file > 7) return false;
      const int index = int(letter - "PNBRQKpnbrqk");
      // The letters are ordered as the piece types, White first: 'n' has index 7, so it is
      // Black's, and 7 % 6 + 1 = 2 is Knight.
      b.squares[makeSquare(file, rank)] = makePiece(index < 6 ? White : Black, PieceType(index % 6 + 1));
      ++file;
    }
  }

  // Skips blanks and tells whether another field follows. It moves the shared p, so the fields
  // have to be asked for in their order.
  auto nextField = [&p]() {
    while (isBlank(*p)) ++p;
    return *p != '\0';
  };

  if (!nextField()) return false;
  if (*p == 'w' || *p == 'W')
    b.sideToMove = White;
  else if (*p == 'b' || *p == 'B')
    b.sideToMove = Black;
  else
    return false;
  ++p;
  // The side must be a single letter; "white" is refused here.
  if (*p && !isBlank(*p)) return false;

  if (!nextField()) return false;
  if (!readCastlingField(b, p)) return false;

  // Material that no game can reach would overflow the move lists and counts.
  for (Color c : {White, Black}) {
    int count[7] = {};
    for (Square sq = 0; sq < 64; ++sq)
      if (b.squares[sq] != Empty && pieceColor(b.squares[sq]) == c) ++count[pieceType(b.squares[sq])];
    // Men beyond the starting set must have come from pawns. Six pawns and three queens pass,
    // since 2 promotions fit the 2 missing pawns; eight pawns and three knights fail, as 1 exceeds
    // 0. A missing king passes here and is left to playablePosition.
    const int promoted = std::max(0, count[Queen] - 1) + std::max(0, count[Rook] - 2) +
                         std::max(0, count[Bishop] - 2) + std::max(0, count[Knight] - 2);
    if (count[King] > 1 || count[Pawn] > 8 || promoted > 8 - count[Pawn]) return false;
  }
  // A pawn on its first or last rank has no moves the board can represent.
  for (Square sq = 0; sq < 64; ++sq)
    if (pieceType(b.squares[sq]) == Pawn && (rankOf(sq) == 0 || rankOf(sq) == 7)) return false;

  b.enPassantSq = InvalidSquare;
  // Needed already here because the en passant test below reads the pawn bitboards.
  b.setSecondaryVars();

  if (!nextField()) return false;
  const char* epField = p;
  while (*p && !isBlank(*p)) ++p;
  // The field is either exactly "-" or exactly two characters long.
  if (p - epField != (*epField == '-' ? 1 : 2)) return false;
  if (*epField != '-') {
    const Square passed = parseSquare(epField);
    if (passed == InvalidSquare) return false;
    const Color advanced = opponent(b.sideToMove);
    // The text names the square passed over, while the board stores the pawn's own square. With
    // Black to move, e3 (20) becomes e4 (28); with White to move, e6 (44) becomes e5 (36).
    const Square pawnSq = passed + (b.sideToMove == White ? -8 : 8);
    const int expectedRank = b.sideToMove == White ? 4 : 3;
    // The rank test comes first because pawnSq can be off the board, for example when the field
    // says a1 with White to move. A well-formed square that offers no capture is dropped without
    // an error. Requiring an enemy pawn alongside is doMove's rule too, so the same position gets
    // the same hash whether it was read or played.
    if (rankOf(pawnSq) == expectedRank && b.squares[pawnSq] == makePiece(advanced, Pawn) &&
        b.squares[passed] == Empty && (EnPassantNeighbours[fileOf(pawnSq)][advanced] & b.pawns(b.sideToMove))) {
      b.enPassantSq = pawnSq;
      // Run again so that the hash takes in the en passant key.
      b.setSecondaryVars();
    }
  }

  // The counters may be left out, but a field that is there must be a number.
  auto counter = [&](std::int32_t& value) {
    // A missing counter counts as success and leaves the default in place.
    if (!nextField()) return true;
    std::int32_t v = 0;
    for (; *p && !isBlank(*p); ++p) {
      if (*p < '0' || *p > '9') return false;
      v = v * 10 + (*p - '0');
      // Tested after each digit, so a long run of digits ends early instead of growing v without
      // bound.
      if (v > MaxFenCounter) return false;
    }
    value = v;
    return true;
  };
  b.fiftyMoveCount = 0;
  b.moveNumber = 1;
  if (!counter(b.fiftyMoveCount) || !counter(b.moveNumber)) return false;
  // Some writers number the first move 0.
  b.moveNumber = std::max(b.moveNumber, 1);
  b.checkStatus = 2;
  // The history begins with this position alone; repetitions from before the FEN are not known.
  b.repList[0] = b.hashCode;
  b.repListHead = 1;
  copyFrom(b);
  return true;
}

void Board::writeFen(std::ostream& out, CastlingField style) const {
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const Piece p = squares[makeSquare(file, rank)];
      if (p == Empty) {
        ++empty;
        continue;
      }
      // A run of empty squares is written out only when a man or the end of the rank closes it.
      if (empty) out << char('0' + empty);
      empty = 0;
      const char letter = PieceLetters[pieceType(p)];
      out << (pieceColor(p) == Black ? char(std::tolower(letter)) : letter);
    }
    if (empty) out << char('0' + empty);
    if (rank) out << '/';
  }
  out << (sideToMove == White ? " w " : " b ");
  std::string rights;
  for (Color c : {White, Black}) {
    for (CastleWing w : {Kingside, Queenside}) {
      if (!canCastle(castleStatus[c], w)) continue;
      // Take castling rook g1 (6) with another rook on h1 (7): the outside span is g1 to h1, and
      // without g1 itself it still holds a rook. K would then name the wrong one, so the file
      // letter G is written.
      const Square rook = castling[c][w].rookFrom;
      // Another rook of the side further out would be the one K or Q names.
      const Bitboard outside = w == Kingside ? span(rook, rook | 7) : span(rook & 56, rook);
      const bool outermost = !(rooks(c) & outside & ~squareBit(rook));
      const char letter =
          style == CastlingField::XFen && outermost ? (w == Kingside ? 'K' : 'Q') : char('A' + fileOf(rook));
      rights += c == White ? letter : char(std::tolower(letter));
    }
  }
  out << (rights.empty() ? "-" : rights) << ' ';
  // Turns the stored pawn square back into the square passed over: pawn e4 (28) with Black to move
  // prints e3 (20).
  if (enPassantSq == InvalidSquare)
    out << '-';
  else
    out << squareName(enPassantSq + (sideToMove == White ? 8 : -8));
  out << ' ' << fiftyMoveCount << ' ' << moveNumber;
}

std::string Board::fen(CastlingField style) const {
  std::ostringstream out;
  writeFen(out, style);
  return out.str();
}

// Takes four blank-separated fields and up to two counters. It peeks before it reads, so the line
// end stays in the stream and readEpd can fetch the rest of the line, even when that rest is
// empty.
void Board::readBoard(std::istream& in) {
  int ch;
  while ((ch = in.peek()) != EOF && isBlank(ch)) in.get();
  std::string text;
  int blanks = 0;
  while ((ch = in.peek()) != EOF && ch != '\n' && ch != '\r') {
    in.get();
    // Only the first blank of a run is counted, since afterwards text ends in a blank. The fourth
    // run means four complete fields, and its first blank is consumed but not stored.
    if (isBlank(ch)) {
      // A run of blanks separates two fields.
      if (!text.empty() && !isBlank(text.back()) && ++blanks == 4) break;
    }
    text += char(ch);
  }
  // The counters when they are there: no EPD operation starts with a digit.
  for (int field = 0; field < 2 && blanks == 4; ++field) {
    while ((ch = in.peek()) != EOF && (ch == ' ' || ch == '\t')) in.get();
    // End of input is negative and so also fails this test.
    if (ch < '0' || ch > '9') break;
    text += ' ';
    while ((ch = in.peek()) != EOF && !isBlank(ch)) text += char(in.get());
  }
  // On failure the board keeps its former position and the stream carries the error, which is what
  // readEpd tests.
  if (!setPlayableFen(*this, text)) in.setstate(std::ios::failbit);
}

bool Board::readEpd(std::istream& in, EpdRecord& record) {
  record.clear();
  readBoard(in);
  if (!in) {
    record.error = "Bad EPD record: FEN board description missing or invalid";
    return false;
  }
  std::string rest;
  std::getline(in, rest);
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find(';', start);
    // The last operation needs no closing semicolon. start then moves past the end of rest, which
    // stops the loop.
    if (end == std::string::npos) end = rest.size();
    std::string piece = rest.substr(start, end - start);
    start = end + 1;
    std::size_t i = 0;
    while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i]))) ++i;
    std::size_t last = piece.size();
    while (last > i && std::isspace(static_cast<unsigned char>(piece[last - 1]))) --last;
    if (i == last) continue;
    std::size_t opEnd = i;
    while (opEnd < last && !std::isspace(static_cast<unsigned char>(piece[opEnd]))) ++opEnd;
    std::size_t operand = opEnd;
    while (operand < last && std::isspace(static_cast<unsigned char>(piece[operand]))) ++operand;
    // " bm Nf3 " is stored as opcode "bm" and operand "Nf3"; an opcode standing alone gets an
    // empty operand.
    record.operations.emplace_back(piece.substr(i, opEnd - i), piece.substr(operand, last - operand));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Making and taking back moves

void Board::castleRookRule(Color c, Square sq) {
  // Drops the right tied to the rook that left sq or was captured there. The comparison uses the
  // recorded rook square, not a corner, because of Chess960. With both rights and the kingside
  // rook gone, CanCastleQueenside remains; a status without the matching right is left as it is.
  const CastleStatus s = castleStatus[c];
  CastleStatus n = s;
  if (sq == castling[c][Queenside].rookFrom)
    n = s == CanCastleBoth ? CanCastleKingside : s == CanCastleQueenside ? CannotCastle : s;
  else if (sq == castling[c][Kingside].rookFrom)
    n = s == CanCastleBoth ? CanCastleQueenside : s == CanCastleKingside ? CannotCastle : s;
  if (n != s) changeCastleStatus(c, n);
}

// The move must fit this position but may leave the own king in check; callers test that
// afterwards and take the move back. The BoardState for undoMove has to be saved before this call.
void Board::doMove(Move move) {
  if (isNullMove(move)) {
    doNull();
    return;
  }
  assert(fitsBoard(move) && "a move must fit the position it is played in");
  const Color c = sideToMove, o = opponent(c);
  const Square from = moveFrom(move), to = moveTo(move);
  const MoveKind kind = kindOf(move);

  ++fiftyMoveCount;
  checkStatus = 2;
  // Must precede the pawn case, which swaps out EnPassantKeys[0] on the assumption that no en
  // passant square is set.
  clearEnPassant();

  if (kind == KingsideCastle || kind == QueensideCastle) {
    fiftyMoveCount = 0;
    const bool kingside = kind == KingsideCastle;
    const CastlingPath& path = castling[c][kingside ? Kingside : Queenside];
    const Square kTo = path.kingTo, rFrom = path.rookFrom, rTo = path.rookTo;
    // In Chess960 the king may stay, and either man may land where the other
    // stood: clear both squares before filling any, and toggle bits (a square
    // named twice ends as it was).
    const Piece king = squares[from], rook = squares[rFrom];
    squares[from] = squares[rFrom] = Empty;
    squares[kTo] = king;
    squares[rTo] = rook;
    pieceBits[pieceIndex(Rook, c)] ^= squareBit(rFrom) ^ squareBit(rTo);
    occupied[c] ^= squareBit(from) ^ squareBit(kTo) ^ squareBit(rFrom) ^ squareBit(rTo);
    hashCode ^= PieceSquareKeys[from][king] ^ PieceSquareKeys[kTo][king] ^ PieceSquareKeys[rFrom][rook] ^
                PieceSquareKeys[rTo][rook];
    // A castled status is kept for good instead of a mere loss of rights; the tests against
    // CastledKingside below stop later king and rook moves from overwriting it.
    changeCastleStatus(c, kingside ? CastledKingside : CastledQueenside);
    kingSquare[c] = kTo;
  } else {
    const Piece piece = squares[from];
    const PieceType type = pieceType(piece);
    // En passant takes the pawn behind the target: White going to d6 (43) captures on d5 (35).
    const Square capSq = kind == EnPassant ? to + (c == White ? -8 : 8) : to;
    // Has to be read before the squares are written, because in an ordinary capture capSq is the
    // square the mover is about to occupy.
    const Piece captured = squares[capSq];
    const Bitboard fromTo = squareBit(from) | squareBit(to);

    squares[from] = Empty;
    squares[to] = piece;
    hashCode ^= PieceSquareKeys[from][piece] ^ PieceSquareKeys[to][piece];

    switch (type) {
      case Pawn:
        fiftyMoveCount = 0;
        pieceBits[c] ^= fromTo;
        pawnHash[c] ^= PieceSquareKeys[from][piece] ^ PieceSquareKeys[to][piece];
        if (kind == Promotion) {
          PieceType promo = movePromotion(move);
          // A missing or impossible promotion type becomes a queen; undoMove copes by reading the
          // type from the board.
          if (promo < Knight || promo > Queen) promo = Queen;
          const Piece promoted = makePiece(c, promo);
          squares[to] = promoted;
          // The pawn's key on the target was put in above and cancels here, leaving the pawn's
          // origin and the promoted man in the net change.
          hashCode ^= PieceSquareKeys[to][piece] ^ PieceSquareKeys[to][promoted];
          pawnHash[c] ^= PieceSquareKeys[to][piece];
          pieceBits[c] ^= squareBit(to);
          pieceBits[pieceIndex(promo, c)] |= squareBit(to);
          removeMaterial(material[c], Pawn);
          addMaterial(material[c], promo);
        } else if ((to ^ from) == 16 && (EnPassantNeighbours[fileOf(to)][c] & pieceBits[o])) {
          // XOR 16 marks the double step: 12 ^ 28 = 16, while the single step 12 ^ 20 gives 24.
          // The square is recorded only if an enemy pawn stands alongside, so positions without a
          // possible capture still hash alike for repetition.
          enPassantSq = to;
          hashCode ^= EnPassantKeys[0] ^ EnPassantKeys[to];
        }
        break;
      case King:
        kingSquare[c] = to;
        if (castleStatus[c] < CastledKingside) changeCastleStatus(c, CannotCastle);
        break;
      case Rook:
        pieceBits[pieceIndex(Rook, c)] ^= fromTo;
        if (castleStatus[c] < CastledKingside) castleRookRule(c, from);
        break;
      default: pieceBits[pieceIndex(type, c)] ^= fromTo; break;
    }

    if (captured != Empty) {
      fiftyMoveCount = 0;
      const PieceType ct = pieceType(captured);
      const Bitboard capBit = squareBit(capSq);
      hashCode ^= PieceSquareKeys[capSq][captured];
      occupied[o] ^= capBit;
      // Only en passant leaves the captured man's square to be emptied; otherwise the mover
      // already stands on it.
      if (kind == EnPassant) squares[capSq] = Empty;
      if (ct == King) {
        // Pseudo-legal play can take a king. The attack functions accept InvalidSquare for this
        // reason.
        kingSquare[o] = InvalidSquare;
        changeCastleStatus(o, CannotCastle);
      } else {
        pieceBits[pieceIndex(ct, o)] ^= capBit;
        if (ct == Pawn)
          pawnHash[o] ^= PieceSquareKeys[capSq][captured];
        else if (ct == Rook && castleStatus[o] < CastledKingside)
          castleRookRule(o, capSq);
      }
      removeMaterial(material[o], ct);
    }
    occupied[c] ^= fromTo;
  }

  // The last change to the hash; the history entry pushed next has to hold the finished value.
  hashCode = withSideBit(hashCode, o);
  pushRepList();
  moveNumber += c;  // Black's move completes a move pair
  sideToMove = o;
  allOccupied = occupied[White] | occupied[Black];
  assert(consistent());
}

// Reverses bitboards, material, pawn hashes and king squares by hand, then takes the full hash and
// the rest from `saved`. That must be the state from just before this very move.
void Board::undoMove(Move move, const BoardState& saved) {
  if (isNullMove(move)) {
    undoNull(saved);
    return;
  }
  const Color c = opponent(sideToMove), o = sideToMove;
  sideToMove = c;
  moveNumber -= c;
  const Square from = moveFrom(move), to = moveTo(move);
  const MoveKind kind = kindOf(move);

  if (kind == KingsideCastle || kind == QueensideCastle) {
    const CastlingPath& path = castling[c][kind == KingsideCastle ? Kingside : Queenside];
    const Square kTo = path.kingTo, rFrom = path.rookFrom, rTo = path.rookTo;
    // Both men are picked up before any square is cleared, as their start and target squares may
    // coincide in Chess960.
    const Piece king = squares[kTo], rook = squares[rTo];
    squares[kTo] = squares[rTo] = Empty;
    squares[from] = king;
    squares[rFrom] = rook;
    pieceBits[pieceIndex(Rook, c)] ^= squareBit(rFrom) ^ squareBit(rTo);
    occupied[c] ^= squareBit(from) ^ squareBit(kTo) ^ squareBit(rFrom) ^ squareBit(rTo);
    kingSquare[c] = from;
  } else {
    // For a promotion this is the promoted man, so the type removed below is the one doMove really
    // placed.
    Piece piece = squares[to];
    const Bitboard fromTo = squareBit(from) | squareBit(to);
    PieceType type = pieceType(piece);
    if (kind == Promotion) {
      pieceBits[pieceIndex(type, c)] ^= squareBit(to);
      removeMaterial(material[c], type);
      addMaterial(material[c], Pawn);
      piece = makePiece(c, Pawn);
      pieceBits[c] |= squareBit(from);
      // Only the origin key is needed: doMove had already cancelled the pawn's key on the target.
      pawnHash[c] ^= PieceSquareKeys[from][piece];
    } else if (type == King) {
      kingSquare[c] = from;
    } else {
      pieceBits[pieceIndex(type, c)] ^= fromTo;
      if (type == Pawn) pawnHash[c] ^= PieceSquareKeys[from][piece] ^ PieceSquareKeys[to][piece];
    }
    squares[from] = piece;
    // Must come before the captured man is put back, which for an ordinary capture goes on this
    // same square.
    squares[to] = Empty;
    occupied[c] ^= fromTo;

    // The captured type comes from the move, since the board no longer holds the man. A move with
    // a wrong captured field would corrupt the board here, hence the fitsBoard assert in doMove.
    const PieceType ct = moveCaptured(move);
    if (ct != Empty) {
      const Square capSq = kind == EnPassant ? to + (c == White ? -8 : 8) : to;
      const Piece captured = makePiece(o, ct);
      squares[capSq] = captured;
      occupied[o] |= squareBit(capSq);
      if (ct == King) {
        kingSquare[o] = capSq;
      } else {
        pieceBits[pieceIndex(ct, o)] |= squareBit(capSq);
        if (ct == Pawn) pawnHash[o] ^= PieceSquareKeys[capSq][captured];
      }
      addMaterial(material[o], ct);
    }
  }

  restoreState(saved);
  allOccupied = occupied[White] | occupied[Black];
  assert(consistent());
}

// Restores only what cannot be worked out backwards from the move; both undo functions handle
// everything else themselves.
void Board::restoreState(const BoardState& saved) {
  hashCode = saved.hashCode;
  enPassantSq = saved.enPassantSq;
  fiftyMoveCount = saved.fiftyMoveCount;
  checkStatus = saved.checkStatus;
  castleStatus[0] = saved.castleStatus[0];
  castleStatus[1] = saved.castleStatus[1];
  // Drops the newest history entry but never the last one left, so the head stays at 1 or more.
  repListHead -= repListHead > 1;
}

// Checks only that the move's fields agree with the board, not that the man can move that way;
// validMove does that.
bool Board::fitsBoard(Move move) const {
  const Square from = moveFrom(move), to = moveTo(move);
  if (!isSquare(from) || !isSquare(to) || squares[from] != makePiece(sideToMove, PieceType(movePiece(move))))
    return false;
  const PieceType captured = moveCaptured(move);
  if (isCastling(move)) {
    const CastlingPath& path = castling[sideToMove][wingOf(move)];
    // The king's target is not required to be empty, because in Chess960 the king or the castling
    // rook may stand on it.
    return captured == Empty && from == path.kingFrom && to == path.kingTo &&
           squares[path.rookFrom] == makePiece(sideToMove, Rook);
  }
  if (kindOf(move) == EnPassant) return squares[to] == Empty && captured == Pawn;
  // A king may be taken: the search plays pseudo-legal moves.
  return squares[to] == (captured == Empty ? Empty : makePiece(opponent(sideToMove), captured));
}

// Recomputes the derived fields on a copy and compares them with the incremental ones. It scans
// the full board and is called from asserts, so builds with NDEBUG do not pay for it there.
bool Board::consistent() const {
  Board fresh{RawTag{}};
  static_cast<BoardFields&>(fresh) = *this;
  fresh.setSecondaryVars();
  return std::memcmp(fresh.kingSquare, kingSquare, sizeof kingSquare) == 0 &&
         fresh.material[White] == material[White] && fresh.material[Black] == material[Black] &&
         fresh.hashCode == hashCode && std::memcmp(fresh.pawnHash, pawnHash, sizeof pawnHash) == 0 &&
         std::memcmp(fresh.pieceBits, pieceBits, sizeof pieceBits) == 0 &&
         std::memcmp(fresh.occupied, occupied, sizeof occupied) == 0 && fresh.allOccupied == allOccupied;
}

// Passes the turn without moving a man. moveNumber stays as it is, and undoNull accordingly leaves
// it alone; the history still gets an entry, which restoreState removes.
void Board::doNull() {
  checkStatus = 2;
  ++fiftyMoveCount;
  clearEnPassant();
  sideToMove = opponent(sideToMove);
  hashCode = withSideBit(hashCode, sideToMove);
  pushRepList();
}

void Board::undoNull(const BoardState& saved) {
  restoreState(saved);
  sideToMove = opponent(sideToMove);
}

void Board::compactRepList() {
  // A very long game: keep the recent half, far more than any repetition
  // test looks back. Takebacks past this point see a shortened history.
  constexpr int keep = RepListSize / 2;
  // Needs at least `keep` entries. The newest one lands at keep - 1, so the entry below
  // repListHead is still the current position.
  std::memmove(repList, repList + (repListHead - keep), sizeof(repList[0]) * keep);
  repListHead = keep;
}

MoveKind Board::moveKind(Square from, Square to) const {
  const Piece p = squares[from];
  const PieceType t = pieceType(p);
  if (t == Pawn) {
    const int lastRank = pieceColor(p) == White ? 7 : 0;
    if (rankOf(to) == lastRank) return Promotion;
    // Whether en passant is really available is not tested here; validMove compares enPassantSq.
    if (fileOf(from) != fileOf(to) && squares[to] == Empty) return EnPassant;
  } else if (t == King) {
    if (to - from == 2) return KingsideCastle;
    if (from - to == 2) return QueensideCastle;
  }
  return Normal;
}

// Fills in a move from the board without judging it, so the result still has to go through
// validMove, as in hasLegalMove.
Move Board::createMove(Square from, Square to, PieceType promotion) const {
  // An empty origin would make a move that corrupts the board when made.
  if (!isSquare(from) || !isSquare(to) || squares[from] == Empty) return NullMove;
  const MoveKind kind = moveKind(from, to);
  if (kind == Promotion) {
    // A promotion never reaches the board without a piece type.
    if (promotion < Knight || promotion > Queen) promotion = Queen;
  } else {
    promotion = Empty;
  }
  const PieceType captured = kind == EnPassant ? Pawn : pieceType(squares[to]);
  return makeMove(from, to, pieceType(squares[from]), promotion, captured, kind);
}

// ---------------------------------------------------------------------------
// Check status and attacks

int Board::inCheck() const {
  // The answer is cached until a move or a null move sets checkStatus back to 2.
  if (checkStatus == 2) checkStatus = anyAttacks(kingSquare[sideToMove], opponent(sideToMove));
  return checkStatus;
}

// To be asked before the move is made. Returns 1 for check, 0 for none, and 2 for castling and for
// en passant without a direct pawn check, where a full attack test after the move has to decide.
int Board::givesCheck(Move move) const {
  const Color c = sideToMove;
  const Square k = kingSquare[opponent(c)];
  const Square from = moveFrom(move), to = moveTo(move);
  // OR-ing the two squares tests both at once: any value of 64 or more sets a bit that shows in
  // the result.
  if (k == InvalidSquare || (from | to) >= 64) return 0;
  const Bitboard kBit = squareBit(k);

  if (discoversAttack(from, to, k, c)) return 1;

  const int toDir = std::abs(Direction[to][k]);
  const bool diagonal = toDir == 7 || toDir == 9;
  const bool straight = toDir == 1 || toDir == 8;
  switch (movePiece(move)) {
    case Pawn: {
      const MoveKind kind = kindOf(move);
      if (kind == Promotion) {
        // The pawn leaves its square, which can open the line it promotes on: after e7-e8 a queen
        // checks a king on e5 through the vacated e7.
        const Bitboard occ = allOccupied ^ squareBit(from);
        switch (movePromotion(move)) {
          case Knight: return (KnightAttacks[to] & kBit) != 0;
          case Bishop: return diagonal && (bishopAttacks(to, occ) & kBit);
          case Rook: return straight && (rookAttacks(to, occ) & kBit);
          default: return toDir && (queenAttacks(to, occ) & kBit);
        }
      }
      const bool direct = testBit(PawnAttackers[k][c], to);
      if (kind == EnPassant) return direct ? 1 : 2;
      return direct;
    }
    case Knight: return (KnightAttacks[to] & kBit) != 0;
    // The origin still counts as occupied, yet needs no exception: a slider standing between its
    // target and the king on that line would already be attacking the king.
    case Bishop: return diagonal && !(Between[to][k] & allOccupied);
    case Rook: return straight && !(Between[to][k] & allOccupied);
    case Queen: return toDir && !(Between[to][k] & allOccupied);
    case King:
      if (isCastling(move)) return 2;
      return (KingAttacks[to] & kBit) != 0;
    default: return 0;
  }
}

// To be called after the move, with the move that led to this position. Only normal moves take the
// quick route; castling, en passant, promotions and null moves get the full attack test.
int Board::updateCheckStatus(Move lastMove) {
  if (checkStatus != 2) return checkStatus;
  const Color side = sideToMove, mover = opponent(side);
  const Square k = kingSquare[side];
  if (k == InvalidSquare) return checkStatus = 0;
  if (isNullMove(lastMove) || kindOf(lastMove) != Normal) return checkStatus = anyAttacks(k, mover);

  const Square from = moveFrom(lastMove), to = moveTo(lastMove);
  const int toDir = std::abs(Direction[to][k]);
  bool check = false;
  switch (movePiece(lastMove)) {
    case Pawn: check = testBit(PawnAttackers[k][mover], to); break;
    case Knight: check = testBit(KnightAttacks[k], to); break;
    case Bishop: check = (toDir == 7 || toDir == 9) && !(Between[to][k] & allOccupied); break;
    case Rook: check = (toDir == 1 || toDir == 8) && !(Between[to][k] & allOccupied); break;
    case Queen: check = toDir && !(Between[to][k] & allOccupied); break;
    default: break;
  }
  if (!check) {
    // Discovered attack through the vacated square.
    const int d = Direction[k][from];
    if (d != 0) {
      const int ad = std::abs(d);
      const Bitboard sliders = ad == 1 || ad == 8 ? rookAttacks(k, allOccupied) & rooksQueens(mover)
                                                  : bishopAttacks(k, allOccupied) & bishopsQueens(mover);
      check = (sliders & Ray[rayIndex(d)][k]) != 0;
    }
  }
  return checkStatus = check;
}

// Looks outward from sq: a knight on sq reaches exactly the squares from which a knight attacks
// it, and likewise for the other men. Plain table look-ups come before the slider ones. An invalid
// square counts as not attacked.
int Board::anyAttacks(Square sq, Color color) const {
  if (!isSquare(sq)) return 0;
  if (PawnAttackers[sq][color] & pawns(color)) return 1;
  if (KnightAttacks[sq] & knights(color)) return 1;
  if (kingSquare[color] != InvalidSquare && testBit(KingAttacks[sq], kingSquare[color])) return 1;
  if (rookAttacks(sq, allOccupied) & rooksQueens(color)) return 1;
  if (bishopAttacks(sq, allOccupied) & bishopsQueens(color)) return 1;
  return 0;
}

Bitboard Board::attackersTo(Square sq, Color color) const {
  if (!isSquare(sq)) return 0;
  return (PawnAttackers[sq][color] & pawns(color)) | (KnightAttacks[sq] & knights(color)) |
         (KingAttacks[sq] & kingBit(color)) | (rookAttacks(sq, allOccupied) & rooksQueens(color)) |
         (bishopAttacks(sq, allOccupied) & bishopsQueens(color));
}

// Returns 0 when the squares share no line or are the same. Men on a and b themselves do not
// block.
int Board::clearPath(Square a, Square b) const {
  if (!isSquare(a) || !isSquare(b)) return 0;
  return Direction[a][b] != 0 && !(Between[a][b] & allOccupied);
}

Square Board::firstSliderBehind(Square sq, int direction, Color color) const {
  const int ri = rayIndex(direction);
  if (ri < 0 || !isSquare(sq)) return InvalidSquare;
  const int ad = std::abs(direction);
  const bool straight = ad == 1 || ad == 8;
  // Slider attacks stop at the first man, so at most one bit is left: the nearest man in this
  // direction.
  const Bitboard hit =
      (straight ? rookAttacks(sq, allOccupied) : bishopAttacks(sq, allOccupied)) & Ray[ri][sq] & allOccupied;
  if (!hit) return InvalidSquare;
  const Square s = direction > 0 ? lsb(hit) : msb(hit);
  const Piece p = squares[s];
  // Only the nearest man matters. If it has the wrong colour or cannot slide this way, it shields
  // whatever stands behind it.
  if (pieceColor(p) != color) return InvalidSquare;
  const PieceType t = pieceType(p);
  return t == Queen || t == (straight ? Rook : Bishop) ? s : InvalidSquare;
}

int Board::discoversAttack(Square from, Square to, Square kingSq, Color attackerColor) const {
  if (!isSquare(kingSq) || !isSquare(from) || !isSquare(to)) return 0;
  const int d = Direction[from][kingSq];
  // A man that stays on the king's line keeps it closed. With the king on e8 and the man on e4 the
  // step is 8; moving to e5 keeps 8 and gives 0, while leaving the file makes the code look south
  // from e4 for a rook or queen.
  if (d == 0 || std::abs(Direction[to][kingSq]) == std::abs(d)) return 0;
  if (Between[from][kingSq] & allOccupied) return 0;
  return firstSliderBehind(from, -d, attackerColor) != InvalidSquare;
}

// ---------------------------------------------------------------------------
// Legality

int Board::validMove(Move move) const {
  // Accepts any move value and decides whether it can be played here, apart from leaving the own
  // king in check on moves other than castling. The squares are taken as raw bytes and bounded
  // before anything is indexed with them.
  const Square from = Square(move & 0xFF), to = Square((move >> 8) & 0xFF);
  if (from >= 64 || to >= 64) return 0;
  const Color c = sideToMove, o = opponent(c);
  const Piece p = squares[from];
  const PieceType type = movePiece(move);
  if (p == Empty || pieceType(p) != type || pieceColor(p) != c) return 0;
  const MoveKind kind = kindOf(move);
  const PieceType ct = moveCaptured(move);

  if (kind == KingsideCastle || kind == QueensideCastle) {
    // The king's destination may hold the castling rook or the king itself.
    const CastleWing w = wingOf(move);
    const CastlingPath& path = castling[c][w];
    return type == King && ct == Empty && from == path.kingFrom && to == path.kingTo && !inCheck() &&
           castlingAllowed(c, w);
  }
  if (kind == EnPassant) {
    if (type != Pawn || ct != Pawn || enPassantSq == InvalidSquare) return 0;
    // enPassantSq is the pawn's square, so White capturing to e6 (44) needs it to be 36.
    if (enPassantSq != to + (c == White ? -8 : 8) || squares[enPassantSq] != makePiece(o, Pawn)) return 0;
    if (squares[to] != Empty) return 0;
  } else if (ct == Empty ? squares[to] != Empty : ct > Queen || squares[to] != makePiece(o, ct)) {
    // A type above Queen would alias a man of the mover's own colour.
    return 0;
  }

  const int d = Direction[from][to];
  const int ad = std::abs(d);
  switch (type) {
    case Pawn: {
      const int forward = c == White ? 8 : -8;
      const bool lastRank = rankOf(to) == (c == White ? 7 : 0);
      // Ties the kind to the rank both ways: no pawn stays a pawn on the last rank, and none
      // promotes before it.
      if (lastRank != (kind == Promotion)) return 0;
      if (kind == Promotion && (movePromotion(move) < Knight || movePromotion(move) > Queen)) return 0;
      if (kind != Normal && kind != Promotion && kind != EnPassant) return 0;
      // The difference alone would let captures wrap around the board edge. From h4 (31), adding 9
      // gives a6 (40), which shares no line with h4, so the ad test refuses it.
      if (ct != Empty) return (to - from == forward - 1 || to - from == forward + 1) && (ad == 7 || ad == 9);
      if (kind == EnPassant) return 0;
      const Square front = from + forward;
      if (!isSquare(front) || squares[front] != Empty) return 0;
      if (to == front) return 1;
      // The square in front was found empty above, and the target itself was checked when the
      // captured type was Empty.
      return rankOf(from) == (c == White ? 1 : 6) && to == front + forward;
    }
    case Knight: return kind == Normal && testBit(KnightAttacks[from], to);
    case Bishop: return kind == Normal && (ad == 7 || ad == 9) && !(Between[from][to] & allOccupied);
    case Rook: return kind == Normal && (ad == 1 || ad == 8) && !(Between[from][to] & allOccupied);
    case Queen: return kind == Normal && ad && !(Between[from][to] & allOccupied);
    case King: return kind == Normal && testBit(KingAttacks[from], to);
    default: return 0;
  }
}

// To be asked after the move, when sideToMove is already the opponent. Castling counts as legal
// because validMove tests check and path beforehand. En passant removes two men at once, so it
// gets the full attack test, as do king moves.
int Board::wasLegal(Move move) const {
  if (isNullMove(move) || isCastling(move)) return 1;
  const Color mover = opponent(sideToMove);
  if (isEnPassant(move) || movePiece(move) == King) return !anyAttacks(kingSquare[mover], sideToMove);
  return !leavesKingExposed(mover, moveFrom(move), moveTo(move));
}

bool Board::hasLegalMove() {
  // Rare (only the fifty-move test needs it): try every origin and target.
  const Color c = sideToMove;
  Bitboard own = occupied[c];
  while (own) {
    const Square from = popLsb(own);
    for (Square to = 0; to < 64; ++to) {
      // Trying the queen alone is enough: whichever man is chosen, the same squares are occupied,
      // so the own king's exposure is the same.
      const Move m = createMove(from, to, Queen);
      if (isNullMove(m) || !validMove(m)) continue;
      // Saved afresh for each try, so the board is back to its original position before the
      // function returns.
      const BoardState saved = state();
      doMove(m);
      const bool legal = !anyAttacks(kingSquare[c], sideToMove);
      undoMove(m, saved);
      if (legal) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Draws

int Board::earlierOccurrences(int enough) const {
  if (fiftyMoveCount < 3) return 0;
  // Looks no further back than the fifty-move counter or the stored history allows. With a counter
  // of 5 and 4 entries the limit is 3, so only the position 2 plies back is compared.
  const int limit = std::min(fiftyMoveCount, repListHead - 1);
  int count = 0;
  // Steps by two because the same side must be to move. The current position is at repListHead -
  // 1, and the limit keeps the index at 0 or above.
  for (int back = 2; back <= limit; back += 2)
    if (repList[repListHead - 1 - back] == hashCode && ++count == enough) break;
  return count;
}

int Board::repCount() const { return earlierOccurrences(2); }

int Board::materialDraw() const {
  const Material& w = material[White];
  const Material& b = material[Black];
  // Any pawn, or a side worth more than king and knight, rules this draw out.
  if (w.count(Pawn) || b.count(Pawn) || w.value > KingValue + KnightValue || b.value > KingValue + KnightValue)
    return 0;
  if (w.value == KingValue || b.value == KingValue) return 1;
  // With a knight on each side a mate is still possible, if only with the opponent's help, so this
  // is not a dead draw.
  if (w.count(Knight) == 1 && b.count(Knight) == 1) return 0;
  const Bitboard bishopsBoth = bishops(White) | bishops(Black);
  // Bishops that all stand on one square colour cannot mate: c1 and f8 are both dark, so those two
  // make a draw.
  if (w.count(Bishop) == 1 && b.count(Bishop) == 1)
    return (bishopsBoth & LightSquares) == bishopsBoth || (bishopsBoth & DarkSquares) == bishopsBoth;
  return 0;
}

// Equal material names no stronger side, and the rule is not asked.
int Board::strongerSideCannotWin() const {
  const int w = material[White].value, b = material[Black].value;
  if (w == b) return 0;
  return cannotWinRule()(*this, w > b ? White : Black) ? 1 : 0;
}

// Two earlier occurrences make the current one the third. The fifty-move count is not looked at
// here; isDraw does that.
int Board::searchDraw() const { return repCount() > 1 || materialDraw() || strongerSideCannotWin(); }

// Near the root (ply below 3) a true threefold repetition is needed; deeper down, one earlier
// occurrence is enough. `repetitions` receives a count that stops at the number needed.
int Board::isDraw(int& repetitions, int ply) {
  const int needed = ply < 3 ? 2 : 1;
  repetitions = earlierOccurrences(needed);
  if (repetitions >= needed) return 1;
  // The counter runs in single plies, so 100 stands for fifty moves by each side.
  if (fiftyMoveCount < 100) {
    const int w = material[White].value, b = material[Black].value;
    const int limit = KingValue + 2 * KnightValue;
    // Leaves early when either side has more than a king and two knights' worth, so neither the
    // material tests nor the installed rule run for such positions.
    if (w > limit || b > limit) return 0;
    // Two earlier occurrences would have returned above (needed <= 2): only
    // the material tests are left.
    return materialDraw() || strongerSideCannotWin();
  }
  // Checkmate takes precedence over the fifty-move rule.
  return inCheck() && !hasLegalMove() ? 0 : 1;
}

}  // namespace ostrel
