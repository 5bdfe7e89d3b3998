#pragma once
// The opening book: a read-only file mapping positions (by hash code) to
// move numbers with weights, and the weighted random choice among them.
//
// File layout, little-endian, no padding:
//   byte 0 version (14); bytes 1-2 index page count P;
//   P index pages of 12292 bytes: used-slot count (32 bits), then 1024 slots
//     of {location (32 bits: data page in the low half, first entry in the
//     high half), hash code (64 bits)}; a position lives in page code mod P;
//   data pages of 9224 bytes: 8 bytes not read, then 1024 entries of
//     {move number (8 bits), next entry (16 bits, 0xFFFF ends),
//      weight (16 bits), count (32 bits)}.
// Move numbers index the list of generateAll(moves, sortedForNumbering) at
// ply 0, so a book only fits the move generator and keys that made it.
#include <cstdint>
#include <iosfwd>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/board.h"

namespace ostrel {

constexpr int BookVersion = 14;
constexpr int BookHeaderBytes = 3;
constexpr int BookSlotsPerPage = 1024;
constexpr int BookSlotBytes = 12;
constexpr int BookIndexPageBytes = 4 + BookSlotsPerPage * BookSlotBytes;  // 12292
constexpr int BookEntriesPerPage = 1024;
constexpr int BookEntryBytes = 9;
constexpr int BookDataPageBytes = 8 + BookEntriesPerPage * BookEntryBytes;  // 9224
constexpr std::uint16_t BookChainEnd = 0xFFFF;

struct BookEntry {
  int moveIndex = 0;
  int next = BookChainEnd;
  int weight = 0;
  std::uint32_t count = 0;
};

// share: the move's part of the total in 1/1024 units.
struct BookCandidate {
  Move move = NullMove;
  int share = 0;
};

struct WeightedBookMove {
  Move move = NullMove;
  int weight = 0;
};

struct BookSettings {
  int selectivity = 50;  // 0..100; above 50 favours the top moves
  int strength = 100;    // below 100 rarely played moves are dropped
};

class OpeningBook {
 public:
  // Seeds the generator from the clock, so games differ between runs.
  OpeningBook();
  ~OpeningBook();
  OpeningBook(const OpeningBook&) = delete;
  OpeningBook& operator=(const OpeningBook&) = delete;

  // 0 when the book is usable (also when it already was), else -1. Failures
  // are reported on `errors` the first time only; later calls try again
  // quietly, so a book put in place later is still found.
  int open(const std::string& path, std::ostream& errors);
  bool isOpen() const { return file_ >= 0; }
  void close();

  // Raw entries of the position in chain order: their number, 0 when the
  // position is not in the book, -1 when the book is not usable or a read
  // fails.
  int lookup(const Board& board, std::vector<BookEntry>& out);
  // Legal book moves with their shares, best first; none in a position
  // that occurred before in the game.
  int bookMoves(const Board& board, const BookSettings& settings, std::vector<BookCandidate>& out);
  // A weighted random choice; NullMove when there is none.
  Move pickMove(const Board& board, const BookSettings& settings);
  Move pickMove(std::span<const BookCandidate> candidates);

  void seed(std::uint64_t value) { random_.seed(value); }
  // Slots in use over all index pages (capped at 1024 a page); -1 when the
  // book is not usable or a read fails.
  std::int64_t listedPositions();

 private:
  bool readAt(std::uint64_t offset, unsigned char* buffer, std::size_t size);

  int file_ = -1;  // descriptor, read with pread
  std::uint64_t fileSize_ = 0;
  int indexPageCount_ = 0;
  bool failureReported_ = false;
  std::mt19937_64 random_;
  std::vector<unsigned char> indexPage_, dataPage_;
};

// The shares of legal book moves from their weights, best first: moves of
// weight 0 are left out, and the selectivity (0..100, 50 keeps the weights)
// shapes the others against the top weight. Both book formats choose this way.
void shareBookMoves(std::vector<WeightedBookMove> moves, int selectivity, std::vector<BookCandidate>& out);
// A random choice weighted by the shares; NullMove when there is none.
Move pickBookMove(std::span<const BookCandidate> candidates, std::mt19937_64& random);

enum class BookAnnouncement { Uci, Kibitz, Whisper };

// "info string book moves: (e4 60, d4 40), choosing e4" and its
// "tellics kibitz" / "tellics whisper" forms.
std::string bookAnnouncementText(const Board& board, std::span<const BookCandidate> candidates, Move chosen,
                                 BookAnnouncement form);
// "Book move: e4" or "Book moves: e4 d4"; empty without candidates.
std::string bookHintText(const Board& board, std::span<const BookCandidate> candidates);
// The listing of the "bk" command, every line ended by a line feed.
std::string bookListText(const Board& board, std::span<const BookCandidate> candidates);

}  // namespace ostrel
