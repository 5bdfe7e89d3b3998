#include "xboard/board_editor.h"

#include <cctype>
#include <cstring>

namespace ostrel {

BoardEditor::BoardEditor() {
  for (Piece& p : squares_) p = Empty;
}

bool BoardEditor::feed(const std::string& line) {
  if (line == ".") return false;
  if (line == "white") {
    color_ = White;
  } else if (line == "black") {
    color_ = Black;
  } else if (line == "c") {
    color_ = opponent(color_);
  } else if (!line.empty() && line[0] == '#') {
    for (Piece& p : squares_) p = Empty;
  } else if (!line.empty() && std::strchr("PNBRQKpnbrqk", line[0])) {
    const Square sq = line.size() >= 3 ? parseSquare(line.c_str() + 1) : InvalidSquare;
    if (sq != InvalidSquare) {
      const int index = int(std::strchr("PNBRQK", std::toupper(static_cast<unsigned char>(line[0]))) - "PNBRQK");
      squares_[sq] = makePiece(color_, PieceType(index + 1));
    }
  }
  return true;
}

bool BoardEditor::finish(const Board& before, Board& out, bool chess960) const {
  // Through the FEN reader and the check every outside position gets.
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const Piece p = squares_[rank * 8 + file];
      if (p == Empty) {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      const char letter = PieceLetters[pieceType(p)];
      fen += pieceColor(p) == Black ? char(std::tolower(static_cast<unsigned char>(letter))) : letter;
    }
    if (empty) fen += char('0' + empty);
    if (rank) fen += '/';
  }
  // Only kings and rooks at home get rights: to the FEN reader KQkq would
  // also mean a back-rank king off e1 with a rook beside it. In Chess960
  // that is what xboard means: the outermost rooks, dropped where none is.
  std::string rights = chess960 ? "KQkq" : "";
  for (Color c : {White, Black}) {
    const Square home = c == White ? 4 : 60;
    if (chess960 || squares_[home] != makePiece(c, King)) continue;
    if (squares_[home + 3] == makePiece(c, Rook)) rights += c == White ? 'K' : 'k';
    if (squares_[home - 4] == makePiece(c, Rook)) rights += c == White ? 'Q' : 'q';
  }
  fen += before.sideToMove == White ? " w " : " b ";
  fen += (rights.empty() ? "-" : rights) + " -";
  return setPlayableFen(out, fen);
}

}  // namespace ostrel
