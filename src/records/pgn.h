#pragma once
// PGN game records: the text of a finished game for the games file, and a
// reader of PGN games (tags, then the main line's moves).
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/board.h"

namespace ostrel {

struct PgnTag {
  std::string name;
  std::string value;
  bool operator==(const PgnTag&) const = default;
};
using PgnTags = std::vector<PgnTag>;  // in insertion order

// What the front end knows about a game when it stores it.
struct GameRecord {
  std::vector<std::string> moves;  // SAN, in order
  std::string startFen;            // set-up position; empty for the standard start
  bool chess960 = false;           // a Variant tag, and the FEN tags also from the standard start
  std::string result;              // "1-0", ... possibly followed by a blank and a comment; empty: "*"
  Color engineColor = White;
  std::string opponentName;                  // empty: "?"
  int engineRating = 0, opponentRating = 0;  // 0: unknown, no Elo tag
  std::string icsHost;                       // chess server, empty when none
  std::optional<std::string> eco;            // classification code; absent without a classifier
  std::int64_t baseSeconds = -1;             // time control; negative: no TimeControl tag
  std::int64_t incrementMs = 0;
};

// ECO, Site, the opponent's colour, WhiteElo/BlackElo, Variant, SetUp and
// FEN, TimeControl: those that apply, in this order.
PgnTags gameTags(const GameRecord& game);

// "300", "300+0.5", "180+3".
std::string timeControlText(std::int64_t baseSeconds, std::int64_t incrementMs);

// Today's local date as "YYYY.MM.DD".
std::string pgnDate();

// The full text of one game: the seven standard tags (each taken from `tags`
// when there, else its default), the other tags in order, an empty line, the
// move text wrapped to 69 columns, the result, and an empty line.
std::string pgnText(const std::vector<std::string>& moves, const std::string& startFen, const std::string& result,
                    Color engineColor, const PgnTags& tags, const std::string& date);
// pgnText with gameTags and today's date.
std::string pgnText(const GameRecord& game);

// ---------------------------------------------------------------------------
// Reading

enum class PgnTokenKind : int {
  MoveNumber = 0,
  Move = 1,
  Result = 2,
  VariationStart = 3,
  VariationEnd = 4,
  Nag = 5,
  DoubleDot = 6,
  Comment = 7,
  Other = 8,
  MateSign = 9,
  EndOfGame = 10,
};

struct PgnToken {
  PgnTokenKind kind;
  std::string text;
};

// Reads the tag pairs at the stream's position (comments and blank lines
// before them are passed over). Values are unescaped; names and values are
// cut at 255 characters. Stops before the first character that starts no tag.
void readTags(std::istream& in, PgnTags& tags);
// The next movetext token; a '[' is left in the stream (the next game's tags).
PgnToken nextToken(std::istream& in);

struct PgnGame {
  enum Status { Complete, IllegalMove, BadPosition, UnknownVariant, CannotOpen };
  Status status = Complete;
  std::string message;  // the line for the error stream when status is not Complete
  PgnTags tags;
  std::string startFen;          // the FEN tag; empty for the standard start
  bool chess960 = false;         // the Variant tag names Chess960, or the FEN's castling needs it
  Board start;                   // the position the moves start from
  std::vector<Move> moves;       // main line, legal from `start`; up to an illegal move
  std::vector<std::string> san;  // the same moves in the engine's SAN
  std::string result;            // the result token, empty when there was none
};

// Reads one game (variations and comments passed over). An unreadable or
// illegal move ends the game with IllegalMove and keeps the moves before it;
// a FEN tag that is no legal position gives BadPosition and no moves, a
// Variant tag other than standard chess or Chess960 UnknownVariant.
PgnGame readPgnGame(std::istream& in);
// The first game of a file; CannotOpen when it cannot be read.
PgnGame loadPgnFile(const std::string& path);

}  // namespace ostrel
