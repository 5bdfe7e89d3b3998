/*
 * Turns PGN text into a book image in two stages. A scanner plays each game's main line on a board
 * and hands the legal moves to addGame, which replays them and stores one occurrence per move,
 * keyed by the position before it. build then sorts a copy of the occurrences, merges equal ones
 * into weighted entries, and lays out index and data pages. Since build leaves the occurrences
 * untouched, more games can be added afterwards and the book built again.
 */
#include "book/book_maker.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "book/book.h"
#include "movegen/movegen.h"
#include "movegen/notation.h"

namespace ostrel {

namespace {

// Writes the low byte first whatever the host's byte order. Higher bits of v are dropped, which
// put32 relies on for its lower half.
void put16(unsigned char* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
void put64(unsigned char* p, std::uint64_t v) {
  put32(p, std::uint32_t(v));
  put32(p + 4, std::uint32_t(v >> 32));
}

GameResult parseResult(const std::string& text) {
  if (text == "1-0") return GameResult::WhiteWins;
  if (text == "0-1") return GameResult::BlackWins;
  if (text == "1/2-1/2") return GameResult::Draw;
  return GameResult::Unknown;
}

// The "*" ends a game too, though parseResult maps it to Unknown.
bool isResultToken(const std::string& t) { return t == "1-0" || t == "0-1" || t == "1/2-1/2" || t == "*"; }

// Reads the PGN text game by game. Only what the book needs is kept: the
// Result and FEN tags and the main line.
class PgnScanner {
 public:
  PgnScanner(BookMaker& maker, const std::string& source, std::ostream& warnings)
      : maker_(maker), source_(source), warnings_(warnings) {}

  void scan(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool lineStart = true;
    while (i < n) {
      const char c = text[i];
      if (c == '\n') {
        lineStart = true;
        ++i;
        continue;
      }
      if (lineStart && c == '%') {  // escape line
        i = skipTo(text, i, '\n');
        continue;
      }
      lineStart = false;
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '{') {
        i = skipTo(text, i, '}') + 1;
      } else if (c == ';') {
        // Stops on the line feed, not after it, so the next pass sets lineStart and can see an
        // escape line.
        i = skipTo(text, i, '\n');
      } else if (c == '(') {
        ++variationDepth_;
        ++i;
      } else if (c == ')') {
        if (variationDepth_ > 0) --variationDepth_;
        ++i;
      } else if (c == '[' && variationDepth_ == 0) {
        i = readTag(text, i);
      } else {
        std::size_t end = i;
        // Brackets end a word as well as spaces do, so "e4{good}" gives "e4" and then a comment.
        while (end < n && !std::isspace(static_cast<unsigned char>(text[end])) && !std::strchr("{}()[];", text[end]))
          ++end;
        if (end == i) ++end;  // a stray bracket
        if (variationDepth_ == 0) word(text.substr(i, end - i));
        i = end;
      }
    }
    // Delivers a last game that has no result token; without moves under way it only clears the
    // tags.
    finishGame();
  }

 private:
  static std::size_t skipTo(const std::string& text, std::size_t i, char c) {
    const std::size_t at = text.find(c, i);
    return at == std::string::npos ? text.size() : at;
  }

  std::size_t readTag(const std::string& text, std::size_t i) {
    // A tag after moves belongs to the next game. The old game must be finished before the tag is
    // stored, because finishGame clears result_ and fen_.
    if (inMoves_) finishGame();
    ++i;
    std::string name, value;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
      name += text[i++];
    while (i < text.size() && text[i] != '"' && text[i] != ']' && text[i] != '\n') ++i;
    if (i < text.size() && text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
      }
    }
    while (i < text.size() && text[i] != ']' && text[i] != '\n') ++i;
    if (i < text.size() && text[i] == ']') ++i;
    if (name == "Result") result_ = parseResult(value);
    if (name == "FEN") fen_ = value;
    return i;
  }

  void startGame() {
    inMoves_ = true;
    failed_ = false;
    moves_.clear();
    board_.setToStart();
    if (!fen_.empty() && !setPlayableFen(board_, fen_)) {
      warnings_ << source_ << ": game " << gameNumber_ + 1 << ": bad FEN \"" << fen_ << "\"\n";
      failed_ = true;
    }
    // Kept before any move is played, since addGame replays the game from here while board_ moves
    // on.
    start_ = board_;
  }

  void word(std::string token) {
    if (isResultToken(token)) {
      if (!inMoves_) startGame();
      // A decided Result tag wins over the token in the move text, which counts only when the tag
      // is absent or undecided.
      if (result_ == GameResult::Unknown) result_ = parseResult(token);
      finishGame();
      return;
    }
    if (token[0] == '$') return;  // NAG
    // Move numbers: "12." or "12..." alone or glued to the move.
    std::size_t digits = 0;
    while (digits < token.size() && std::isdigit(static_cast<unsigned char>(token[digits]))) ++digits;
    // "12.e4" becomes "e4" and "12..." becomes empty, as find_first_not_of then returns npos and
    // everything is erased. "0-0" passes through, because its first digit is followed by a dash.
    if (digits > 0 && digits < token.size() && token[digits] == '.') {
      token.erase(0, token.find_first_not_of('.', digits));
      if (token.empty()) return;
    } else if (digits == token.size()) {
      return;
    }
    while (!token.empty() && std::strchr("!?+#", token.back())) token.pop_back();
    if (token.empty()) return;
    if (!inMoves_) startGame();
    // After a fault the remaining words are ignored until a result, a tag or the end of the text
    // finishes the game.
    if (failed_) return;
    const Move move = parseMoveAnyNotation(board_, token);
    if (isNullMove(move)) {  // the parser returns legal moves only
      warnings_ << source_ << ": game " << gameNumber_ + 1 << ": illegal move \"" << token << "\" at ply "
                << moves_.size() + 1 << "; the rest of the game is skipped\n";
      failed_ = true;
      return;
    }
    moves_.push_back(move);
    board_.doMove(move);
  }

  void finishGame() {
    if (inMoves_) {
      ++gameNumber_;
      maker_.addGame(start_, moves_, result_, failed_);
    }
    inMoves_ = false;
    failed_ = false;
    moves_.clear();
    result_ = GameResult::Unknown;
    fen_.clear();
    variationDepth_ = 0;
  }

  BookMaker& maker_;
  const std::string& source_;
  std::ostream& warnings_;
  // The position after moves_, against which the next word is parsed.
  Board board_;
  Board start_;
  std::vector<Move> moves_;
  std::string fen_;
  GameResult result_ = GameResult::Unknown;
  int variationDepth_ = 0;
  bool inMoves_ = false;
  bool failed_ = false;
  // Games finished so far in this text, so warnings about the current game add 1.
  std::uint64_t gameNumber_ = 0;
};

}  // namespace

void BookMaker::addPgn(std::istream& in, const std::string& source, std::ostream& warnings) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  PgnScanner(*this, source, warnings).scan(text);
}

void BookMaker::addGame(const Board& start, std::span<const Move> moves, GameResult result, bool cutShort) {
  ++games_;
  if (cutShort) ++rejected_;
  Board board(start);
  int ply = 0;
  // take runs before doMove because the occurrence must carry the position in which the move was
  // chosen.
  for (const Move move : moves) {
    if (ply >= settings_.plyLimit || !take(board, move, result)) break;
    board.doMove(move);
    ++ply;
  }
}

// Finds the move's number in the generateAll order that the book format uses. The outcome is seen
// from the side to move: after 1-0, White's moves get 2 and Black's get 0.
bool BookMaker::take(Board& board, Move move, GameResult result) {
  MoveGenerator generator(board, nullptr, 0);
  Move list[MoveGenerator::MaxMoves];
  const int n = generator.generateAll(list, true);
  int index = 0;
  while (index < n && !movesEqual(list[index], move)) ++index;
  if (index == n || !isLegalMove(board, list[index])) return false;
  std::uint8_t outcome = 1;
  if (result == GameResult::WhiteWins) outcome = board.sideToMove == White ? 2 : 0;
  if (result == GameResult::BlackWins) outcome = board.sideToMove == Black ? 2 : 0;
  occurrences_.push_back({board.hashCode, std::uint8_t(index), outcome});
  ++plies_;
  return true;
}

std::vector<unsigned char> BookMaker::build(BookMakerFigures& figures) const {
  figures = {};
  figures.games = games_;
  figures.rejectedGames = rejected_;
  figures.plies = plies_;

  struct Entry {
    std::uint8_t moveIndex;
    std::uint32_t count;
    std::uint64_t points;
    int weight;
  };
  // One listed position; its entries are the run of size elements starting at first.
  struct Position {
    std::uint64_t hashCode;
    std::size_t first;  // into entries
    int size;
  };
  std::vector<Occurrence> sorted(occurrences_);
  // Sorting brings equal positions together and, within them, equal moves, so each group below is
  // one unbroken run. The order of outcomes inside a run doesn't matter, as they are only summed.
  std::sort(sorted.begin(), sorted.end());
  std::vector<Entry> entries;
  std::vector<Position> positions;
  for (std::size_t i = 0; i < sorted.size();) {
    const std::uint64_t code = sorted[i].hashCode;
    const std::size_t first = entries.size();
    for (; i < sorted.size() && sorted[i].hashCode == code;) {
      Entry e{sorted[i].moveIndex, 0, 0, 0};
      for (; i < sorted.size() && sorted[i].hashCode == code && sorted[i].moveIndex == e.moveIndex; ++i) {
        if (e.count < UINT32_MAX) ++e.count;
        e.points += sorted[i].outcome;
      }
      // A win, a draw and a loss give count 3 and points 2 + 1 + 0 = 3. A move that only lost has
      // 0 points and is left out however often it was played.
      if (e.count >= settings_.minCount && e.points > 0) entries.push_back(e);
    }
    if (entries.size() == first) continue;
    // Scale into 16 bits; a move with any points keeps a weight of at least 1.
    std::uint64_t most = 0;
    for (std::size_t k = first; k < entries.size(); ++k) most = std::max(most, entries[k].points);
    for (std::size_t k = first; k < entries.size(); ++k) {
      Entry& e = entries[k];
      // With a top of 200000 points, the top move gets 65535 and one with 100000 points gets
      // 32768. A single point would round to 0 and is lifted to 1.
      e.weight = most <= 0xFFFF ? int(e.points) : std::max(1, int((e.points * 0xFFFF + most / 2) / most));
    }
    // Best first, so the chain order is also the order of equal weights.
    std::sort(entries.begin() + std::ptrdiff_t(first), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.weight != b.weight) return a.weight > b.weight;
      if (a.count != b.count) return a.count > b.count;
      // Move numbers are unique within a position, so this settles remaining ties and makes the
      // order independent of the sort's internals.
      return a.moveIndex < b.moveIndex;
    });
    positions.push_back({code, first, int(entries.size() - first)});
  }

  // The smallest index page count at which no page holds more than 1024
  // positions.
  std::uint64_t pageCount = std::max<std::uint64_t>(1, (positions.size() + BookSlotsPerPage - 1) / BookSlotsPerPage);
  std::vector<int> load;
  // The starting count is only a lower bound, as hash codes may spread unevenly: 1025 positions
  // start at 2 pages, and more are tried if one page would get over 1024.
  for (;; ++pageCount) {
    if (pageCount > 0xFFFF) return {};
    load.assign(pageCount, 0);
    bool fits = true;
    for (const Position& p : positions)
      if (++load[p.hashCode % pageCount] > BookSlotsPerPage) {
        fits = false;
        break;
      }
    if (fits) break;
  }
  // Groups positions by index page; the stable sort keeps them in ascending hash order within a
  // page.
  std::stable_sort(positions.begin(), positions.end(), [pageCount](const Position& a, const Position& b) {
    return a.hashCode % pageCount < b.hashCode % pageCount;
  });

  // Data pages are filled in index order; a position that does not fit the
  // rest of a page starts the next one.
  std::vector<std::uint32_t> locations(positions.size());
  // Starting as if a page were full makes the first position open data page 0. Move numbers have 8
  // bits, so a position has at most 256 entries and fits a fresh page.
  int dataPages = 0, used = BookEntriesPerPage;
  std::vector<int> pageUse;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    if (used + positions[k].size > BookEntriesPerPage) {
      ++dataPages;
      used = 0;
      pageUse.push_back(0);
    }
    // Entry 5 of data page 2 is stored as 2 + 5 * 65536 = 327682.
    locations[k] = std::uint32_t(dataPages - 1) | std::uint32_t(used) << 16;
    used += positions[k].size;
    pageUse.back() = used;
  }
  // Page numbers 0 to 65535 fit the low half of a location, so exactly 65536 pages are still
  // allowed.
  if (dataPages > 0x10000) return {};

  const std::size_t indexStart = BookHeaderBytes;
  const std::size_t dataStart = indexStart + pageCount * BookIndexPageBytes;
  // Without positions the image is still a header and one empty index page, so an empty result
  // means only that the book did not fit.
  std::vector<unsigned char> image(dataStart + std::size_t(dataPages) * BookDataPageBytes, 0);
  image[0] = BookVersion;
  put16(&image[1], std::uint32_t(pageCount));
  std::vector<int> slots(pageCount, 0);
  for (std::size_t k = 0; k < positions.size(); ++k) {
    const Position& p = positions[k];
    const std::uint64_t page = p.hashCode % pageCount;
    unsigned char* slot =
        &image[indexStart + page * BookIndexPageBytes + 4 + std::size_t(slots[page]++) * BookSlotBytes];
    put32(slot, locations[k]);
    put64(slot + 4, p.hashCode);
    const std::size_t pageStart = dataStart + std::size_t(locations[k] & 0xFFFF) * BookDataPageBytes;
    const int firstEntry = int(locations[k] >> 16);
    for (int j = 0; j < p.size; ++j) {
      const Entry& e = entries[p.first + std::size_t(j)];
      unsigned char* out = &image[pageStart + 8 + std::size_t(firstEntry + j) * BookEntryBytes];
      out[0] = e.moveIndex;
      // A position's entries lie side by side, so three starting at entry 5 link to 6, 7 and the
      // end mark.
      put16(out + 1, j + 1 < p.size ? std::uint32_t(firstEntry + j + 1) : BookChainEnd);
      put16(out + 3, std::uint32_t(e.weight));
      put32(out + 5, e.count);
    }
  }
  // Slot counts are complete only after all positions are placed.
  for (std::uint64_t page = 0; page < pageCount; ++page)
    put32(&image[indexStart + page * BookIndexPageBytes], std::uint32_t(slots[page]));
  for (int d = 0; d < dataPages; ++d)
    put32(&image[dataStart + std::size_t(d) * BookDataPageBytes], std::uint32_t(pageUse[d]));

  figures.positions = positions.size();
  figures.entries = entries.size();
  figures.indexPages = int(pageCount);
  figures.dataPages = dataPages;
  figures.bytes = image.size();
  return image;
}

bool BookMaker::write(const std::string& path, BookMakerFigures& figures, std::ostream& errors) const {
  const std::vector<unsigned char> image = build(figures);
  if (image.empty()) {
    errors << "too many positions for one book file\n";
    return false;
  }
  const std::string temporary = path + ".tmp";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  out.close();
  // close flushes the last bytes and records a failure in the stream, so the check has to follow
  // it; only a complete file is renamed over the old book.
  if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    errors << "cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace ostrel
