#pragma once
// Pawn-structure analysis. The record depends on pawn placement only, so the
// evaluator caches it under the pawn key; the piece-dependent pawn terms are
// added on every evaluation.
#include <cstdint>

#include "core/types.h"
#include "eval/side_score.h"

namespace ostrel {

class Board;

struct PawnSlot {
  std::int8_t square;
  std::uint8_t candidate;  // set while this pawn's candidate bonus is counted
};

struct PawnRecord {
  Bitboard passed;
  Bitboard enemyPawnAttacks;  // squares attacked by the enemy's pawns
  Bitboard weak;              // isolated and backward pawns
  std::uint8_t weakOnOpenFile;
  std::uint8_t pawnFiles;    // bit f: the side has a pawn on file f
  std::uint8_t passedFiles;  // bit f: the side has a passed pawn on file f
  std::uint8_t pawnCount;    // used entries of `pawns`
  std::uint8_t lightPawns;
  std::uint8_t darkPawns;
  std::uint8_t outsidePassed;  // filled in by the evaluator from both records
  std::int32_t end;
  std::int32_t mid;
  PawnSlot pawns[8];  // ascending squares
};
// Small enough that a hash entry with both sides' records fits two cache lines.
static_assert(sizeof(PawnRecord) == 56);

// Builds the masks and the outside-passer table; idempotent.
void initPawnTables();

// Fills `record` from the pawns of both sides (clears it first).
void computePawnRecord(const Board& board, Color side, PawnRecord& record);

// Adds the record's own score plus the terms that depend on pieces.
void pieceDependentPawnTerms(const Board& board, Color side, const PawnRecord& record, SideScore& score);

// 1 when a passed pawn on one of `passedFiles` is an outside passer given the
// files holding any pawn of either side.
int outsidePasser(std::uint8_t passedFiles, std::uint8_t anyPawnFiles);

// Sets `outsidePassed` of both records; call after both are computed.
void setOutsidePassers(PawnRecord& white, PawnRecord& black);

namespace pawn_masks {
extern Bitboard ForwardFile[2][64];
extern Bitboard PassedSpan[2][64];
extern Bitboard AttackSpan[2][64];
extern Bitboard SupportSpan[2][64];
extern Bitboard AdjacentFiles[8];
}  // namespace pawn_masks

// Masks per square and side, all excluding the square itself. Inline: the
// piece terms look them up for every minor piece.
inline Bitboard forwardFileMask(Color side, Square sq) { return pawn_masks::ForwardFile[side][sq]; }
inline Bitboard passedSpanMask(Color side, Square sq) { return pawn_masks::PassedSpan[side][sq]; }
inline Bitboard attackSpanMask(Color side, Square sq) { return pawn_masks::AttackSpan[side][sq]; }
inline Bitboard supportSpanMask(Color side, Square sq) { return pawn_masks::SupportSpan[side][sq]; }
inline Bitboard adjacentFilesMask(int file) { return pawn_masks::AdjacentFiles[file]; }

}  // namespace ostrel
