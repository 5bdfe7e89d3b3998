/*
 * Turns sharp changes in the engine's score into lines of a text file and reads them back as
 * records. learnPosition tests the game log first, then formats the position and appends it. Both
 * readers share parseLearnedRecord, one going forwards through a stream, the other backwards from
 * the end of a file. The line writer and that parser must change together, since a line it refuses
 * is skipped without a message.
 */
#include "book/learning.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <istream>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/files.h"
#include "movegen/notation.h"

namespace ostrel {

namespace {

constexpr int MaxLearnedDepth = 62;

// Decimal integer filling the whole field.
bool parseInt(std::string_view text, long long& value) {
  // Twelve characters keep the value below 10^12, so the sum cannot overflow a long long.
  if (text.empty() || text.size() > 12) return false;
  std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  value = text[0] == '-' ? -v : v;
  return true;
}

bool parseKey(std::string_view text, std::uint64_t& key) {
  // Sixteen hex digits are exactly 64 bits, so no digit is shifted out. Shorter keys are valid
  // because the writer drops leading zeros: "1f" gives 1, then 1 << 4 | 15 = 31.
  if (text.empty() || text.size() > 16) return false;
  std::uint64_t k = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    k = k << 4 | std::uint64_t(digit);
  }
  key = k;
  return true;
}

// "e2-e4", "e4xd5", "e7-e8=Q" or "(null)".
bool parseMoveWord(std::string_view text, LearnedRecord& record) {
  if (text == "(null)") return true;
  if (text.size() != 5 && text.size() != 7) return false;
  // parseSquare is handed a C string, and a view into the middle of a line has no terminator of
  // its own.
  const std::string word(text);
  const Square from = parseSquare(word.c_str());
  const Square to = parseSquare(word.c_str() + 3);
  if (from == InvalidSquare || to == InvalidSquare || (word[2] != '-' && word[2] != 'x')) return false;
  PieceType promotion = Empty;
  if (word.size() == 7) {
    if (word[5] != '=') return false;
    switch (word[6]) {
      case 'N': promotion = Knight; break;
      case 'B': promotion = Bishop; break;
      case 'R': promotion = Rook; break;
      case 'Q': promotion = Queen; break;
      default: return false;
    }
  }
  record.from = from;
  record.to = to;
  record.promotion = promotion;
  return true;
}

}  // namespace

bool worthLearning(std::span<const LearningMove> log, const LearningSettings& settings) {
  const int n = int(log.size());
  if (!settings.enabled || n < 3 || log[n - 1].fromBook) return false;
  int outOfBook = 0;
  // Steps of two visit only the engine's own moves, as the sides alternate in the log. A count of
  // at least 3 also proves that entries n - 3 and n - 5 exist and are not from the book.
  for (int i = n - 1; i >= 0 && !log[i].fromBook; i -= 2) ++outOfBook;
  if (outOfBook < 3 || outOfBook > 20) return false;
  const LearningMove& last = log[n - 1];
  const int change1 = std::abs(last.score - log[n - 3].score);
  // The second comparison catches a slow drift: own scores 10, 30 and 50 change by 20 and by 40,
  // which passes a threshold of 33 although neither single step does.
  const int change2 = n >= 5 && !log[n - 5].fromBook ? std::abs(last.score - log[n - 5].score) : 0;
  return last.depth > settings.minDepth && (change1 > settings.threshold || change2 > settings.threshold);
}

std::string learnedRecordLine(std::uint64_t key, bool inCheck, Score score, int depth, Move move) {
  char hex[17];
  int at = 16;
  hex[at] = '\0';
  // Digits are written backwards from the end of the buffer, at most 16 of them. The test comes
  // last so that key 0 still yields one digit.
  do {
    hex[--at] = "0123456789abcdef"[key & 15];
    key >>= 4;
  } while (key != 0);
  std::string line = hex + at;
  line += inCheck ? " 1 " : " 0 ";
  line += std::to_string(score) + ' ' + std::to_string(depth) + ' ' + moveDebugText(move) + '\n';
  return line;
}

bool appendLearnedLine(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string text = line;
  struct stat info;
  char last = '\n';
  // last starts as a line feed, so an empty file or a failed look at its end adds nothing before
  // the record.
  if (::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
    text.insert(text.begin(), '\n');
  const bool written = appendRecord(fd, text);
  return ::close(fd) == 0 && written;
}

bool learnPosition(const Board& before, std::uint64_t tableKey, Move move, std::span<const LearningMove> log,
                   const LearningSettings& settings, const std::string& path) {
  if (!worthLearning(log, settings)) return false;
  Board board(before);
  const LearningMove& last = log.back();
  return appendLearnedLine(path, learnedRecordLine(tableKey, board.inCheck() != 0, last.score, last.depth, move));
}

bool parseLearnedRecord(std::string_view line, LearnedRecord& record) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view fields[6];
  int count = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (count == 6) return false;
    fields[count++] = line.substr(i, end - i);
    i = end;
  }
  if (count != 5) return false;
  LearnedRecord r;
  long long inCheck = 0, score = 0, depth = 0;
  if (!parseKey(fields[0], r.key) || !parseInt(fields[1], inCheck) || !parseInt(fields[2], score) ||
      !parseInt(fields[3], depth) || !parseMoveWord(fields[4], r))
    return false;
  // Checked while still long long, so that a large number cannot wrap into range when it is
  // narrowed.
  if ((inCheck != 0 && inCheck != 1) || score < -MATE || score > MATE || depth < 1 || depth > MaxLearnedDepth)
    return false;
  r.inCheck = int(inCheck);
  r.score = Score(score);
  r.depth = int(depth);
  // Copied only now, so a refused line leaves the caller's record as it was.
  record = r;
  return true;
}

bool readLearnedRecord(std::istream& in, LearnedRecord& record) {
  std::string line;
  while (std::getline(in, line))
    if (parseLearnedRecord(line, record)) return true;
  return false;
}

std::size_t loadLearnedFile(const std::string& path, std::size_t maxRecords, const LearnedSink& sink) {
  if (maxRecords == 0) return 0;
  std::string error;  // a missing file is the usual case: nothing to say
  const int fd = openRegularFile(path, error);
  if (fd < 0) return 0;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return 0;
  }
  std::vector<LearnedRecord> newestFirst;
  std::unordered_set<std::uint64_t> seen;
  auto take = [&](std::string_view line) {
    LearnedRecord r;
    // Parsing comes first, so a damaged line does not mark its key as seen and an older good
    // record of that key can still be taken.
    if (parseLearnedRecord(line, r) && seen.insert(r.key).second) newestFirst.push_back(r);
  };

  // Chunks from the end; `carry` is the start of the line the later chunk
  // ended, unless that line is too long to be a record.
  constexpr off_t Chunk = 64 * 1024;
  constexpr std::size_t MaxLine = 256;
  std::string chunk, carry;
  bool carryTooLong = false;
  off_t end = info.st_size;
  while (end > 0 && newestFirst.size() < maxRecords) {
    const off_t start = end > Chunk ? end - Chunk : 0;
    chunk.resize(std::size_t(end - start));
    // A failed or short read leaves end above 0, so the half line in carry is not taken for the
    // file's first line after the loop.
    if (::pread(fd, chunk.data(), chunk.size(), start) != ssize_t(chunk.size())) break;
    end = start;
    std::size_t stop = chunk.size();
    while (stop > 0 && newestFirst.size() < maxRecords) {
      const std::size_t lineEnd = chunk.rfind('\n', stop - 1);
      if (lineEnd == std::string::npos) break;
      // If a chunk border cuts "e2-e4" after "e2-", the later chunk leaves "e4" in carry and the
      // earlier one supplies the front here.
      if (!carryTooLong) take(chunk.substr(lineEnd + 1, stop - lineEnd - 1) + carry);
      carry.clear();
      carryTooLong = false;
      stop = lineEnd;
    }
    // An overlong line is dropped piece by piece until the line feed before it turns up, which
    // keeps carry small even in a file without line feeds.
    if (carryTooLong || stop + carry.size() > MaxLine) {
      carry.clear();
      carryTooLong = true;
    } else {
      carry.insert(0, chunk, 0, stop);
    }
  }
  if (end == 0 && !carryTooLong && newestFirst.size() < maxRecords) take(carry);  // the file's first line
  ::close(fd);
  for (auto r = newestFirst.rbegin(); r != newestFirst.rend(); ++r) sink(*r);
  return newestFirst.size();
}

}  // namespace ostrel
