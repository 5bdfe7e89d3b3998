/*
 * Writes small book files from scratch and turns SAN text into the move numbers and positions
 * those files need. A test fills a BookImage with slots and entries, may damage its bytes, then
 * saves it to disk for the real reader to open. A slot leads from a hash code to a data page and a
 * first entry, and entries link to one another by number within the page. Numbers wider than a
 * byte are stored low byte first.
 */
#pragma once
// Book files byte by byte, for tests that need exact or damaged layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "book/book.h"
#include "common/boards.h"
#include "core/attacks.h"
#include "core/board.h"
#include "movegen/movegen.h"
#include "movegen/notation.h"

namespace ostrel::test {

struct RawEntry {
  int moveIndex;
  // In addPosition, -1 asks for the default link, which is the following entry or the chain end.
  // setEntry writes the low 16 bits of whatever it is given.
  int next;
  int weight;
  std::uint32_t count;
};

struct RawSlot {
  std::uint64_t hashCode;
  int dataPage;
  int firstEntry;
};

// A book image: `indexPages` pages, slots placed by hash code unless a page's
// count is forced; data pages filled with the given entries at given numbers.
class BookImage {
 public:
  explicit BookImage(int indexPages, int dataPages = 1, int version = BookVersion)
      : indexPages_(indexPages),
        bytes_(std::size_t(BookHeaderBytes) + std::size_t(indexPages) * BookIndexPageBytes +
                   std::size_t(dataPages) * BookDataPageBytes,
               0) {
    bytes_[0] = std::uint8_t(version);
    put(1, std::uint32_t(indexPages), 2);
  }

  void addSlot(const RawSlot& s) {
    // The remainder needs at least one index page. With 3 pages, hash code 10 lands in page 1.
    const std::size_t page =
        std::size_t(BookHeaderBytes) + (s.hashCode % std::uint64_t(indexPages_)) * BookIndexPageBytes;
    const std::uint32_t used = get32(page);
    const std::size_t slot = page + 4 + used * BookSlotBytes;
    // The data page takes the low half and the first entry the high half, so page 0 with entry
    // 1024 becomes 0x04000000.
    put(slot, std::uint32_t(s.dataPage) | std::uint32_t(s.firstEntry) << 16, 4);
    put(slot + 4, std::uint32_t(s.hashCode), 4);
    put(slot + 8, std::uint32_t(s.hashCode >> 32), 4);
    put(page, used + 1, 4);
  }
  // Call this after the last addSlot, which takes the stored count as the next free slot.
  void setSlotCount(int page, std::uint32_t count) {
    put(std::size_t(BookHeaderBytes) + std::size_t(page) * BookIndexPageBytes, count, 4);
  }
  void setEntry(int dataPage, int number, const RawEntry& e) {
    const std::size_t at =
        dataStart() + std::size_t(dataPage) * BookDataPageBytes + 8 + std::size_t(number) * BookEntryBytes;
    bytes_[at] = std::uint8_t(e.moveIndex);
    put(at + 1, std::uint32_t(e.next), 2);
    put(at + 3, std::uint32_t(e.weight), 2);
    put(at + 5, e.count, 4);
  }
  // One position with a chain of entries 0, 1, 2, ... in data page 0.
  void addPosition(std::uint64_t hashCode, const std::vector<RawEntry>& chain, int first = 0) {
    addSlot({hashCode, 0, first});
    for (std::size_t i = 0; i < chain.size(); ++i) {
      RawEntry e = chain[i];
      // Three entries from number 0 link 0 to 1, 1 to 2 and 2 to BookChainEnd. An explicit link
      // such as 1024 is kept, so a test can build loops and stray links.
      if (e.next == -1) e.next = i + 1 < chain.size() ? first + int(i) + 1 : BookChainEnd;
      setEntry(0, first + int(i), e);
    }
  }

  std::vector<unsigned char>& bytes() { return bytes_; }
  void save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
  }

 private:
  std::size_t dataStart() const {
    return std::size_t(BookHeaderBytes) + std::size_t(indexPages_) * BookIndexPageBytes;
  }
  void put(std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_[at + i] = std::uint8_t(v >> (8 * i));
  }
  std::uint32_t get32(std::size_t at) const {
    return std::uint32_t(bytes_[at]) | std::uint32_t(bytes_[at + 1]) << 8 | std::uint32_t(bytes_[at + 2]) << 16 |
           std::uint32_t(bytes_[at + 3]) << 24;
  }

  int indexPages_;
  std::vector<unsigned char> bytes_;
};

// Book number of a move given in SAN in this position.
inline int bookIndex(const Board& board, const std::string& san) {
  Board copy(board);
  MoveGenerator generator(copy, nullptr, 0);
  Move moves[MoveGenerator::MaxMoves];
  // A book number is a place in this list, which can hold moves that leave the king in check;
  // counting in a generateLegal list would give other numbers.
  const int n = generator.generateAll(moves, true);
  const Move m = parseMoveAnyNotation(board, san);
  for (int i = 0; i < n; ++i)
    if (movesEqual(moves[i], m)) return i;
  ADD_FAILURE() << "no move " << san;
  return -1;
}

inline Board afterMoves(const std::vector<std::string>& sans, Board board = Board()) {
  for (const std::string& s : sans) {
    const Move m = parseMoveAnyNotation(board, s);
    EXPECT_FALSE(isNullMove(m)) << s;
    board.doMove(m);
  }
  return board;
}

// SAN of every candidate with its share.
inline std::string describe(const Board& board, const std::vector<BookCandidate>& candidates) {
  std::string text;
  for (const BookCandidate& c : candidates) {
    if (!text.empty()) text += ' ';
    text += moveText(board, c.move, SanFormat);
    text += ':';
    text += std::to_string(c.share);
  }
  return text;
}

// Move generation in the tests relies on the slider tables, so they are set up before the first
// test of a suite.
class BookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initSliderTables(); }
};

}  // namespace ostrel::test
