/*
 * Reads opening books in the Polyglot format and turns their entries into legal moves of the
 * engine. open checks the file and keeps its descriptor; after that, moves hashes the board with
 * polyglotKey, has lookup search the file for that key, and matches the codes found against the
 * generated legal moves. The entries stay on disk, so the binary search rests on the key order
 * that open has checked.
 */
#include "book/polyglot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>

#include "core/files.h"
#include "movegen/generate.h"

namespace ostrel {

namespace {

// Building the value by shifts works alike on any host byte order: the bytes 1 and 2 give 1 << 8 |
// 2 = 258.
std::uint64_t readBig(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

PolyglotEntry decodeEntry(const unsigned char* p) {
  return {readBig(p, 8), std::uint16_t(readBig(p + 8, 2)), std::uint16_t(readBig(p + 10, 2)),
          std::uint32_t(readBig(p + 12, 4))};
}

// e2e4 is 12 << 6 | 28 = 796: shifting right by 6 gives 12 (e2), and codeTo keeps the low six
// bits, 28 (e4).
Square codeFrom(std::uint16_t code) { return Square((code >> 6) & 63); }
Square codeTo(std::uint16_t code) { return Square(code & 63); }
// Three bits can also hold 5 to 7, which name no piece: polyglotMove refuses them and
// polyglotMoveText prints a question mark.
int codePromotion(std::uint16_t code) { return (code >> 12) & 7; }

}  // namespace

std::uint64_t polyglotKey(const Board& board) {
  std::uint64_t key = 0;
  for (Square sq = 0; sq < 64; ++sq) {
    const Piece p = board.squares[sq];
    if (p == Empty) continue;
    // Kinds alternate black, white: black pawn 0, white pawn 1, ... white king 11.
    const int kind = 2 * (pieceType(p) - 1) + (pieceColor(p) == White ? 1 : 0);
    // A white pawn on e2 is kind 1 and uses number 64 + 12 = 76; a white king on h8 uses 11 * 64 +
    // 63 = 767, just below the castling numbers.
    key ^= PolyglotRandom[64 * kind + sq];
  }
  if (canCastleKingside(board.castleStatus[White])) key ^= PolyglotRandom[PolyglotCastleOffset + 0];
  if (canCastleQueenside(board.castleStatus[White])) key ^= PolyglotRandom[PolyglotCastleOffset + 1];
  if (canCastleKingside(board.castleStatus[Black])) key ^= PolyglotRandom[PolyglotCastleOffset + 2];
  if (canCastleQueenside(board.castleStatus[Black])) key ^= PolyglotRandom[PolyglotCastleOffset + 3];
  // The board keeps an en passant square only when a pawn of the side to
  // move stands beside the pushed one, which is the format's rule as well.
  if (board.enPassantSq != InvalidSquare) key ^= PolyglotRandom[PolyglotEnPassantOffset + fileOf(board.enPassantSq)];
  if (board.sideToMove == White) key ^= PolyglotRandom[PolyglotTurnOffset];
  return key;
}

Move polyglotMove(const Board& board, std::uint16_t code) {
  const Square from = codeFrom(code);
  Square to = codeTo(code);
  const int promotion = codePromotion(code);
  if (promotion > 4) return NullMove;
  const Color us = board.sideToMove;
  // A king cannot capture its own rook, so this pattern is free to mean castling: e1h1 (4 to 7)
  // becomes 4 to 6, and e1a1 (4 to 0) becomes 4 to 2. Castling rights need no test here, as an
  // illegal castling finds no match in the list below.
  if (board.squares[from] == makePiece(us, King) && board.squares[to] == makePiece(us, Rook) &&
      rankOf(from) == rankOf(to))
    to = to > from ? from + 2 : from - 2;
  // Relies on the piece types running knight, bishop, rook, queen without a gap. With code 0 a
  // pawn reaching the last row matches nothing, since a promotion must name its piece.
  const PieceType wanted = promotion == 0 ? Empty : PieceType(Knight + promotion - 1);
  Move moves[MaxMoves];
  const int n = generateLegal(board, moves, true);
  for (int i = 0; i < n; ++i)
    if (moveFrom(moves[i]) == from && moveTo(moves[i]) == to &&
        (isPromotion(moves[i]) ? movePromotion(moves[i]) : Empty) == wanted)
      return moves[i];
  return NullMove;
}

std::string polyglotMoveText(std::uint16_t code) {
  std::string text;
  for (Square sq : {codeFrom(code), codeTo(code)}) {
    text += char('a' + fileOf(sq));
    text += char('1' + rankOf(sq));
  }
  const int promotion = codePromotion(code);
  if (promotion != 0) text += promotion <= 4 ? "nbrq"[promotion - 1] : '?';
  return text;
}

PolyglotBook::~PolyglotBook() { close(); }

void PolyglotBook::close() {
  if (file_ >= 0) ::close(file_);
  file_ = -1;
  rejected_ = false;
  path_.clear();
  entries_ = keys_ = 0;
}

int PolyglotBook::open(const std::string& path, std::ostream& errors) {
  // The old book is given up even when the new one fails. The members are set only after the last
  // check, so a failure leaves the object closed.
  close();
  std::string error;
  const int f = openRegularFile(path, error);
  if (f < 0) {
    errors << error << std::endl;
    return -1;
  }
  struct stat info;
  if (::fstat(f, &info) != 0 || info.st_size < PolyglotEntryBytes || info.st_size % PolyglotEntryBytes != 0) {
    errors << path << ": not a Polyglot book (" << info.st_size << " bytes, not a whole number of "
           << PolyglotEntryBytes << "-byte entries)" << std::endl;
    ::close(f);
    return -1;
  }
  // Lookups are binary searches, so one key out of order could hide any
  // other; the whole file is read once to be sure.
  const std::uint64_t count = std::uint64_t(info.st_size) / PolyglotEntryBytes;
  std::vector<unsigned char> chunk(4096 * PolyglotEntryBytes);
  std::uint64_t previous = 0, keys = 0;
  for (std::uint64_t at = 0; at < count;) {
    const std::uint64_t n = std::min<std::uint64_t>(count - at, chunk.size() / PolyglotEntryBytes);
    const std::size_t bytes = std::size_t(n) * PolyglotEntryBytes;
    if (::pread(f, chunk.data(), bytes, off_t(at * PolyglotEntryBytes)) != ssize_t(bytes)) {
      errors << path << ": read failed" << std::endl;
      ::close(f);
      return -1;
    }
    for (std::uint64_t i = 0; i < n; ++i, ++at) {
      const std::uint64_t key = readBig(chunk.data() + i * PolyglotEntryBytes, 8);
      if (at > 0 && key < previous) {
        errors << path << ": not a Polyglot book (keys out of order at entry " << at << ")" << std::endl;
        ::close(f);
        return -1;
      }
      // Equal keys are several moves of one position and count once: keys 5, 5, 9 make two. The
      // first entry is tested by index because its key may equal the starting value of previous.
      if (at == 0 || key != previous) ++keys;
      previous = key;
    }
  }
  file_ = f;
  path_ = path;
  entries_ = count;
  keys_ = keys;
  return 0;
}

bool PolyglotBook::readEntry(std::uint64_t index, PolyglotEntry& entry) {
  unsigned char bytes[PolyglotEntryBytes];
  if (::pread(file_, bytes, sizeof bytes, off_t(index * PolyglotEntryBytes)) != ssize_t(sizeof bytes)) return false;
  entry = decodeEntry(bytes);
  return true;
}

int PolyglotBook::lookup(std::uint64_t key, std::vector<PolyglotEntry>& out) {
  out.clear();
  if (file_ < 0 || rejected_) return -1;
  // First entry whose key is not below `key`.
  std::uint64_t low = 0, high = entries_;
  PolyglotEntry entry;
  // Keys before low are smaller than key, those from high on are not. With keys 3, 5, 5, 9 and key
  // 5, high goes to 2 and then 1, low goes to 1, and the loop below takes entries 1 and 2.
  while (low < high) {
    const std::uint64_t mid = low + (high - low) / 2;
    if (!readEntry(mid, entry)) return -1;
    if (entry.key < key)
      low = mid + 1;
    else
      high = mid;
  }
  for (std::uint64_t i = low; i < entries_; ++i) {
    if (!readEntry(i, entry)) return -1;
    if (entry.key != key) break;
    out.push_back(entry);
  }
  return int(out.size());
}

int PolyglotBook::moves(const Board& board, std::vector<WeightedBookMove>& out, std::ostream& errors) {
  out.clear();
  std::vector<PolyglotEntry> entries;
  const int n = lookup(polyglotKey(board), entries);
  if (n <= 0) return n;
  for (const PolyglotEntry& e : entries) {
    if (e.move == 0) continue;
    const Move m = polyglotMove(board, e.move);
    if (m == NullMove) {
      errors << path_ << ": damaged Polyglot book (move " << polyglotMoveText(e.move) << " is not legal in "
             << board.fen() << ")" << std::endl;
      // isOpen() stays true, but lookup answers -1 from now on.
      rejected_ = true;
      out.clear();
      return -1;
    }
    out.push_back({m, e.weight});
  }
  return int(out.size());
}

}  // namespace ostrel
