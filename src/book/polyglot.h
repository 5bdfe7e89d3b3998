#pragma once
// Polyglot opening books: the format most front ends and engines share.
//
// A book is a run of 16-byte entries, every field big-endian, sorted by key:
//   key (64 bits), move (16 bits), weight (16 bits), learn (32 bits).
// The key is the format's own Zobrist hash (PolyglotRandom), unrelated to the
// engine's hash codes. The move holds the destination file and row in bits
// 0-5, the origin in bits 6-11 and the promotion piece in bits 12-14 (1
// knight ... 4 queen); castling is written as the king taking its own rook.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "book/book.h"
#include "core/board.h"

namespace ostrel {

constexpr int PolyglotRandomCount = 781;
constexpr int PolyglotCastleOffset = 768;
constexpr int PolyglotEnPassantOffset = 772;
constexpr int PolyglotTurnOffset = 780;
constexpr int PolyglotEntryBytes = 16;

extern const std::uint64_t PolyglotRandom[PolyglotRandomCount];

std::uint64_t polyglotKey(const Board& board);

// The legal move of `board` that `code` stands for; NullMove when there is
// none. Castling is accepted as king takes rook and as the king's own step.
Move polyglotMove(const Board& board, std::uint16_t code);
// "e2e4", "e7e8q", "e1h1": the code as the format writes it.
std::string polyglotMoveText(std::uint16_t code);

struct PolyglotEntry {
  std::uint64_t key = 0;
  std::uint16_t move = 0;
  std::uint16_t weight = 0;
  std::uint32_t learn = 0;
};

class PolyglotBook {
 public:
  PolyglotBook() = default;
  ~PolyglotBook();
  PolyglotBook(const PolyglotBook&) = delete;
  PolyglotBook& operator=(const PolyglotBook&) = delete;

  // Checks the whole file (size, key order) before taking it: 0 when usable,
  // else -1 with one line on `errors`.
  int open(const std::string& path, std::ostream& errors);
  bool isOpen() const { return file_ >= 0; }
  void close();
  const std::string& path() const { return path_; }

  // The entries of `key` in file order: their number, 0 when the key is not
  // in the book, -1 when the book is not usable or a read fails.
  int lookup(std::uint64_t key, std::vector<PolyglotEntry>& out);
  // The position's moves with their weights, in file order, null moves
  // (a1a1) left out. An entry that is no legal move here means the file is
  // not what it claims: -1 with a line on `errors`, and nothing is answered
  // from the book until it is opened again.
  int moves(const Board& board, std::vector<WeightedBookMove>& out, std::ostream& errors);

  std::uint64_t entryCount() const { return entries_; }
  std::uint64_t keyCount() const { return keys_; }

 private:
  bool readEntry(std::uint64_t index, PolyglotEntry& entry);

  int file_ = -1;
  bool rejected_ = false;
  std::string path_;
  std::uint64_t entries_ = 0, keys_ = 0;
};

}  // namespace ostrel
