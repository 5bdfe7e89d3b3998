/*
 * Turns moves into text and text back into moves for the position on a given board. Outside the
 * UCI format, parseMove tries castling, coordinates and SAN in that order; its routes all end in
 * checked, so an illegal move comes back as NullMove. Writing SAN needs the position before the
 * move, both to tell like pieces apart and to play the move on a copy for the check or mate sign.
 */
#include "movegen/notation.h"

#include <cctype>
#include <cstring>
#include <sstream>

#include "core/lines.h"
#include "movegen/generate.h"

namespace ostrel {

namespace {

constexpr int ListSize = 256;

bool hasEvasion(const Board& board) {
  Move list[ListSize];
  return generateEvasions(board, list) > 0;
}

bool isFile(char c) { return c >= 'a' && c <= 'h'; }
bool isRank(char c) { return c >= '1' && c <= '8'; }
// p[1] is read only after p[0] has proved to be a file letter, so a short string stops at its
// terminator.
bool isSquareText(const char* p) { return isFile(p[0]) && isRank(p[1]); }
bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char lowerLetter(PieceType t) { return char(std::tolower(PieceLetters[t])); }

// Piece type of an upper-case letter in "?PNBRQK?", Empty when not found.
PieceType pieceFromLetter(char c) {
  // strchr would find both of these, since it also matches the terminating null, and give an index
  // that is no piece.
  if (c == '?' || c == '\0') return Empty;
  const char* at = std::strchr(PieceLetters, c);
  return at ? PieceType(at - PieceLetters) : Empty;
}

PieceType promotionFromLetter(char c) {
  const PieceType t = pieceFromLetter(char(std::toupper(static_cast<unsigned char>(c))));
  return t >= Knight && t <= Queen ? t : Empty;
}

// Text from outside becomes a move only when it is legal here: a move that
// leaves the mover's king attacked lets the search capture a king.
Move checked(const Board& board, Move move) {
  // isLegalMove expects a pseudo-legal move, so validMove has to come first.
  if (isNullMove(move) || !board.validMove(move)) return NullMove;
  return isLegalMove(board, move) ? move : NullMove;
}

// Kingside or queenside for "O-O" / "O-O-O" (zeros allowed, one '+' and one
// '#' ignored); -1 for anything else.
int castlingWing(const std::string& text) {
  std::string t = text;
  for (char& c : t)
    if (c == '0') c = 'O';
  for (char mark : {'+', '#'}) {
    const std::size_t at = t.find(mark);
    if (at != std::string::npos) t.erase(at, 1);
  }
  for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
  return t == "O-O" ? Kingside : t == "O-O-O" ? Queenside : -1;
}

// The move between two squares; with `chess960` the king taking its own
// castling rook is castling.
Move squaresMove(const Board& board, Square from, Square to, bool chess960) {
  const Color side = board.sideToMove;
  if (chess960 && from == board.kingSquare[side]) {
    for (CastleWing w : {Kingside, Queenside})
      if (to == board.castling[side][w].rookFrom && board.squares[to] == makePiece(side, Rook))
        return board.castlingMove(side, w);
  }
  return board.createMove(from, to);
}

// The coordinate move of `text` (squares, then a promotion letter of
// `letters` when the move promotes, then the end of the word).
Move coordinateMove(const Board& board, const char* text, const char* letters, bool chess960) {
  // The callers have already checked the four square characters. "e7e8n" is first built without
  // its letter, found to be a promotion, then built again with a knight; "e2e4q" is refused
  // because the move does not promote.
  const Move move = squaresMove(board, parseSquare(text), parseSquare(text + 2), chess960);
  const char tail = text[4];
  if (tail == '\0' || isBlankChar(tail)) return checked(board, move);
  if (!std::strchr(letters, tail) || !isPromotion(move) || (text[5] != '\0' && !isBlankChar(text[5])))
    return NullMove;
  return checked(board, board.createMove(moveFrom(move), moveTo(move), promotionFromLetter(tail)));
}

void writeSan(const Board& board, Move move, std::ostream& out) {
  const Square from = moveFrom(move), to = moveTo(move);
  const PieceType piece = movePiece(move);
  if (kindOf(move) == KingsideCastle) {
    out << "O-O";
  } else if (kindOf(move) == QueensideCastle) {
    out << "O-O-O";
  } else if (piece == Pawn) {
    if (isCapture(move)) out << char('a' + fileOf(from)) << 'x';
    out << squareName(to);
    if (isPromotion(move)) out << '=' << PieceLetters[movePromotion(move)];
  } else {
    out << PieceLetters[piece];
    // Legality is not tested here, so a pinned twin still calls for a qualifier.
    const Bitboard attackers = board.attackersTo(to, board.sideToMove);
    if (moreThanOne(attackers)) {
      int k = 0, sameFile = 0, sameRank = 0;
      Bitboard b = attackers;
      while (b) {
        const Square s = popLsb(b);
        if (pieceType(board.squares[s]) != piece) continue;
        ++k;
        if (fileOf(s) == fileOf(from)) ++sameFile;
        if (rankOf(s) == rankOf(from)) ++sameRank;
      }
      if (k >= 2) {
        // The counts include the mover itself, so 1 means that it stands alone on that file or
        // rank. Knights on b1 and f3 give "Nbd2"; rooks on a1 and a5 going to a3 share the file
        // and give "R1a3"; if neither is unique, the whole square is written.
        if (sameFile == 1)
          out << char('a' + fileOf(from));
        else if (sameRank == 1)
          out << char('1' + rankOf(from));
        else
          out << squareName(from);
      }
    }
    if (isCapture(move)) out << 'x';
    out << squareName(to);
  }

  Board after(board);
  after.doMove(move);
  if (after.inCheck()) out << (hasEvasion(after) ? '+' : '#');
}

// Reads piece, optional origin, destination and promotion, then finds the origin square if the
// text left it open. The result may still be illegal, so the caller passes it through checked.
// Characters after the part it needs are ignored, which lets "Nf3+" and "Nf3!" through.
Move parseSan(const Board& board, Color side, const char* p) {
  const Color enemy = opponent(side);
  PieceType piece;
  int originFile = -1, originRank = -1;
  Square origin = InvalidSquare;
  bool capture = false;

  if (std::isupper(static_cast<unsigned char>(*p))) {
    piece = pieceFromLetter(*p);
    if (piece == Empty) return NullMove;
    ++p;
    // A square right after the piece letter is the origin only if another square follows, as in
    // "Ng1f3" or "Ng1xf3"; in "Nf3" it is the destination.
    if (isSquareText(p) && (isSquareText(p + 2) || ((p[2] == 'x' || p[2] == '-') && isSquareText(p + 3)))) {
      origin = makeSquare(p[0] - 'a', p[1] - '1');
      p += 2;
      if (*p == '-') ++p;
    } else if (isRank(*p)) {
      originRank = *p++ - '1';
    } else if (isFile(*p) && std::isalpha(static_cast<unsigned char>(p[1]))) {
      // The next character must be a letter too: in "Nbd2" and "Nbxd2" the b is the origin file,
      // while in "Nb3" it belongs to the destination.
      originFile = *p++ - 'a';
    }
  } else if (isFile(*p)) {
    piece = Pawn;
    if (p[1] == 'x' || isFile(p[1])) {
      originFile = *p - 'a';
      capture = true;
      p += p[1] == 'x' ? 2 : 1;
    } else if (isRank(p[1]) && (p[2] == 'x' || p[2] == '-') && p[3]) {
      origin = makeSquare(p[0] - 'a', p[1] - '1');
      capture = p[2] == 'x';
      p += 3;
    }
  } else {
    return NullMove;
  }

  if (*p == 'x') {
    capture = true;
    ++p;
  }
  if (!isSquareText(p)) return NullMove;
  const Square to = makeSquare(p[0] - 'a', p[1] - '1');
  p += 2;

  PieceType promotion = Empty;
  const bool lastRank = rankOf(to) == (side == White ? 7 : 0);
  if (piece == Pawn) {
    if (*p == '=' && promotionFromLetter(p[1]) != Empty)
      promotion = promotionFromLetter(p[1]);
    else if (lastRank && *p != '\0' && std::strchr("NBRQ", *p))
      promotion = pieceFromLetter(*p);
    // Unlike the coordinate form, SAN must name the promoted piece on the last rank; on other
    // ranks a letter is dropped.
    if (lastRank && promotion == Empty) return NullMove;
    if (!lastRank) promotion = Empty;
  }

  const Piece target = board.squares[to];
  if (target != Empty && pieceColor(target) != enemy) return NullMove;

  const int back = side == White ? -8 : 8;
  // A pawn push cannot land on a man; without this the attackers below
  // would turn "e5" into a capture from a neighbouring file.
  if (origin == InvalidSquare && piece == Pawn && !capture && target != Empty) return NullMove;
  if (origin == InvalidSquare && piece == Pawn && target == Empty) {
    if (capture) {
      // En passant: only onto the square the last double push passed over.
      if (originFile < 0 || board.enPassantSq != to + back) return NullMove;
      // For White's "exd6" the destination plus back is d5, where the pawn that has just pushed
      // stands. The capturing pawn stands beside it on the same rank, so the origin is e5.
      origin = makeSquare(originFile, rankOf(to + back));
    } else {
      origin = to + back;
      // For White's "e4" the origin is first taken as e3; if that is empty and the destination is
      // on the mover's fourth rank (3 counting from 0), it becomes e2.
      if (isSquare(origin) && board.squares[origin] == Empty && relativeRank(to, side) == 3) origin += back;
      if (!isSquare(origin) || board.squares[origin] == Empty) return NullMove;
    }
  } else if (origin == InvalidSquare) {
    Bitboard candidates = board.attackersTo(to, side);
    Square found = InvalidSquare;
    while (candidates) {
      const Square s = popLsb(candidates);
      if (board.squares[s] != makePiece(side, piece)) continue;
      if ((originFile >= 0 && fileOf(s) != originFile) || (originRank >= 0 && rankOf(s) != originRank)) continue;
      // Leaves out men that cannot legally go there, so with one of two knights pinned a plain
      // "Nd2" still finds the other.
      if (!isLegalMove(board, board.createMove(s, to, promotion))) continue;
      if (found != InvalidSquare) return NullMove;  // ambiguous
      found = s;
    }
    if (found == InvalidSquare) return NullMove;
    origin = found;
  }
  // Also covers an origin spelled out in the text, which has not been compared with the board so
  // far.
  if (board.squares[origin] != makePiece(side, piece)) return NullMove;
  return board.createMove(origin, to, promotion);
}

}  // namespace

void writeMove(const Board& board, Move move, int format, std::ostream& out, bool chess960) {
  if (isNullMove(move)) {
    out << (format == SanFormat ? "(null)" : "NULL");
    return;
  }
  if (format == SanFormat) {
    writeSan(board, move, out);
    return;
  }
  if (format == CoordinateFormat && isCastling(move)) {
    out << (kindOf(move) == KingsideCastle ? "O-O" : "O-O-O");
    return;
  }
  out << squareName(moveFrom(move));
  // Castling in the SAN and coordinate forms has already returned. The rook square is looked up
  // for the side to move, so the board must not have played the move yet.
  if (chess960 && isCastling(move))
    out << squareName(board.castling[board.sideToMove][wingOf(move)].rookFrom);
  else
    out << squareName(moveTo(move));
  if (isPromotion(move)) out << lowerLetter(movePromotion(move));
}

std::string moveText(const Board& board, Move move, int format, bool chess960) {
  std::ostringstream out;
  writeMove(board, move, format, out, chess960);
  return out.str();
}

std::string variationText(const Board& root, const Move* moves, int maxMoves, int format, bool chess960) {
  Board copy = root;
  std::string text;
  for (int i = 0; i < maxMoves && moves[i] != NullMove && text.size() <= MaxVariationText; ++i) {
    // Tested before use because the line need not fit the board, and a move that does not fit must
    // not be played on the copy.
    if (!copy.validMove(moves[i]) || !isLegalMove(copy, moves[i])) break;
    if (!text.empty()) text += ' ';
    text += moveText(copy, moves[i], format, chess960);
    copy.doMove(moves[i]);
  }
  return text;
}

void writeMoveDebug(Move move, std::ostream& out) {
  if (isNullMove(move)) {
    out << "(null)";
    return;
  }
  out << squareName(moveFrom(move)) << (isCapture(move) ? 'x' : '-') << squareName(moveTo(move));
  if (isPromotion(move)) out << '=' << PieceLetters[movePromotion(move) & 7];
}

std::string moveDebugText(Move move) {
  std::ostringstream out;
  writeMoveDebug(move, out);
  return out.str();
}

Move parseCastling(Color side, const std::string& text) {
  switch (castlingWing(text)) {
    case Kingside: return side == White ? WhiteKingsideCastle : BlackKingsideCastle;
    case Queenside: return side == White ? WhiteQueensideCastle : BlackQueensideCastle;
    default: return NullMove;
  }
}

Move parseMove(const Board& board, Color side, int format, const std::string& text, bool chess960) {
  if (side != board.sideToMove) return NullMove;
  if (format == UciFormat) {
    if (text.size() < 4 || text.size() > 5 || !isSquareText(text.c_str()) || !isSquareText(text.c_str() + 2))
      return NullMove;
    return coordinateMove(board, text.c_str(), "qrbn", chess960);
  }
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  const char* p = text.c_str() + start;
  if (!std::isalpha(static_cast<unsigned char>(*p)) && *p != '0') return NullMove;
  if (*p == 'O' || *p == '0') {
    const int wing = castlingWing(p);
    return wing < 0 ? NullMove : checked(board, board.castlingMove(side, CastleWing(wing)));
  }
  // Text that is not two squares falls through to SAN, so "Nf3" is accepted in the coordinate
  // format as well.
  if (format == CoordinateFormat && std::strlen(p) >= 4 && isSquareText(p) && isSquareText(p + 2))
    return coordinateMove(board, p, "qrbnQRBN", chess960);
  return checked(board, parseSan(board, side, p));
}

// In the starting position "e2e4" read as SAN names e2 as the destination, where an own man
// stands, so it is refused and the coordinate reading takes over.
Move parseMoveAnyNotation(const Board& board, const std::string& text, bool chess960) {
  const Move m = parseMove(board, board.sideToMove, SanFormat, text);
  if (!isNullMove(m)) return m;
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  const char* p = text.c_str() + start;
  if (std::strlen(p) >= 4 && std::isalpha(static_cast<unsigned char>(p[0])) &&
      std::isdigit(static_cast<unsigned char>(p[1])) && std::isalpha(static_cast<unsigned char>(p[2])) &&
      std::isdigit(static_cast<unsigned char>(p[3])))
    return parseMove(board, board.sideToMove, CoordinateFormat, p, chess960);
  return NullMove;
}

int checkMoveFromSquares(const Board& board, Square from, Square to) {
  if (!isSquare(from) || !isSquare(to) || board.squares[from] == Empty) {
    writeLine("fails sanity");
    return 0;
  }
  const Move move = board.createMove(from, to, Queen);
  Move list[ListSize];
  const int n = generateAll(board, list);
  bool found = false;
  for (int i = 0; i < n && !found; ++i) found = movesEqual(list[i], move);
  if (!found) return 0;
  // In check, generateAll lists only legal evasions, so an illegal move is then rejected above
  // without a message; this message appears only when the mover was not in check.
  if (!isLegalMove(board, move)) {
    writeLine("king en prise");
    return 0;
  }
  return 1;
}

}  // namespace ostrel
