#pragma once
// The Move word: everything needed to make and take back a move, plus a few
// bookkeeping bits for move ordering.
//   bits 0-7 origin, 8-15 destination, 16-23 moving piece type,
//   24-31 promotion type, 32-39 captured type, 40-47 kind,
//   48 skip mark, 49 root-exclusion mark, 56-63 generator phase tag.
#include "core/types.h"

namespace ostrel {

enum MoveKind : int { Normal = 0, KingsideCastle = 1, QueensideCastle = 2, EnPassant = 3, Promotion = 4 };

// Generator phase that produced a move.
enum MovePhase : int {
  PhaseNone = 0,
  PhaseHashMove = 1,
  PhaseGoodCapture = 2,
  PhaseKiller1 = 3,
  PhaseKiller2 = 4,
  PhaseCounterMove = 5,
  PhaseQuiet = 6,
  PhaseLosingCapture = 7,
};

constexpr Move SkipMark = Move(1) << 48;
constexpr Move ExcludedMark = Move(1) << 49;
constexpr Move PhaseMask = Move(0xFF) << 56;

constexpr Move makeMove(Square from, Square to, PieceType piece, PieceType promotion = Empty,
                        PieceType captured = Empty, MoveKind kind = Normal) {
  return Move(from) | Move(to) << 8 | Move(piece) << 16 | Move(promotion) << 24 | Move(captured) << 32 |
         Move(kind) << 40;
}

constexpr Square moveFrom(Move m) { return Square(m & 0xFF); }
constexpr Square moveTo(Move m) { return Square((m >> 8) & 0xFF); }
constexpr PieceType movePiece(Move m) { return PieceType((m >> 16) & 0xFF); }
constexpr PieceType movePromotion(Move m) { return PieceType((m >> 24) & 0xFF); }
constexpr PieceType moveCaptured(Move m) { return PieceType((m >> 32) & 0xFF); }
constexpr MoveKind kindOf(Move m) { return MoveKind((m >> 40) & 0xFF); }
constexpr MovePhase phaseOf(Move m) { return MovePhase(m >> 56); }

constexpr bool isCapture(Move m) { return moveCaptured(m) != Empty; }
constexpr bool isPromotion(Move m) { return kindOf(m) == Promotion; }
constexpr bool isCastling(Move m) { return kindOf(m) == KingsideCastle || kindOf(m) == QueensideCastle; }
constexpr bool isEnPassant(Move m) { return kindOf(m) == EnPassant; }
// Neither a capture nor a promotion.
constexpr bool isQuiet(Move m) { return !isCapture(m) && !isPromotion(m); }

constexpr bool isSkipped(Move m) { return (m & SkipMark) != 0; }
constexpr Move setSkipped(Move m) { return m | SkipMark; }
constexpr bool isExcluded(Move m) { return (m & ExcludedMark) != 0; }
constexpr Move setExcluded(Move m) { return m | ExcludedMark; }
constexpr Move withPhase(Move m, MovePhase phase) { return (m & ~PhaseMask) | Move(phase) << 56; }

// Marks and phase tags never take part in a comparison.
constexpr bool movesEqual(Move a, Move b) { return std::uint32_t(a) == std::uint32_t(b); }
// The root compares origin, destination, pieces and kind.
constexpr Move rootKey(Move m) { return m & 0xFFFFFFFFFFFFULL; }
constexpr bool isNullMove(Move m) { return movesEqual(m, NullMove); }

constexpr Move WhiteKingsideCastle = makeMove(4, 6, King, Empty, Empty, KingsideCastle);
constexpr Move WhiteQueensideCastle = makeMove(4, 2, King, Empty, Empty, QueensideCastle);
constexpr Move BlackKingsideCastle = makeMove(60, 62, King, Empty, Empty, KingsideCastle);
constexpr Move BlackQueensideCastle = makeMove(60, 58, King, Empty, Empty, QueensideCastle);
static_assert(WhiteKingsideCastle == 0x10000060604ULL && BlackQueensideCastle == 0x20000063A3CULL);

// Text of the piece types, indexed by PieceType.
constexpr const char* PieceLetters = "?PNBRQK?";

}  // namespace ostrel
