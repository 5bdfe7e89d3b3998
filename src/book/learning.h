#pragma once
// Position learning: positions where the engine's own score changed sharply
// from one of its moves to the next are appended to a text file, one line
// each, and the newest of them are loaded back into the transposition table
// whenever it is cleared.
//
// Line: key (hex) in-check (0/1) score depth move, e.g.
//   "3f2a9c01d7e4b5a6 0 256 10 e2-e4"
// The key is the transposition-table key of the position (hash code with the
// repetition key of its occurrence), the move in the debug form of the
// notation ("(null)" for none).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "core/board.h"

namespace ostrel {

struct LearningSettings {
  bool enabled = true;
  int threshold = 33;  // score change in internal units
  int minDepth = 7;    // the depth must exceed this
};

// One move of the game log, as learning needs it; both sides' moves, the
// engine's own move last.
struct LearningMove {
  Score score = 0;
  int depth = 0;
  bool fromBook = false;
};

struct LearnedRecord {
  std::uint64_t key = 0;
  int inCheck = 0;
  Score score = 0;
  int depth = 0;
  Square from = InvalidSquare;
  Square to = InvalidSquare;
  PieceType promotion = Empty;
};

// Whether the engine's move just logged (the last entry) is worth a record:
// its third to twentieth own move out of book, searched deeper than
// minDepth, with a score that moved by more than the threshold since its
// previous or second-previous own move.
bool worthLearning(std::span<const LearningMove> log, const LearningSettings& settings);

// The record line, with its line feed.
std::string learnedRecordLine(std::uint64_t key, bool inCheck, Score score, int depth, Move move);

// Appends one line in a single write, after a line feed when the file does
// not end with one (so a torn last line never swallows the new record).
// False when the line could not be written whole; the file is then as it
// was (appendRecord).
bool appendLearnedLine(const std::string& path, const std::string& line);

// The whole step after the engine's move has been logged: `before` is the
// game board before `move`, `tableKey` its transposition-table key. True when
// a record was written.
bool learnPosition(const Board& before, std::uint64_t tableKey, Move move, std::span<const LearningMove> log,
                   const LearningSettings& settings, const std::string& path);

// One line; false when any field is missing or out of range (|score| above
// 32000, depth outside 1..62, a malformed key or move).
bool parseLearnedRecord(std::string_view line, LearnedRecord& record);
// The next good record of the stream, passing over bad lines; false at the end.
bool readLearnedRecord(std::istream& in, LearnedRecord& record);

using LearnedSink = std::function<void(const LearnedRecord&)>;
// Hands the good records of the newest `maxRecords` keys of the file to
// `sink`, the latest record of each key, oldest first (so that the newest
// are stored last); returns how many. The file is read from its end, so a
// large file costs no more than the records taken. A missing file, or one
// that is no regular file, gives none.
std::size_t loadLearnedFile(const std::string& path, std::size_t maxRecords, const LearnedSink& sink);

}  // namespace ostrel
