/*
 * Draws random positions by trial: men are put on random squares, the result is written as a FEN
 * and read back by a board, and a draw that breaks a rule is thrown away whole. All randomness
 * comes from the caller's generator, so its state decides the sequence of positions. The loop ends
 * only with a position that passed every test.
 */
#include "syzygy_positions.h"

namespace ostrel::tool {
namespace {

// Writes the ranks from the eighth to the first and each run of empty squares as one digit. A rank
// with only a white king on the e-file becomes "4K3".
std::string placementFen(const Piece (&cells)[64]) {
  std::string out;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const Piece p = cells[rank * 8 + file];
      if (p == Empty) {
        ++empty;
        continue;
      }
      if (empty) out += char('0' + empty);
      empty = 0;
      const char letter = PieceLetters[pieceType(p)];
      out += pieceColor(p) == Black ? char(letter - 'A' + 'a') : letter;
    }
    if (empty) out += char('0' + empty);
    if (rank) out += '/';
  }
  return out;
}

}  // namespace

std::string randomTbPosition(std::mt19937_64& rng, const TbPositionMix& mix) {
  // A number from 0 to n - 1; n must be positive.
  auto pick = [&](int n) { return int(rng() % std::uint64_t(n)); };
  for (;;) {
    Piece cells[64] = {};
    const Color stm = pick(2) ? White : Black;
    std::string ep = "-";
    cells[pick(64)] = makePiece(White, King);
    Square bk;
    do bk = pick(64);
    while (cells[bk] != Empty);
    cells[bk] = makePiece(Black, King);
    const bool epCase = mix.enPassant && mix.maxMen >= 4 && pick(4) == 0;
    // With maxMen at 4 this is 1 or 2, which makes 3 or 4 men with the kings. maxMen must be at
    // least 3, since pick needs a positive range.
    int extra = epCase ? 0 : 1 + pick(mix.maxMen - 2);
    if (epCase) {
      // The side not to move has just made a double step beside a pawn of the mover.
      const int file = pick(8), side = file == 0 ? 1 : file == 7 ? -1 : (pick(2) ? 1 : -1);
      const int rank = stm == White ? 4 : 3, dir = stm == White ? 1 : -1;
      // With White to move on the e-file and side 1, the pawn stands on e5 (36) and the capturer
      // on f5 (37). The pawn passed e6 (44) and came from e7 (52).
      const Square pawn = rank * 8 + file, capturer = pawn + side;
      const Square passed = pawn + 8 * dir, start = pawn + 16 * dir;
      // The start and passed squares must be empty too, or the double step could not have
      // happened.
      if (cells[pawn] || cells[capturer] || cells[passed] || cells[start]) continue;
      cells[pawn] = makePiece(opponent(stm), Pawn);
      cells[capturer] = makePiece(stm, Pawn);
      ep = std::string(1, char('a' + file)) + char('1' + rankOf(passed));
    }
    constexpr PieceType Types[] = {Pawn, Knight, Bishop, Rook, Queen};
    bool bad = false;
    for (int i = 0; i < extra; ++i) {
      const Square sq = pick(64);
      const PieceType t = Types[pick(5)];
      if (cells[sq] != Empty || (t == Pawn && (rankOf(sq) == 0 || rankOf(sq) == 7))) {
        // A continue here would only go on with the inner loop, so the flag carries the rejection
        // out to the outer one.
        bad = true;
        break;
      }
      cells[sq] = makePiece(pick(2) ? White : Black, t);
    }
    if (bad) continue;
    int count = 0;
    // One position in three gets a count from 85 to 100.
    if (mix.fiftyCounts && pick(3) == 0) count = 85 + pick(16);
    const std::string fen =
        placementFen(cells) + (stm == White ? " w - " : " b - ") + ep + " " + std::to_string(count) + " 1";
    Board b;
    if (!b.setFromFen(fen)) continue;
    // The side that has just moved may not have left its king attacked.
    if (b.anyAttacks(b.kingSquare[opponent(b.sideToMove)], b.sideToMove)) continue;
    // An en passant right the board dropped would make a plain duplicate.
    if (epCase && b.enPassantSq == InvalidSquare) continue;
    return fen;
  }
}

}  // namespace ostrel::tool
