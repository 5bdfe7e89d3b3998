#pragma once
// Builds opening book files from games. Weights come from the games'
// results when they have one (a win counts twice a draw, a loss nothing)
// and from how often a move was played otherwise (a game without result
// counts like a draw), scaled per position into 16 bits.
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "core/board.h"

namespace ostrel {

enum class GameResult { WhiteWins, BlackWins, Draw, Unknown };

struct BookMakerSettings {
  int plyLimit = 40;           // moves after this many plies of a game are not taken
  std::uint32_t minCount = 1;  // moves played fewer times are left out
};

struct BookMakerFigures {
  std::uint64_t games = 0;          // games with at least one move taken
  std::uint64_t rejectedGames = 0;  // games cut short by a move that could not be read
  std::uint64_t plies = 0;          // moves taken
  std::uint64_t positions = 0;      // positions written
  std::uint64_t entries = 0;        // moves written
  int indexPages = 0;
  int dataPages = 0;
  std::uint64_t bytes = 0;
};

class BookMaker {
 public:
  explicit BookMaker(BookMakerSettings settings = {}) : settings_(settings) {}

  // Reads every game of a PGN text: tags (Result, FEN), move text with move
  // numbers; comments, variations, NAGs and annotation marks are passed
  // over. A move that is not legal ends its game with a warning naming
  // `source` and the game's number.
  void addPgn(std::istream& in, const std::string& source, std::ostream& warnings);
  // A game as legal moves from `start`; `cutShort` counts it as rejected
  // (its moves up to the fault are still taken).
  void addGame(const Board& start, std::span<const Move> moves, GameResult result, bool cutShort = false);

  // The book file image. Empty when the positions do not fit the format
  // (more than 65535 index or data pages).
  std::vector<unsigned char> build(BookMakerFigures& figures) const;
  // build, then write to `path` (through a temporary file, so a failure
  // leaves any old book intact); false with a message on failure.
  bool write(const std::string& path, BookMakerFigures& figures, std::ostream& errors) const;

  std::uint64_t gamesRead() const { return games_; }
  std::uint64_t rejectedGames() const { return rejected_; }

 private:
  // One move played in one game: position, move number, outcome for the mover.
  struct Occurrence {
    std::uint64_t hashCode;
    std::uint8_t moveIndex;
    std::uint8_t outcome;  // 0 loss, 1 draw or unknown, 2 win
    bool operator<(const Occurrence& o) const {
      return hashCode != o.hashCode ? hashCode < o.hashCode : moveIndex < o.moveIndex;
    }
  };
  // Appends the move's occurrence; false when it is not legal here.
  bool take(Board& board, Move move, GameResult result);

  BookMakerSettings settings_;
  std::vector<Occurrence> occurrences_;
  std::uint64_t games_ = 0;
  std::uint64_t rejected_ = 0;
  std::uint64_t plies_ = 0;
};

}  // namespace ostrel
