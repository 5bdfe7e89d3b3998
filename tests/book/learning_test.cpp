/*
 * Checks how a surprising change of score in a game is remembered and used again. worthLearning
 * decides from the move log, learnPosition appends a text record to a file, loadLearnedFile reads
 * the newest records back, and a loader puts them into the transposition table. Each stage is
 * tested by itself, and the last test runs the whole path from a game log to a table probe. The
 * loader has to be set before the table is initialised, as the first probe already expects the
 * learned entry.
 */
#include "book/learning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "book_fixtures.h"
#include "common/process.h"
#include "search/tt.h"

namespace ostrel::test {
namespace {

// The engine's own moves: `book` from the book, then out-of-book scores at
// depth `depth`; the opponent's replies in between.
std::vector<LearningMove> ownMoves(int book, std::vector<Score> scores, int depth = 10) {
  // Each record holds score, depth and whether the move came from the book. Two book moves and
  // three scores give 4 + 5 = 9 records.
  std::vector<LearningMove> log;
  for (int i = 0; i < book; ++i) {
    log.push_back({0, 0, true});
    log.push_back({0, 0, false});
  }
  for (std::size_t i = 0; i < scores.size(); ++i) {
    // The reply goes before each score but the first, so the log ends with the engine's own move,
    // the one being judged.
    if (i) log.push_back({0, 0, false});
    log.push_back({scores[i], depth, false});
  }
  return log;
}

TEST(PositionLearning, WhichMovesAreLearned) {
  const LearningSettings on;
  LearningSettings off;
  off.enabled = false;
  // The jump to 300 is move 20 out of book here and move 21 in the next list, one on each side of
  // the limit.
  std::vector<Score> twenty(19, 0);
  twenty.push_back(300);
  std::vector<Score> twentyOne(20, 0);
  twentyOne.push_back(300);
  // Each row moves one condition across its edge. A change of 33 is not enough and 34 is, up or
  // down. Scores 20 then 40 differ by just 20, but the move before them had 0, and that change of
  // 40 counts.
  struct Case {
    const char* what;
    std::vector<LearningMove> log;
    LearningSettings settings;
    bool learned;
  } cases[] = {
      {"+1.00 then +2.00 at depth 10", ownMoves(2, {0, 0, 0, 0, 128, 256}), on, true},
      {"the same at depth 7", ownMoves(2, {0, 0, 0, 0, 128, 256}, 7), on, false},
      {"the same at depth 8", ownMoves(2, {0, 0, 0, 0, 128, 256}, 8), on, true},
      {"learning off", ownMoves(2, {0, 0, 0, 0, 128, 256}), off, false},
      {"first move out of book", ownMoves(2, {300}), on, false},
      {"second move out of book", ownMoves(2, {0, 300}), on, false},
      {"third move out of book", ownMoves(2, {0, 0, 300}), on, true},
      {"change equal to the threshold", ownMoves(2, {0, 0, 100, 100, 133}), on, false},
      {"change above the threshold", ownMoves(2, {0, 0, 100, 100, 134}), on, true},
      {"drop counts like a rise", ownMoves(2, {0, 0, 100, 100, 66}), on, true},
      {"change over two moves", ownMoves(2, {0, 0, 20, 40}), on, true},
      {"twentieth move out of book", ownMoves(1, twenty), on, true},
      {"twenty-first move out of book", ownMoves(1, twentyOne), on, false},
      {"no book in the game", ownMoves(0, {0, 0, 300}), on, true},
      {"last move from the book",
       [] {
         // The jump would be learned, as in the row above, but for the mark that the last move
         // came from the book.
         auto log = ownMoves(0, {0, 0, 300});
         log.back().fromBook = true;
         return log;
       }(),
       on, false},
      {"too short a log", ownMoves(0, {0, 300}), on, false},
  };
  for (const Case& c : cases) EXPECT_EQ(worthLearning(c.log, c.settings), c.learned) << c.what;
}

TEST(PositionLearning, RecordLinesReadBack) {
  // A line holds the key in hexadecimal, the check flag, score, depth and move. Squares count from
  // a1 = 0 along the ranks, so 12 is e2 and 28 is e4.
  EXPECT_EQ(learnedRecordLine(0xab, false, -256, 10, makeMove(12, 28, Pawn)), "ab 0 -256 10 e2-e4\n");
  EXPECT_EQ(learnedRecordLine(0, true, 31990, 62, makeMove(52, 60, Pawn, Queen, Empty, Promotion)),
            "0 1 31990 62 e7-e8=Q\n");
  EXPECT_EQ(learnedRecordLine(0xfedcba9876543210ULL, false, 5, 1, NullMove), "fedcba9876543210 0 5 1 (null)\n");

  // The bad rows sit just past the limits: score 32001, depths 0 and 63, a check flag of 2 and a
  // key of 17 digits. Capital digits, a capture sign and a trailing carriage return are accepted.
  struct Case {
    const char* line;
    bool good;
    LearnedRecord expected;
  } cases[] = {
      {"ab 0 -256 10 e2-e4", true, {0xab, 0, -256, 10, 12, 28, Empty}},
      {"AB 1 7 3 e4xd5\r", true, {0xab, 1, 7, 3, 28, 35, Empty}},
      {"ff 0 0 62 b2-b1=N", true, {0xff, 0, 0, 62, 9, 1, Knight}},
      {"ff 0 -32000 1 (null)", true, {0xff, 0, -32000, 1, InvalidSquare, InvalidSquare, Empty}},
      {"ff 0 32001 10 e2-e4", false, {}},
      {"ff 0 5 0 e2-e4", false, {}},
      {"ff 0 5 63 e2-e4", false, {}},
      {"ff 2 5 10 e2-e4", false, {}},
      {"fg 0 5 10 e2-e4", false, {}},
      {"11112222333344445 0 5 10 e2-e4", false, {}},
      {"ff 0 5 10", false, {}},
      {"ff 0 5 10 e2-e", false, {}},
      {"ff 0 5 10 e2-e9", false, {}},
      {"ff 0 5 10 e7-e8=K", false, {}},
      {"ff 0 5x 10 e2-e4", false, {}},
      {"ff 0 5 10 e2-e4 extra", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    LearnedRecord r;
    ASSERT_EQ(parseLearnedRecord(c.line, r), c.good) << c.line;
    // After a refused line the contents of the record are not looked at.
    if (!c.good) continue;
    EXPECT_EQ(r.key, c.expected.key) << c.line;
    EXPECT_EQ(r.inCheck, c.expected.inCheck) << c.line;
    EXPECT_EQ(r.score, c.expected.score) << c.line;
    EXPECT_EQ(r.depth, c.expected.depth) << c.line;
    EXPECT_EQ(r.from, c.expected.from) << c.line;
    EXPECT_EQ(r.to, c.expected.to) << c.line;
    EXPECT_EQ(r.promotion, c.expected.promotion) << c.line;
  }
}

TEST(PositionLearning, TornAndBadLinesAreSkippedAndTheLaterRecordWins) {
  TempDir dir;
  const std::string path = dir.file("ostrel.lrn");
  // A torn last line: the next record must start a line of its own.
  dir.write("ostrel.lrn", "a1 0 100 9 e2-e4\nzz garbage\nb2 0 -40 8 d2-d4\nc3 0 5");
  // The file ends in the middle of record c3, so this append has to begin with a line break; the
  // next one finds a complete line and adds none.
  ASSERT_TRUE(appendLearnedLine(path, learnedRecordLine(0xa1, false, 300, 12, makeMove(6, 21, Knight))));
  ASSERT_TRUE(appendLearnedLine(path, learnedRecordLine(0xd4, true, -7, 9, NullMove)));
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, "a1 0 100 9 e2-e4\nzz garbage\nb2 0 -40 8 d2-d4\nc3 0 5\na1 0 300 12 g1-f3\nd4 1 -7 9 (null)\n");

  std::vector<std::string> loaded;
  const std::size_t n = loadLearnedFile(path, 100, [&](const LearnedRecord& r) {
    // Records are turned back into text for the comparison. A record without a move has invalid
    // squares and has to become NullMove again.
    loaded.push_back(learnedRecordLine(r.key, r.inCheck, r.score, r.depth,
                                       r.from == InvalidSquare ? NullMove : makeMove(r.from, r.to, Empty)));
  });
  // Six lines give three records: the garbage and the torn line are skipped, and the first a1 is
  // replaced by the later one.
  EXPECT_EQ(n, 3u);
  // The order is that of the surviving lines, so a1 comes after b2 although its key appeared first
  // in the file.
  EXPECT_EQ(loaded, (std::vector<std::string>{"b2 0 -40 8 d2-d4\n", "a1 0 300 12 g1-f3\n", "d4 1 -7 9 (null)\n"}));

  EXPECT_EQ(loadLearnedFile(dir.file("missing.lrn"), 100, [](const LearnedRecord&) { FAIL(); }), 0u);
  // The missing directories are not created; the call reports failure.
  EXPECT_FALSE(appendLearnedLine(dir.file("no/such/dir/ostrel.lrn"), "a 0 1 2 (null)\n"));
}

// Keys of the records handed over, in order.
std::vector<std::uint64_t> loadedKeys(const std::string& path, std::size_t maxRecords) {
  std::vector<std::uint64_t> keys;
  loadLearnedFile(path, maxRecords, [&](const LearnedRecord& r) { keys.push_back(r.key); });
  return keys;
}

TEST(PositionLearning, OnlyTheNewestKeysAreLoaded) {
  TempDir dir;
  const std::string path = dir.file("ostrel.lrn");
  // Some hundred thousand records span many read chunks; key k is written
  // at line k, and key 7 again last. A line longer than any record sits in
  // the middle, and the first line has no line end before it.
  std::string text;
  for (std::uint64_t k = 1; k <= 100000; ++k) {
    text += learnedRecordLine(k, false, Score(k % 1000), 9, NullMove);
    // The long line follows key 99990, so a reader that wants the newest 20 keys has to get across
    // it.
    if (k == 99990) text += std::string(200000, 'x') + "\n";
  }
  text += learnedRecordLine(7, false, 1, 9, NullMove);
  dir.write("ostrel.lrn", text);

  // The limit counts different keys from the end of the file, but they are handed over in file
  // order.
  EXPECT_EQ(loadedKeys(path, 3), (std::vector<std::uint64_t>{99999, 100000, 7}));
  const std::vector<std::uint64_t> twenty = loadedKeys(path, 20);
  ASSERT_EQ(twenty.size(), 20u);
  // Keys 99982 to 100000 are 19, and the repeated key 7 makes 20.
  EXPECT_EQ(twenty.front(), 99982u) << "past the long line";
  const std::vector<std::uint64_t> all = loadedKeys(path, 1000000);
  // Key 7 occurs twice and counts once, at its later place, which is why it comes last.
  ASSERT_EQ(all.size(), 100000u);
  EXPECT_EQ(all.front(), 1u);
  EXPECT_EQ(all.back(), 7u);
  EXPECT_TRUE(loadedKeys(path, 0).empty());

  // A FIFO under the file's name is no file: nothing is read, nothing blocks.
  ASSERT_EQ(mkfifo(dir.file("fifo.lrn").c_str(), 0600), 0);
  EXPECT_TRUE(loadedKeys(dir.file("fifo.lrn"), 10).empty());
}

TEST(PositionLearning, LearnedPositionsReturnToTheTableAtEveryClear) {
  // This suite does not use the BookTest fixture, so the slider tables have to be set up before
  // any move is read.
  initSliderTables();
  TempDir dir;
  const std::string path = dir.file("ostrel.lrn");
  const Board board = afterMoves({"e4", "e5", "Nf3", "Nc6", "Bb5"});
  const Move reply = parseMoveAnyNotation(board, "Nf6");
  // The jump from 0 to 200 on the fourth move out of book is well above the threshold.
  const std::vector<LearningMove> log = ownMoves(0, {0, 0, 0, 200});
  // Four equal scores are not worth learning, and the call must then leave the disk alone.
  ASSERT_FALSE(learnPosition(board, hashKey(board.hashCode, 0), reply, ownMoves(0, {0, 0, 0, 0}), {}, path));
  EXPECT_FALSE(std::ifstream(path).good()) << "nothing to learn: no file";
  ASSERT_TRUE(learnPosition(board, hashKey(board.hashCode, 1), reply, log, {}, path));

  TranspositionTable tt;
  tt.setLearnedLoader([&](TranspositionTable& table) {
    // The table sets how many records it can take, so a long file hands over just the newest ones.
    loadLearnedFile(path, table.learnedCapacity(), [&](const LearnedRecord& r) {
      table.storeLearned(r.key, r.score, r.depth, r.from, r.to, r.promotion);
    });
  });
  tt.init(1 << 16);
  // The first round sees the table after init, the second after clear; both must have run the
  // loader.
  for (int round = 0; round < 2; ++round) {
    HashEntryCopy e;
    EXPECT_EQ(tt.probe(hashKey(board.hashCode, 0), 0, 1, e), NoHit) << "only the repeated position was learned";
    ASSERT_EQ(tt.probe(hashKey(board.hashCode, 1), 0, 1, e), Exact);
    EXPECT_TRUE(e.isLearned());
    EXPECT_EQ(e.score(), 200);
    // The depth of 10 in the log comes back as a draft of 40.
    EXPECT_EQ(e.draft(), 40);
    // A record carries no static evaluation, so the entry is marked as having none; the casts
    // bring the constant to the same 16-bit value.
    EXPECT_EQ(e.staticEval(), Score(std::int16_t(INVALID_SCORE)));
    // The record keeps squares and promotion, and the board supplies the rest of the move.
    EXPECT_TRUE(movesEqual(rebuildMove(board, e), reply));
    tt.clear();
  }
}

}  // namespace
}  // namespace ostrel::test
