#pragma once
// The process-wide option record, the option file reader and the value
// parsers shared with the command line.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "search/search_options.h"

namespace ostrel {

// The default book's name, also looked for where `make install` puts it.
inline constexpr const char* DefaultBookName = "book.bin";

struct BookOptions {
  int selectivity = 50;  // 0..100
  int random = 0;        // stored, unused
  bool bookEnabled = true;
  std::string bookFile = DefaultBookName;  // relative: from the executable's folder
};

struct LearningOptions {
  bool positionLearning = true;
  int threshold = 33;  // internal units: the file's value * 64 / 100
  int minDepth = 7;
};

struct LogOptions {
  bool enabled = false;
  bool append = false;
  bool storeGames = true;
  std::string pathName;      // empty: the log's default name
  std::string gamePathname;  // empty: games.pgn next to the executable
};

struct Options {
  BookOptions book;
  SearchOptions search;
  LearningOptions learning;
  LogOptions log;
};

// The hash sizes the protocols accept, in MB.
constexpr int MinHashMb = 4;
constexpr int MaxHashMb = 64000;
// The hash size in MB, brought into that range.
int hashMbShown(const Options& options);

// A decimal number with an optional K, M or G suffix (either case) giving
// units of 2^10, 2^20 or 2^30 bytes; characters after that are ignored.
// Empty when no number can be read, it is negative, or the result overflows.
std::optional<std::uint64_t> parseHashSize(std::string_view text);

// Optional sign and decimal digits at the start of the text; whatever follows
// is ignored. Empty when no digit is there or the value leaves the range of
// long long.
std::optional<long long> parseLeadingInteger(std::string_view text);

// Applies one key/value pair of the option file (the keys are those of the
// option table); unknown keys and bad values are reported on `warnings` and
// leave the record unchanged. False for an unknown key.
bool setOption(const std::string& key, const std::string& value, Options& target, std::ostream& warnings);

// Reads option lines until the end or the first blank line. A value ends at
// its first blank; other text after it (but a "#" comment) is warned about.
void loadOptionStream(std::istream& in, Options& target, std::ostream& warnings);

// A missing file is not an error: the record keeps its values. Only a
// regular file is read (a FIFO is warned about, never waited on).
void loadOptionFile(const std::string& path, Options& target, std::ostream& warnings);

}  // namespace ostrel
