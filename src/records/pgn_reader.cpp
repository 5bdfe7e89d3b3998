/*
 * Turns PGN text into a game: tag pairs are collected first, then the movetext is cut into tokens
 * and its main line is played out on a board, so that each move is checked against the position it
 * was made in. The stream position is the state the functions share; nextToken leaves a '[' or the
 * end of input unread, so that reading can stop there and readTags can go on from it. Errors come
 * back in the game's status and message, together with what was read before them.
 */
#include <cctype>
#include <istream>

#include "core/files.h"
#include "movegen/movegen.h"
#include "movegen/notation.h"
#include "records/pgn.h"

namespace ostrel {

namespace {

// The cap applies to tag names and values alike; text beyond it is still taken from the stream but
// dropped, so parsing stays in step.
constexpr std::size_t MaxTagText = 255;

// These take what peek() or get() returned, EOF or a value from 0 to 255; a plain char could be
// negative, which <cctype> does not accept.
bool isBlank(int c) { return c != EOF && std::isspace(c); }
bool isDigit(int c) { return c != EOF && std::isdigit(c); }
bool isLetter(int c) { return c != EOF && std::isalpha(c); }

void skipBlanks(std::istream& in) {
  while (isBlank(in.peek())) in.get();
}

void skipLine(std::istream& in) {
  for (int c = in.get(); c != EOF && c != '\n'; c = in.get()) {
  }
}

// Keeps the closing brace and stops at the first one, so braces do not nest; without one the
// comment runs to the end of input.
std::string readComment(std::istream& in) {
  std::string text;
  for (int c = in.get(); c != EOF; c = in.get()) {
    text += char(c);
    if (c == '}') break;
  }
  return text;
}

void appendCapped(std::string& text, int c) {
  if (text.size() < MaxTagText) text += char(c);
}

// The Variant tag's value without case, blanks and dashes.
std::string variantKey(const std::string& value) {
  std::string key;
  for (char c : value)
    if (c != ' ' && c != '-' && c != '_') key += char(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// Castling rights only Chess960 has: a king off the e-file or a rook off
// the corner.
bool chess960Castling(const Board& board) {
  for (Color c : {White, Black})
    for (CastleWing w : {Kingside, Queenside}) {
      // A king or rook away from home counts only while its right is still held. For White, a
      // kingside rook on square 6 instead of 7 returns true.
      if (!canCastle(board.castleStatus[c], w)) continue;
      const Square rank = c == White ? 0 : 56;
      const CastlingPath& p = board.castling[c][w];
      if (p.kingFrom != rank + 4 || p.rookFrom != rank + (w == Kingside ? 7 : 0)) return true;
    }
  return false;
}

}  // namespace

void readTags(std::istream& in, PgnTags& tags) {
  bool first = true;
  for (;;) {
    skipBlanks(in);
    const int c = in.peek();
    // Comments between games (for example after a result) belong to no game.
    if (c == '{') {
      readComment(in);
      continue;
    }
    if (c == ';' || c == '%') {
      skipLine(in);
      continue;
    }
    if (c != '[') return;
    in.get();
    PgnTag tag;
    for (int ch = in.peek(); ch != EOF && !isBlank(ch) && ch != '"' && ch != ']'; ch = in.peek())
      appendCapped(tag.name, in.get());
    // A caller that consumed the opening 'E' of the first tag still gets Event.
    if (first && tag.name == "vent") tag.name = "Event";
    first = false;
    while (in.peek() == ' ' || in.peek() == '\t') in.get();
    if (in.peek() == '"') {
      in.get();
      for (int ch = in.peek(); ch != EOF && ch != '\n'; ch = in.peek()) {
        in.get();
        if (ch == '"') break;
        // A backslash is dropped just before a quote or another backslash, so a\"b is stored as
        // a"b and that quote does not end the value.
        if (ch == '\\' && (in.peek() == '"' || in.peek() == '\\')) ch = in.get();
        appendCapped(tag.value, ch);
      }
    }
    // A tag pair never spans lines; a broken one ends at its line end.
    for (int ch = in.peek(); ch != EOF && ch != '\n'; ch = in.peek()) {
      in.get();
      if (ch == ']') break;
    }
    tags.push_back(std::move(tag));
  }
}

PgnToken nextToken(std::istream& in) {
  skipBlanks(in);
  const int c = in.peek();
  // Both stay unread, so another call gives EndOfGame again and readTags finds the '[' of the next
  // game. The paths below take at least one character, which keeps a token loop moving.
  if (c == EOF || c == '[') return {PgnTokenKind::EndOfGame, ""};
  in.get();
  std::string text(1, char(c));
  switch (c) {
    case '{': text += readComment(in); return {PgnTokenKind::Comment, text};
    case ';':
    case '%':  // an escape line, like a comment to its end
      for (int ch = in.get(); ch != EOF && ch != '\n'; ch = in.get()) text += char(ch);
      return {PgnTokenKind::Comment, text};
    case '(': return {PgnTokenKind::VariationStart, text};
    case ')': return {PgnTokenKind::VariationEnd, text};
    case '*': return {PgnTokenKind::Result, text};
    case '#': return {PgnTokenKind::MateSign, text};
    case '$':
      while (isDigit(in.peek())) text += char(in.get());
      return {PgnTokenKind::Nag, text};
    case '.':
      // "1...e5" gives MoveNumber "1.", then DoubleDot, then the move.
      if (in.peek() != '.') return {PgnTokenKind::Other, text};
      in.get();
      return {PgnTokenKind::DoubleDot, ".."};
    default: break;
  }
  if (isDigit(c)) {
    while (isDigit(in.peek())) text += char(in.get());
    const int next = in.peek();
    if (next == '.') {
      text += char(in.get());
      return {PgnTokenKind::MoveNumber, text};
    }
    if (next != '-' && next != '/') return {PgnTokenKind::MoveNumber, text};
    text += char(in.get());
    // After "0-", the result "0-1" has a '1' here and castling has a '0'; this one character tells
    // them apart.
    if (text == "0-" && in.peek() == '0') {
      // Castling written with zeros.
      while (in.peek() == '0' || in.peek() == '-' || in.peek() == '+') text += char(in.get());
      return {PgnTokenKind::Move, text};
    }
    for (int ch = in.peek();
         ch != EOF && !isBlank(ch) && ch != '{' && ch != '[' && ch != '(' && ch != ')' && ch != ';'; ch = in.peek())
      text += char(in.get());
    return {PgnTokenKind::Result, text};
  }
  if (isLetter(c)) {
    // A '#' is not part of the move, so "Qh7#" becomes a Move and then a MateSign.
    for (int ch = in.peek(); isLetter(ch) || isDigit(ch) || ch == '+' || ch == '-' || ch == '='; ch = in.peek())
      text += char(in.get());
    return {PgnTokenKind::Move, text};
  }
  return {PgnTokenKind::Other, text};
}

PgnGame readPgnGame(std::istream& in) {
  PgnGame game;
  readTags(in, game.tags);
  for (const PgnTag& t : game.tags) {
    if (t.name != "Variant") continue;
    const std::string key = variantKey(t.value);
    if (key == "chess960" || key == "fischerandom" || key == "fischerrandom" || key == "960" || key == "frc") {
      game.chess960 = true;
    } else if (!key.empty() && key != "standard" && key != "normal" && key != "chess" && key != "fromposition") {
      // Another game's rules: its moves would be misread as chess.
      game.status = PgnGame::UnknownVariant;
      game.message = "Unsupported variant: " + t.value;
      return game;
    }
  }
  for (const PgnTag& t : game.tags) {
    if (t.name != "FEN") continue;
    Board board;
    if (!setPlayableFen(board, t.value)) {
      game.status = PgnGame::BadPosition;
      game.message = "Illegal position";
      return game;
    }
    game.start = board;
    game.startFen = t.value;
    // Without a Variant tag, the castling rights of the position can still mark the game as
    // Chess960.
    game.chess960 = game.chess960 || chess960Castling(board);
  }

  Board board = game.start;
  int variationDepth = 0;  // side lines are passed over
  for (;;) {
    const PgnToken token = nextToken(in);
    if (token.kind == PgnTokenKind::EndOfGame) break;
    if (token.kind == PgnTokenKind::VariationStart) ++variationDepth;
    // A stray ')' must not take the depth below zero, or a later '(' would bring it back to zero
    // and its side line would be played as the main line.
    if (token.kind == PgnTokenKind::VariationEnd && variationDepth > 0) --variationDepth;
    if (variationDepth > 0) continue;
    if (token.kind == PgnTokenKind::Result) {
      game.result = token.text;
      break;
    }
    if (token.kind != PgnTokenKind::Move) continue;
    const Move move = parseMove(board, board.sideToMove, SanFormat, token.text);
    if (isNullMove(move)) {  // the parser returns legal moves only
      game.status = PgnGame::IllegalMove;
      game.message = "Illegal move";
      break;
    }
    // SAN text depends on the position before the move, so it is made ahead of doMove. It is our
    // own spelling, not the file's.
    game.san.push_back(moveText(board, move, SanFormat));
    game.moves.push_back(move);
    board.doMove(move);
  }
  return game;
}

PgnGame loadPgnFile(const std::string& path) {
  // A FIFO would block the engine, a directory cannot be read.
  InputFile in(path);
  if (!in.isOpen()) {
    PgnGame game;
    game.status = PgnGame::CannotOpen;
    game.message = "file not found: " + path + (in.notRegular() ? " (not a regular file)" : "");
    return game;
  }
  return readPgnGame(in);
}

}  // namespace ostrel
