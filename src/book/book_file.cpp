/*
 * Tells the book formats apart by size and first byte, then sends each query to the reader that
 * took the file. format_ is the switch: open sets it only after a reader has accepted the file,
 * and until then bookMoves finds nothing. Polyglot moves are turned into shares here, while the
 * Ostrel reader delivers its own.
 */
#include "book/book_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <utility>

#include "core/files.h"

namespace ostrel {

namespace {

// Which reader takes the file; `error` is set when neither does.
BookFormat detectFormat(const std::string& path, std::string& error) {
  const int f = openRegularFile(path, error);
  if (f < 0) return BookFormat::None;
  struct stat info;
  unsigned char first = 0;
  // An empty file counts as read with first left at 0, so it reaches the Ostrel branch below
  // instead of a header error.
  const bool read = ::fstat(f, &info) == 0 && (info.st_size == 0 || ::pread(f, &first, 1, 0) == 1);
  ::close(f);
  if (!read) {
    error = "failed to read header";
    return BookFormat::None;
  }
  const std::uint64_t size = std::uint64_t(info.st_size);
  // Size is tested before the version byte, so a Polyglot file that happens to start with 14 is
  // still recognised. The smallest Ostrel book with data has 3 + 12292 + 9224 = 21519 bytes, which
  // is odd and fails this test.
  if (size >= PolyglotEntryBytes && size % PolyglotEntryBytes == 0) return BookFormat::Polyglot;
  // Files no longer than Ostrel's header, or claiming its version, get its
  // reader's own messages.
  if (size <= std::uint64_t(BookHeaderBytes) || first == BookVersion) return BookFormat::Ostrel;
  error = path + ": not an opening book (" + std::to_string(size) + " bytes: no Ostrel book of version " +
          std::to_string(BookVersion) + ", and not a whole number of " + std::to_string(PolyglotEntryBytes) +
          "-byte Polyglot entries)";
  return BookFormat::None;
}

}  // namespace

BookFile::BookFile() { random_.seed(std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())); }

BookFile::~BookFile() = default;

void BookFile::close() {
  ostrel_.reset();
  polyglot_.close();
  format_ = BookFormat::None;
  path_.clear();
}

int BookFile::open(const std::string& path, std::ostream& errors) {
  if (isOpen() && path == path_) return 0;
  // The old book goes before the new one is tried, so a failed open leaves none open.
  close();
  std::string error;
  std::ostringstream lines;
  BookFormat format = detectFormat(path, error);
  if (format == BookFormat::Ostrel) {
    ostrel_ = std::make_unique<OpeningBook>();
    if (ostrel_->open(path, lines) != 0) {
      ostrel_.reset();
      format = BookFormat::None;
    }
  } else if (format == BookFormat::Polyglot && polyglot_.open(path, lines) != 0) {
    format = BookFormat::None;
  }
  if (format == BookFormat::None) {
    // An empty error means a reader refused the file, and its own messages were collected in
    // lines.
    if (path != failedPath_) errors << (error.empty() ? lines.str() : error + "\n") << std::flush;
    failedPath_ = path;
    return -1;
  }
  failedPath_.clear();
  format_ = format;
  path_ = path;
  return 0;
}

int BookFile::bookMoves(const Board& board, const BookSettings& settings, std::vector<BookCandidate>& out,
                        std::ostream& errors) {
  out.clear();
  if (format_ == BookFormat::Ostrel) return ostrel_->bookMoves(board, settings, out);
  if (format_ != BookFormat::Polyglot || board.repCount() > 0) return 0;
  std::vector<WeightedBookMove> found;
  if (polyglot_.moves(board, found, errors) <= 0) return 0;
  shareBookMoves(std::move(found), settings.selectivity, out);
  return int(out.size());
}

}  // namespace ostrel
