/*
 * Turns key=value text into the fields of an Options record. A file's lines are cut into key and
 * value, and setOption looks the key up in one table whose entry says which field to write and how
 * to read the value. A refused value leaves the field as it was, so a bad line costs only itself.
 * parseLeadingInteger also serves the UCI commands, and lazyInitialise opens the tables and the
 * book from what the options hold at that moment.
 */
#include "frontend/options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <iostream>
#include <istream>

#include "frontend/book_play.h"
#include "frontend/tablebase_setup.h"

namespace ostrel {

Options options;
// Kept apart from options.search.strength, so that an Elo sent while the limit is off counts once
// the limit is switched on.
bool uciLimitStrength = false;
int uciElo = 2600;

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The kind fixes both the parser and the type behind the untyped field pointer: String means
// std::string, HashSize std::uint64_t, and the rest int, Truth included. An entry whose kind does
// not fit its field would write through the wrong type.
enum class Kind { Truth, Int, Cores, Strength, HashSize, String, Threshold };

struct OptionKey {
  const char* key;
  Kind kind;
  void* (*field)(Options&);
};

template <auto Member, auto Field>
void* fieldOf(Options& o) {
  return &((o.*Member).*Field);
}

// Examined in this order; the first exact match wins.
const OptionKey optionKeys[] = {
    {"log.enabled", Kind::Truth, fieldOf<&Options::log, &LogOptions::enabled>},
    {"log.append", Kind::Truth, fieldOf<&Options::log, &LogOptions::append>},
    {"log.pathName", Kind::String, fieldOf<&Options::log, &LogOptions::pathName>},
    {"store_games", Kind::Truth, fieldOf<&Options::log, &LogOptions::storeGames>},
    {"game_pathname", Kind::String, fieldOf<&Options::log, &LogOptions::gamePathname>},
    {"book.book_enabled", Kind::Truth, fieldOf<&Options::book, &BookOptions::bookEnabled>},
    {"book.selectivity", Kind::Int, fieldOf<&Options::book, &BookOptions::selectivity>},
    {"book.random", Kind::Int, fieldOf<&Options::book, &BookOptions::random>},
    {"learning.position_learning", Kind::Truth, fieldOf<&Options::learning, &LearningOptions::positionLearning>},
    {"learning.position_learning.threshold", Kind::Threshold,
     fieldOf<&Options::learning, &LearningOptions::threshold>},
    {"learning.position_learning.minDepth", Kind::Int, fieldOf<&Options::learning, &LearningOptions::minDepth>},
    {"search.checks_in_qsearch", Kind::Int, fieldOf<&Options::search, &SearchOptions::checksInQsearch>},
    {"search.can_resign", Kind::Truth, fieldOf<&Options::search, &SearchOptions::canResign>},
    {"search.resign_threshold", Kind::Int, fieldOf<&Options::search, &SearchOptions::resignThreshold>},
    {"search.hash_table_size", Kind::HashSize, fieldOf<&Options::search, &SearchOptions::hashTableSize>},
    {"search.use_tablebases", Kind::Truth, fieldOf<&Options::search, &SearchOptions::useTablebases>},
    {"search.syzygy_path", Kind::String, fieldOf<&Options::search, &SearchOptions::syzygyPath>},
    {"search.syzygy_50_move_rule", Kind::Int, fieldOf<&Options::search, &SearchOptions::syzygy50MoveRule>},
    {"search.syzygy_probe_depth", Kind::Int, fieldOf<&Options::search, &SearchOptions::syzygyProbeDepth>},
    {"search.strength", Kind::Strength, fieldOf<&Options::search, &SearchOptions::strength>},
    {"search.ncpus", Kind::Cores, fieldOf<&Options::search, &SearchOptions::ncpus>},
    {"eval.use_nnue", Kind::Truth, fieldOf<&Options::search, &SearchOptions::useNnue>},
    {"eval.file", Kind::String, fieldOf<&Options::search, &SearchOptions::evalFile>},
};

// Numbers outside the range of int are refused, not cut down: 3000000000 yields nothing.
std::optional<int> parseInt(const std::string& value) {
  auto v = parseLeadingInteger(value);
  if (!v || *v < INT_MIN || *v > INT_MAX) return std::nullopt;
  return static_cast<int>(*v);
}

}  // namespace

// Text after the digits is ignored, so "12abc" gives 12. No digit after the optional sign, a
// leading blank, or a number too large for long long gives nothing.
std::optional<long long> parseLeadingInteger(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !isDigit(text[i])) return std::nullopt;
  unsigned long long magnitude = 0;
  // The largest magnitude allowed: 2^63 for a negative number, one more than LLONG_MAX. Unsigned
  // wraparound yields it without negating LLONG_MIN, which would overflow.
  const unsigned long long limit = negative ? 0ull - static_cast<unsigned long long>(LLONG_MIN) : LLONG_MAX;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tested before multiplying, as the product could wrap. With limit 9223372036854775807 and
    // magnitude 922337203685477580 a 7 still passes; for an 8 the quotient drops to
    // 922337203685477579 and the number is refused.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // A magnitude of 2^63 does not fit a positive long long, so LLONG_MIN is returned directly
  // instead of by negation.
  if (negative) return magnitude == limit ? LLONG_MIN : -static_cast<long long>(magnitude);
  return static_cast<long long>(magnitude);
}

// A size in bytes with an optional k, m or g in either case: "64M" gives 64 << 20 = 67108864. A
// minus sign is refused; other text after the digits is ignored.
std::optional<std::uint64_t> parseHashSize(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  if (i >= text.size() || !isDigit(text[i])) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  int shift = 0;
  if (i < text.size()) {
    switch (text[i]) {
      case 'k':
      case 'K': shift = 10; break;
      case 'm':
      case 'M': shift = 20; break;
      case 'g':
      case 'G': shift = 30; break;
      default: break;
    }
  }
  // Bits shifted out at the top would be lost without notice; with g the largest value that passes
  // is 2^34 - 1.
  if (shift && value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

void setOption(const std::string& key, const std::string& value, Options& target, std::ostream& warnings) {
  for (const OptionKey& entry : optionKeys) {
    if (key != entry.key) continue;
    void* field = entry.field(target);
    switch (entry.kind) {
      case Kind::Truth:
        if (value == "true" || value == "false")
          *static_cast<int*>(field) = value == "true";
        else
          warnings << "warning: invalid value for option " << key << " (expected 'true' or 'false')\n";
        break;
      case Kind::Int:
        if (auto v = parseInt(value))
          *static_cast<int*>(field) = *v;
        else
          warnings << "warning: invalid value for option " << key << '\n';
        break;
      case Kind::Cores:  // bounded like -c
        if (auto v = parseInt(value))
          *static_cast<int*>(field) = std::clamp(*v, 1, 64);
        else
          warnings << "warning: invalid value for option " << key << '\n';
        break;
      // Given in hundredths, stored in 64ths and cut toward zero: 50 becomes 32, and 33 becomes
      // 2112 / 100 = 21. The product is taken in long long because 64 times a large int would
      // overflow.
      case Kind::Threshold:
        if (auto v = parseInt(value))
          *static_cast<int*>(field) = static_cast<int>(static_cast<long long>(*v) * 64 / 100);
        else
          warnings << "warning: invalid value for option " << key << '\n';
        break;
      case Kind::Strength: {
        auto v = parseInt(value);
        if (v && *v >= 0 && *v <= 100)
          *static_cast<int*>(field) = *v;
        else
          warnings << "warning: invalid value for option " << key << " (expected integer 0..100)\n";
        break;
      }
      case Kind::HashSize:
        if (auto v = parseHashSize(value)) *static_cast<std::uint64_t*>(field) = *v;
        break;
      case Kind::String: *static_cast<std::string*>(field) = value; break;
    }
    return;
  }
  warnings << "warning: unrecognized option name: " << key << '\n';
}

// The key runs up to the '=', blanks before it included, and the value from just after it to the
// next blank: "log.pathName=my file" stores "my". A line without '=' gives an empty value.
void loadOptionStream(std::istream& in, Options& target, std::ostream& warnings) {
  std::string line;
  while (std::getline(in, line)) {
    // A file written on Windows: its CR is part of the line end, not of a key.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t start = 0;
    while (start < line.size() && isSpace(line[start])) ++start;
    if (start == line.size()) break;  // a blank line ends the file
    if (line[start] == '#') continue;
    std::size_t eq = line.find('=', start);
    std::string key = line.substr(start, eq == std::string::npos ? std::string::npos : eq - start);
    std::string value;
    if (eq != std::string::npos) {
      std::size_t end = eq + 1;
      while (end < line.size() && !isSpace(line[end])) ++end;
      value = line.substr(eq + 1, end - eq - 1);
    }
    if (!key.empty()) setOption(key, value, target, warnings);
  }
}

// A file that cannot be opened is no error: the options keep the values they had.
void loadOptionFile(const std::string& path, Options& target, std::ostream& warnings) {
  std::ifstream in(path);
  if (in) loadOptionStream(in, target, warnings);
}

void loadOptionFile(const std::string& path) { loadOptionFile(path, options, std::cerr); }

// Runs at "isready" and before each UCI search. The table half returns at once while the path is
// unchanged, so a new path is picked up here.
void lazyInitialise() {
  openTablebasesIfNeeded();
  openBookIfEnabled();
}

}  // namespace ostrel
