#pragma once
// The position with everything kept incrementally: square array, bitboards,
// king squares, material, castling and en passant state, hash codes and the
// list of positions reached (for repetition detection).
#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/attacks.h"
#include "core/keys.h"
#include "core/move.h"
#include "core/types.h"

namespace ostrel {

enum CastleStatus : int {
  CanCastleBoth = 0,
  CanCastleKingside = 1,
  CanCastleQueenside = 2,
  CastledKingside = 3,
  CastledQueenside = 4,
  CannotCastle = 5,
};

constexpr bool canCastleKingside(CastleStatus s) { return s == CanCastleBoth || s == CanCastleKingside; }
constexpr bool canCastleQueenside(CastleStatus s) { return s == CanCastleBoth || s == CanCastleQueenside; }

enum CastleWing : int { Kingside = 0, Queenside = 1 };

constexpr bool canCastle(CastleStatus s, CastleWing w) {
  return w == Kingside ? canCastleKingside(s) : canCastleQueenside(s);
}
constexpr CastleWing wingOf(Move castling) { return kindOf(castling) == KingsideCastle ? Kingside : Queenside; }

// Where one castling takes king and rook. Fixed when the position is set up:
// neither man can move without losing the right, so make and undo never
// change it. Standard chess has the king on e1/e8 and the rooks in the
// corners; Chess960 any files with the king between its rooks.
struct CastlingPath {
  Square kingFrom, kingTo, rookFrom, rookTo;
  Bitboard mustBeEmpty;  // what king and rook cross or land on, but their own squares
  Bitboard kingCrosses;  // what the king crosses and lands on, its own square excepted
  // Where an enemy rook or queen would attack the king's destination once the
  // castling rook has left (Chess960: a b-file rook going queenside, from a1).
  Bitboard screenedFrom;
};

// How writeFen names castling rights.
enum class CastlingField : int {
  XFen,      // KQkq for the outermost rooks (all of standard chess), a file letter otherwise
  Shredder,  // always the rook's file: HAha
};

// Per-colour material tally. countWord holds six 4-bit counts:
// pawns bits 0-3, knights 4-7, bishops 8-11, rooks 12-15, queens 16-19, kings 20-23.
struct Material {
  std::int32_t countWord;
  std::int32_t value;
  std::int32_t pieceUnits;
  std::int32_t men;

  int count(PieceType t) const { return (countWord >> (4 * (t - 1))) & 0xF; }
  bool operator==(const Material&) const = default;
};

constexpr std::int32_t MaterialCountIncrement[8] = {0, 1, 16, 256, 4096, 65536, 1048576, 0};
constexpr std::int32_t MaterialUnits[8] = {0, 0, 3, 3, 5, 9, 0, 0};
constexpr std::int32_t MaterialValue[8] = {0,         PawnValue,  KnightValue, BishopValue,
                                           RookValue, QueenValue, KingValue,   0};

// What undoMove needs back; saved by the caller before doMove or doNull.
struct BoardState {
  std::uint64_t hashCode;
  Square enPassantSq;
  std::int32_t fiftyMoveCount;
  std::int32_t checkStatus;
  CastleStatus castleStatus[2];
};

// One EPD line: the position goes to the board, the operations stay as text.
struct EpdRecord {
  std::string error;
  std::vector<std::pair<std::string, std::string>> operations;  // (opcode, operand)

  void clear() {
    error.clear();
    operations.clear();
  }
  // The operand of the first operation with this opcode, or nullptr.
  const std::string* find(const std::string& opcode) const;
};

class Board;

// Endgame rule "the stronger side (given) cannot win", provided by the
// evaluation. Until it is installed the rule never holds.
using CannotWinRule = bool (*)(const Board& board, Color strongerSide);
void setCannotWinRule(CannotWinRule rule);
CannotWinRule cannotWinRule();

constexpr int RepListSize = 1024;
constexpr int MaxFenCounter = 9999;  // far beyond any game; keeps the counters' arithmetic small
constexpr std::uint64_t SideBit = std::uint64_t(1) << 63;

// The part of the board copied as one block: everything but the repetition
// list, of which only the used part is copied.
struct BoardFields {
  Piece squares[64];
  Square kingSquare[2];
  Material material[2];
  Color sideToMove;
  std::uint64_t hashCode;
  Square enPassantSq;
  std::int32_t fiftyMoveCount;
  // 0 not in check, 1 in check, 2 unknown; a cache the const predicates fill in.
  mutable std::int32_t checkStatus;
  CastleStatus castleStatus[2];
  std::uint64_t pawnHash[2];
  Bitboard pieceBits[10];  // index 2 * (type - 1) + color
  Bitboard occupied[2];
  Bitboard allOccupied;
  // Full-move number as a FEN counts it: 1 at the start, up by one after
  // each Black move. Game records and the log number their moves from it.
  std::int32_t moveNumber;
  // [color][CastleWing]; only meaningful while the status holds the right.
  // Last, as the fields every move touches stay together.
  CastlingPath castling[2][2];
};
static_assert(std::is_trivially_copyable_v<BoardFields>, "Board copies its fields as one block");

class Board : public BoardFields {
 public:
  struct RawTag {};
  explicit Board(RawTag);  // fields left for the caller to fill; repList empty
  Board();                 // the initial position
  Board(const Board& other);
  Board& operator=(const Board& other);

  void setToStart();
  // Reads placement, side, castling and en passant fields, then the
  // half-move clock and the move number when present (0 and 1 when not; at
  // most MaxFenCounter, a move number 0 is read as 1). Text after the sixth
  // field is not read. Returns false on malformed text and keeps the
  // previous position. Castling is read as X-FEN or Shredder-FEN: K/Q/k/q
  // name the outermost rook on that side of the king (dropped when there is
  // none, as a right that could never be used), a file letter the rook on
  // that file (refused when it is not there).
  bool setFromFen(const std::string& text);
  void writeFen(std::ostream& out, CastlingField style = CastlingField::XFen) const;
  std::string fen(CastlingField style = CastlingField::XFen) const;
  // Reads the four FEN fields of one line, and the two counters when digits
  // follow them (EPD operations begin with a letter). Fails the stream and
  // keeps the previous position unless the text is a playable position
  // (playablePosition below).
  void readBoard(std::istream& in);
  bool readEpd(std::istream& in, EpdRecord& record);

  void setSecondaryVars();
  // The castling paths stay as they are: set the position up from a FEN to
  // move the castling rooks.
  void setCastleStatus(CastleStatus status, Color color);

  void saveState(BoardState& state) const {
    state.hashCode = hashCode;
    state.enPassantSq = enPassantSq;
    state.fiftyMoveCount = fiftyMoveCount;
    state.checkStatus = checkStatus;
    state.castleStatus[0] = castleStatus[0];
    state.castleStatus[1] = castleStatus[1];
  }
  BoardState state() const {
    BoardState s;
    saveState(s);
    return s;
  }

  void doMove(Move move);
  void undoMove(Move move, const BoardState& saved);
  void doNull();
  void undoNull(const BoardState& saved);

  Move createMove(Square from, Square to, PieceType promotion = Empty) const;
  MoveKind moveKind(Square from, Square to) const;

  int inCheck() const;
  // 1 if the move checks, 0 if not, 2 when only making it tells (castling, and
  // en passant that may uncover a check): a plain truth test counts 2 as a check.
  int givesCheck(Move move) const;
  int updateCheckStatus(Move lastMove);

  int anyAttacks(Square sq, Color color) const;
  Bitboard attackersTo(Square sq, Color color) const;
  int clearPath(Square a, Square b) const;
  int discoversAttack(Square from, Square to, Square kingSq, Color attackerColor) const;
  int leavesKingExposed(Color color, Square from, Square to) const {
    return discoversAttack(from, to, kingSquare[color], opponent(color));
  }
  Square firstSliderBehind(Square sq, int direction, Color color) const;

  int validMove(Move move) const;
  int wasLegal(Move move) const;

  // The castling move of `c` to wing `w` (the king's origin and destination);
  // neither rights nor legality are tested.
  Move castlingMove(Color c, CastleWing w) const {
    const CastlingPath& p = castling[c][w];
    return makeMove(p.kingFrom, p.kingTo, King, Empty, Empty, w == Kingside ? KingsideCastle : QueensideCastle);
  }
  // The right, king and rook in place, nothing in the way and no square of
  // the king's way attacked. Whether `c` is in check is the caller's test.
  bool castlingAllowed(Color c, CastleWing w) const {
    if (!canCastle(castleStatus[c], w)) return false;
    const CastlingPath& p = castling[c][w];
    if ((allOccupied & p.mustBeEmpty) || kingSquare[c] != p.kingFrom || squares[p.rookFrom] != makePiece(c, Rook))
      return false;
    const Color o = opponent(c);
    for (Bitboard way = p.kingCrosses; way; way &= way - 1)
      if (anyAttacks(lsb(way), o)) return false;
    return !(rooksQueens(o) & p.screenedFrom);
  }

  // The derived fields (bitboards, material, kings, hash codes) agree with
  // the square array; checked after every make and undo in debug builds.
  bool consistent() const;
  // The mover's piece stands on the origin and the target holds what the
  // move says it captures (debug checks of moves entering the board).
  bool fitsBoard(Move move) const;

  int repCount() const;
  int materialDraw() const;
  int isDraw(int& repetitions, int ply);
  int searchDraw() const;

  // Convenience reads of the bitboards.
  // Kings have no bitboard of their own; pieces(King, c) is built from kingSquare.
  Bitboard pieces(PieceType t, Color c) const { return t == King ? kingBit(c) : pieceBits[2 * (t - 1) + c]; }
  Bitboard pawns(Color c) const { return pieceBits[c]; }
  Bitboard knights(Color c) const { return pieceBits[2 + c]; }
  Bitboard bishops(Color c) const { return pieceBits[4 + c]; }
  Bitboard rooks(Color c) const { return pieceBits[6 + c]; }
  Bitboard queens(Color c) const { return pieceBits[8 + c]; }
  Bitboard kingBit(Color c) const { return kingSquare[c] == InvalidSquare ? 0 : squareBit(kingSquare[c]); }
  Bitboard rooksQueens(Color c) const { return rooks(c) | queens(c); }
  Bitboard bishopsQueens(Color c) const { return bishops(c) | queens(c); }
  PieceType typeAt(Square sq) const { return pieceType(squares[sq]); }
  int repListLength() const { return repListHead; }

  std::uint64_t repList[RepListSize];  // oldest first, current position last; halved when full
  std::int32_t repListHead;            // next free slot

 private:
  void copyFrom(const Board& other);
  void compactRepList();
  // Takes back the repetition list entry as well.
  void restoreState(const BoardState& saved);
  void pushRepList() {
    if (repListHead == RepListSize) [[unlikely]]
      compactRepList();
    repList[repListHead++] = hashCode;
  }
  // Earlier occurrences of this position since the last irreversible move,
  // counted up to `enough`.
  int earlierOccurrences(int enough) const;
  // Both keep the hash code in step; its side bit is left to the caller.
  void changeCastleStatus(Color c, CastleStatus status) {
    hashCode ^= CastleKeys[c][castleStatus[c]] ^ CastleKeys[c][status];
    castleStatus[c] = status;
  }
  void clearEnPassant() {
    if (enPassantSq == InvalidSquare) return;
    hashCode ^= EnPassantKeys[enPassantSq] ^ EnPassantKeys[0];
    enPassantSq = InvalidSquare;
  }
  void castleRookRule(Color c, Square sq);
  bool hasLegalMove();
  int strongerSideCannotWin() const;
};

// Whether a position from outside (FEN, EPD, book, PGN, set-up) may be
// played and searched: one king of each colour, the side not to move not in
// check, no pawn on the first or last rank, at most eight pawns and sixteen
// men per side (what the evaluation and the move lists rely on). Legal moves
// from such a position lead only to such positions.
bool playablePosition(const Board& board);
// setFromFen and playablePosition together: `board` changes only when the
// text is a playable position. The one call for every reader of FEN text.
bool setPlayableFen(Board& board, const std::string& text);

// Square name such as "e4"; "??" for anything off the board.
std::string squareName(Square sq);
// Parses "a1".."h8" (lower-case file); InvalidSquare otherwise.
Square parseSquare(const char* text);

}  // namespace ostrel
