#pragma once
// Basic types shared by every subsystem.
#include <cstdint>

namespace ostrel {

using Bitboard = std::uint64_t;
using Square = std::int32_t;  // a1 = 0 ... h8 = 63
using Score = std::int32_t;   // 1/128 pawn
using Move = std::uint64_t;   // layout in core/move.h

enum Color : int { White = 0, Black = 1 };
constexpr Color opponent(Color c) { return Color(1 - c); }

enum PieceType : int { Empty = 0, Pawn = 1, Knight = 2, Bishop = 3, Rook = 4, Queen = 5, King = 6 };

// Board square content: 0 empty, White piece = type, Black piece = 8 + type.
using Piece = std::int32_t;
constexpr Piece makePiece(Color c, PieceType t) { return Piece(c * 8 + t); }
constexpr PieceType pieceType(Piece p) { return PieceType(p & 7); }
constexpr Color pieceColor(Piece p) { return Color(p >> 3); }

constexpr Square InvalidSquare = 127;
constexpr Move NullMove = 0x7F7F;

constexpr Score PawnValue = 128;
constexpr Score KnightValue = 416;
constexpr Score BishopValue = 416;
constexpr Score RookValue = 640;
constexpr Score QueenValue = 1248;
constexpr Score KingValue = 4096;

constexpr Score MATE = 32000;
constexpr Score MATE_RANGE = 31744;  // |score| >= this is a mate score
constexpr Score TABLEBASE_WIN = 31488;
constexpr Score TABLEBASE_LOSS = -31488;
constexpr Score KPK_WIN = 30744;
constexpr Score INVALID_SCORE = -32001;

// Moves to mate for a mate score (|s| >= MATE_RANGE): positive when the side
// to move mates, negative when it is mated, 0 when it is mated already or
// the score is no mate.
constexpr int mateDistance(Score s) {
  return s >= MATE_RANGE ? (MATE + 1 - s) / 2 : s <= -MATE_RANGE ? -((MATE + 1 + s) / 2) : 0;
}

// Depth in the main search is counted in quarter plies.
constexpr int DEPTH_INCREMENT = 4;

}  // namespace ostrel
