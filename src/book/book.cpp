/*
 * Looks up a position in an opening book file and turns what is stored there into moves with
 * shares. The file holds a header, then index pages chosen by the position's hash, then data pages
 * with chained entries. lookup follows that path to the raw entries; bookMoves matches them with
 * generated legal moves, and shareBookMoves turns weights into parts of 1024, from which pickMove
 * draws. open must succeed first, since without a file lookups fail and bookMoves gives nothing.
 * The text functions only word the resulting candidates.
 */
#include "book/book.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <ostream>
#include <utility>

#include "core/files.h"
#include "movegen/movegen.h"
#include "movegen/notation.h"

namespace ostrel {

namespace {

// Put together byte by byte, low byte first, so the result does not depend on the host's byte
// order: 0x34 0x12 reads as 0x1234.
std::uint32_t read16(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t read32(const unsigned char* p) { return read16(p) | read16(p + 2) << 16; }
std::uint64_t read64(const unsigned char* p) { return std::uint64_t(read32(p)) | std::uint64_t(read32(p + 4)) << 32; }

// Number of times a move must have been played to stay in the book at this
// playing strength.
std::uint32_t minimumCount(int strength) { return std::uint32_t(1) << ((100 - strength) / 10); }

}  // namespace

OpeningBook::OpeningBook() {
  random_.seed(std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
}

OpeningBook::~OpeningBook() { close(); }

void OpeningBook::close() {
  // Resetting the fields makes later lookups return -1 and lets close run twice, as happens when
  // the destructor follows an explicit call.
  if (file_ >= 0) ::close(file_);
  file_ = -1;
  fileSize_ = 0;
  indexPageCount_ = 0;
}

int OpeningBook::open(const std::string& path, std::ostream& errors) {
  // An open book stays as it is, even for another path; close it first to change files.
  if (file_ >= 0) return 0;
  const bool report = !failureReported_;
  std::string error;
  const int f = openRegularFile(path, error);
  if (f < 0) {
    if (report) errors << error << std::endl;
    failureReported_ = true;
    return -1;
  }
  unsigned char header[BookHeaderBytes];
  struct stat info;
  if (::fstat(f, &info) != 0 || ::pread(f, header, sizeof header, 0) != ssize_t(sizeof header)) {
    if (report) errors << "failed to read header" << std::endl;
    failureReported_ = true;
    ::close(f);
    return -1;
  }
  if (header[0] != BookVersion) {
    if (report) errors << "expected book version " << BookVersion << ", got " << int(header[0]) << std::endl;
    failureReported_ = true;
    ::close(f);
    return -1;
  }
  // The file members change only now that the header is accepted, so a failed open leaves the book
  // closed.
  file_ = f;
  fileSize_ = std::uint64_t(info.st_size);
  indexPageCount_ = int(read16(header + 1));
  indexPage_.resize(BookIndexPageBytes);
  dataPage_.resize(BookDataPageBytes);
  return 0;
}

// Reads only what lies inside the file, so a damaged location can never
// make a short read pass for a page.
bool OpeningBook::readAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) {
  // Subtracting from fileSize_ rather than adding to offset avoids overflow; the test before it
  // keeps the difference from wrapping.
  if (file_ < 0 || offset > fileSize_ || fileSize_ - offset < size) return false;
  return ::pread(file_, buffer, size, off_t(offset)) == ssize_t(size);
}

// Returns -1 on a failed read or without a book, 0 for a position not listed, else the number of
// entries.
int OpeningBook::lookup(const Board& board, std::vector<BookEntry>& out) {
  out.clear();
  // Without index pages there is no page a position could be listed in.
  if (file_ < 0 || indexPageCount_ == 0) return -1;
  std::vector<unsigned char>& page = indexPage_;
  const std::uint64_t pages = std::uint64_t(indexPageCount_);
  if (!readAt(BookHeaderBytes + (board.hashCode % pages) * BookIndexPageBytes, page.data(), page.size())) return -1;
  const std::uint32_t used = std::min<std::uint32_t>(read32(page.data()), BookSlotsPerPage);
  std::uint32_t location = 0;
  bool found = false;
  for (std::uint32_t i = 0; i < used && !found; ++i) {
    const unsigned char* slot = page.data() + 4 + i * BookSlotBytes;
    if (read64(slot + 4) == board.hashCode) {
      location = read32(slot);
      found = true;
    }
  }
  if (!found) return 0;
  std::vector<unsigned char>& data = dataPage_;
  const std::uint64_t dataStart = BookHeaderBytes + pages * BookIndexPageBytes;
  // The low 16 bits of location pick the data page and the high 16 the first entry: 0x00030002 is
  // entry 3 on page 2.
  if (!readAt(dataStart + std::uint64_t(location & 0xFFFF) * BookDataPageBytes, data.data(), data.size())) return -1;
  // Every entry is visited at most once: a looping chain ends where it
  // would come round again.
  std::bitset<BookEntriesPerPage> seen;
  // A next number of BookEntriesPerPage or more ends the chain.
  for (std::uint32_t e = location >> 16; e < BookEntriesPerPage && !seen[e];) {
    seen[e] = true;
    const unsigned char* p = data.data() + 8 + e * BookEntryBytes;
    BookEntry entry;
    entry.moveIndex = p[0];
    entry.next = int(read16(p + 1));
    entry.weight = int(read16(p + 3));
    entry.count = read32(p + 5);
    out.push_back(entry);
    e = std::uint32_t(entry.next);
  }
  return int(out.size());
}

std::int64_t OpeningBook::listedPositions() {
  if (file_ < 0 || indexPageCount_ == 0) return -1;
  std::int64_t total = 0;
  unsigned char count[4];
  for (int page = 0; page < indexPageCount_; ++page) {
    if (!readAt(BookHeaderBytes + std::uint64_t(page) * BookIndexPageBytes, count, sizeof count)) return -1;
    total += std::min<std::uint32_t>(read32(count), BookSlotsPerPage);
  }
  return total;
}

int OpeningBook::bookMoves(const Board& board, const BookSettings& settings, std::vector<BookCandidate>& out) {
  out.clear();
  if (board.repCount() > 0) return 0;
  std::vector<BookEntry> entries;
  // A failed read and an unlisted position both come out as no book moves.
  if (lookup(board, entries) <= 0) return 0;

  Board position(board);
  MoveGenerator generator(position, nullptr, 0);
  Move moves[MoveGenerator::MaxMoves];
  // moveIndex counts into the order of generateAll, so a change in that order would make the
  // entries name other moves.
  const int moveCount = generator.generateAll(moves, true);

  // Moves that are not legal here (damaged book or foreign numbering) are
  // dropped before the shares are computed, so the shares still add up.
  const int strength = std::clamp(settings.strength, 0, 100);
  std::vector<WeightedBookMove> kept;
  for (const BookEntry& e : entries) {
    if (e.moveIndex >= moveCount || !isLegalMove(position, moves[e.moveIndex])) continue;
    // At strength 70 a move needs a count of 1 << 3 = 8, at 0 it needs 1024; at 100 the count is
    // not tested.
    if (strength < 100 && e.count < minimumCount(strength)) continue;
    kept.push_back({moves[e.moveIndex], e.weight});
  }
  shareBookMoves(std::move(kept), settings.selectivity, out);
  return int(out.size());
}

void shareBookMoves(std::vector<WeightedBookMove> moves, int selectivity, std::vector<BookCandidate>& out) {
  out.clear();
  // Weights of 0 or less go first, so the top weight, and with it the sum, is above 0 for the
  // division below.
  std::erase_if(moves, [](const WeightedBookMove& m) { return m.weight <= 0; });
  if (moves.empty()) return;
  const int s = std::clamp(selectivity, 0, 100);
  std::stable_sort(moves.begin(), moves.end(),
                   [](const WeightedBookMove& a, const WeightedBookMove& b) { return a.weight > b.weight; });

  const int top = moves.front().weight;
  std::int64_t sum = 0;
  // The top weight stays fixed and the others move against it. With top 100, a weight of 40
  // becomes 20 at selectivity 75 and 80 at 38; at 100 only moves with the top weight remain.
  for (WeightedBookMove& m : moves) {
    if (m.weight != top) {
      int w = m.weight;
      if (s > 50) w = int(double(w) * (1.0 - 2.0 * (s - 50) / 100.0));
      if (s < 50) w = std::min(int(double(w) * ((50 - s) / 12.0 + 1.0)), top);
      // The floor rises with selectivity: top 100 at 75 gives 7, so a weight scaled to 6 is
      // dropped.
      if (w < top * s / 1000) w = 0;
      m.weight = w;
    }
    sum += m.weight;
  }
  for (const WeightedBookMove& m : moves) {
    // Rounded down, so the shares may total less than 1024: weights 100 and 20 give 853 and 170. A
    // share of 0 drops the move.
    const int share = int(std::int64_t(m.weight) * 1024 / sum);
    if (share != 0) out.push_back({m.move, share});
  }
}

Move pickBookMove(std::span<const BookCandidate> candidates, std::mt19937_64& random) {
  std::int64_t total = 0;
  for (const BookCandidate& c : candidates) total += c.share;
  // An empty list ends here, before candidates.back() could be reached.
  if (total == 0) return NullMove;
  const std::int64_t r = std::uniform_int_distribution<std::int64_t>(0, total)(random);
  std::int64_t running = 0;
  for (const BookCandidate& c : candidates) {
    running += c.share;
    // With shares 853 and 170, a draw of 900 passes the first move and takes the second.
    if (running >= r) return c.move;
  }
  return candidates.back().move;
}

Move OpeningBook::pickMove(std::span<const BookCandidate> candidates) { return pickBookMove(candidates, random_); }

Move OpeningBook::pickMove(const Board& board, const BookSettings& settings) {
  std::vector<BookCandidate> candidates;
  if (bookMoves(board, settings, candidates) == 0) return NullMove;
  return pickMove(candidates);
}

std::string bookAnnouncementText(const Board& board, std::span<const BookCandidate> candidates, Move chosen,
                                 BookAnnouncement form) {
  std::string text = form == BookAnnouncement::Uci      ? "info string book moves: ("
                     : form == BookAnnouncement::Kibitz ? "tellics kibitz book moves: ("
                                                        : "tellics whisper book moves: (";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i) text += ", ";
    text += moveText(board, candidates[i].move, SanFormat);
    text += ' ';
    // Shares are parts of 1024; adding 0.5 rounds to the nearest per cent, so 853 prints as 83.
    text += std::to_string(int(candidates[i].share * 100.0 / 1024.0 + 0.5));
  }
  text += "), choosing ";
  text += moveText(board, chosen, SanFormat);
  return text;
}

std::string bookHintText(const Board& board, std::span<const BookCandidate> candidates) {
  if (candidates.empty()) return {};
  std::string text = candidates.size() == 1 ? "Book move:" : "Book moves:";
  for (const BookCandidate& c : candidates) text += ' ' + moveText(board, c.move, SanFormat);
  return text;
}

std::string bookListText(const Board& board, std::span<const BookCandidate> candidates) {
  if (candidates.empty()) return "\tNo book moves for this position.\n\n";
  std::string text = " book moves:\n";
  for (const BookCandidate& c : candidates) text += '\t' + moveText(board, c.move, SanFormat) + '\n';
  return text + '\n';
}

}  // namespace ostrel
