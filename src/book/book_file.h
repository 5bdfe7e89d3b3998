#pragma once
// An opening book file of either format, Ostrel's own or Polyglot's, told
// apart by content: what the games need from a book whatever file it is.
//
// A Polyglot book is a whole number of 16-byte entries, so its size is a
// multiple of 16; an Ostrel book's size is always odd (a 3-byte header, then
// pages of even size). A file that is neither is refused with one line.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/polyglot.h"
#include "core/board.h"

namespace ostrel {

enum class BookFormat { None, Ostrel, Polyglot };

class BookFile {
 public:
  // Seeds the generator from the clock, so games differ between runs.
  BookFile();
  ~BookFile();
  BookFile(const BookFile&) = delete;
  BookFile& operator=(const BookFile&) = delete;

  // Opens `path` in the format it holds: 0 when usable (also when this path
  // already is open; another path replaces it), else -1. A failure is
  // reported on `errors` once per path; later calls try again quietly, so a
  // book put in place later is still found.
  int open(const std::string& path, std::ostream& errors);
  bool isOpen() const { return format_ != BookFormat::None; }
  void close();
  BookFormat format() const { return format_; }
  const std::string& path() const { return path_; }

  // Legal book moves with their shares, best first; none in a position that
  // occurred before in the game. Polyglot books keep no play counts, so the
  // strength setting does not thin them out. Damage found in the file on the
  // way is reported on `errors` once, and the book answers nothing from then.
  int bookMoves(const Board& board, const BookSettings& settings, std::vector<BookCandidate>& out,
                std::ostream& errors);
  // A weighted random choice; NullMove when there is none.
  Move pickMove(std::span<const BookCandidate> candidates) { return pickBookMove(candidates, random_); }
  void seed(std::uint64_t value) { random_.seed(value); }

  // The open book in its own format, for listings; null when the book is
  // not of that format.
  OpeningBook* ostrelBook() { return format_ == BookFormat::Ostrel ? ostrel_.get() : nullptr; }
  PolyglotBook* polyglotBook() { return format_ == BookFormat::Polyglot ? &polyglot_ : nullptr; }

 private:
  BookFormat format_ = BookFormat::None;
  std::string path_;
  std::string failedPath_;  // the last path whose failure was reported
  std::unique_ptr<OpeningBook> ostrel_;
  PolyglotBook polyglot_;
  std::mt19937_64 random_;
};

}  // namespace ostrel
