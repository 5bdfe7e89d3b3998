/*
 * Turns option text into numbers and fills an option record from a file. loadOptionFile opens the
 * path and passes the stream to loadOptionStream, which cuts each line into a key and a value and
 * hands the pair to setOption. The number parsers report failure as an empty result, not a wrapped
 * value. Nothing is kept between calls: results go into the caller's record and warning stream.
 */
#include "session/options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <istream>
#include <ostream>

#include "core/files.h"

namespace ostrel {

namespace {

// The cast matters: std::isspace is undefined for a negative char other than EOF.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<long long> parseLeadingInteger(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !isDigit(text[i])) return std::nullopt;
  unsigned long long magnitude = 0;
  // A negative number may reach 2^63, one more than a positive one; unsigned subtraction gets
  // there without signed overflow.
  const unsigned long long limit = negative ? 0ull - static_cast<unsigned long long>(LLONG_MIN) : LLONG_MAX;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tested before multiplying, so the product can't wrap. With the limit 9223372036854775807, a
    // magnitude of 922337203685477580 may still take a 7 but not an 8.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // 2^63 doesn't fit a positive long long, so it can't be negated after the cast.
  if (negative) return magnitude == limit ? LLONG_MIN : -static_cast<long long>(magnitude);
  return static_cast<long long>(magnitude);
}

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
  // Refuses a value whose top bits the shift would push out; "64M" passes and gives 64 << 20 =
  // 67108864.
  if (shift && value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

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
    // A line without '=' still reaches setOption, with an empty value; it only skips the check for
    // leftover text below.
    if (key.empty() || !setOption(key, value, target, warnings) || eq == std::string::npos) continue;
    // A value cut at a blank (a path with a blank in it) must not pass
    // unnoticed; a trailing comment is no such text.
    std::size_t rest = eq + 1 + value.size();
    while (rest < line.size() && isSpace(line[rest])) ++rest;
    if (rest < line.size() && line[rest] != '#')
      warnings << "warning: text after the value of option " << key << " ignored: " << line.substr(rest) << '\n';
  }
}

void loadOptionFile(const std::string& path, Options& target, std::ostream& warnings) {
  // Read before anything else runs: a FIFO here would hang the start.
  InputFile in(path);
  if (in.notRegular()) warnings << "warning: option file " << path << " is not a regular file; not read\n";
  if (in.isOpen()) loadOptionStream(in, target, warnings);
}

int hashMbShown(const Options& options) {
  // Rounds down to whole megabytes and clamps before narrowing to int, so a table of 1 MB shows as
  // 4.
  return static_cast<int>(std::clamp<std::uint64_t>(options.search.hashTableSize >> 20, MinHashMb, MaxHashMb));
}

}  // namespace ostrel
