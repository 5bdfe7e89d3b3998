/*
 * Checks Syzygy probing against known values, a file of endgames, damaged tables, racing threads
 * and the external fathom prober. A test names its directories with initTablebases, which replaces
 * the process-wide table set; files are opened and checked later, by the first probe that needs
 * them. probeWdlScore stands for the probe inside the search and probeRoot for the one that ranks
 * root moves. Loader complaints go through a message sink into a shared list, which the tests
 * drain to check that a fault is reported once and that good tables stay silent. Tests that need
 * real tables take them from a shared folder and damage only temporary copies.
 */
#include "tablebases/syzygy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/boards.h"
#include "common/damaged_tables.h"
#include "common/process.h"
#include "common/test_support.h"
#include "movegen/movegen.h"
#include "movegen/notation.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Guards messages, because a probe on any thread may load a table and report through collect.
std::mutex messageLock;
std::vector<std::string> messages;

// Has the plain function form the sink takes, and copies the text because a string_view does not
// own its characters.
void collect(std::string_view line) {
  std::lock_guard<std::mutex> lock(messageLock);
  messages.emplace_back(line);
}

// Hands over the list and empties it under one lock, so a check sees just what was said since the
// previous call.
std::vector<std::string> takeMessages() {
  std::lock_guard<std::mutex> lock(messageLock);
  return std::exchange(messages, {});
}

// The table set and the sink are global, so each test starts with an empty message list and ends
// with the tables freed and the sink removed.
class SyzygyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setTablebaseMessageSink(collect);
    takeMessages();
  }
  void TearDown() override {
    freeTablebases();
    setTablebaseMessageSink(nullptr);
  }
};

// Declares two strings in the caller's scope: for dir these are dirFile, the path of KQvK.rtbw,
// and dir, the folder that holds it. It expands to several statements, so it cannot be the body of
// an unbraced if.
#define REQUIRE_TABLES(dir)                             \
  OSTREL_REQUIRE_SHARED(dir##File, "syzygy/KQvK.rtbw"); \
  const std::string dir = fs::path(dir##File).parent_path().string()

// The count argument overwrites whatever the FEN gave, so a position without it is probed as if a
// capture or pawn move had just been made.
Board boardAt(const std::string& fen, int fiftyMoveCount = 0) {
  Board b = test::fromFen(fen);
  b.fiftyMoveCount = fiftyMoveCount;
  return b;
}

std::string san(const Board& b, Move m) { return moveText(b, m, SanFormat); }

// Checked with an independent prober: the stored value, the value after
// captures and en passant, and the DTZ.
struct Vector {
  const char* fen;
  // Values are from the side to move, from -2 for a loss to 2 for a win. dtz has the same sign and
  // counts plies to the next capture or pawn move, or to mate.
  int raw, wdl, dtz;
};
// raw may differ from wdl because a table need not store the true value when a capture decides,
// and it knows nothing of en passant. In "8/2k5/8/8/8/4Qr2/6K1/8 b" the stored value is -2, but
// Rxe3 wins the queen, so wdl is 2 and dtz is 1.
constexpr Vector Vectors[] = {
    {"8/8/1k6/8/7K/8/Q7/8 w - -", 2, 2, 15},         // single-value sub-table
    {"7k/8/2Q5/8/8/8/8/K7 b - -", -2, -2, -16},      // DTZ side not stored: loss search
    {"3B4/K7/8/k3N3/8/8/8/8 b - -", -2, -2, -53},    // order 1, DTZ stores table-black
    {"8/6k1/4K3/6B1/8/8/5N2/8 w - -", 2, 2, 20},     // win search over piece moves
    {"4k3/8/B3NK2/8/8/8/8/8 w - -", 2, 2, 1},        // a mate in one counts 1
    {"8/8/8/8/8/1q3k2/8/2R4K w - -", -2, -2, -8},    // colour swap, side 1, value map
    {"8/2k5/8/8/8/4Qr2/6K1/8 b - -", -2, 2, 1},      // a capture changes the value
    {"8/8/5K2/4B3/3k4/1B6/8/8 b - -", -2, -2, -25},  // king-pair encoding
    {"4b3/6k1/8/8/8/8/7b/4K3 b - -", 2, 2, 28},
    {"K5n1/8/8/7n/k7/8/8/8 w - -", 0, 0, 0},
    {"8/8/1k6/8/2R2R2/8/6K1/8 w - -", 2, 2, 5},
    {"8/4r3/8/K7/4R3/8/8/5k2 w - -", 0, 2, 1},  // symmetric, White to move
    {"4k1KR/8/8/8/5r2/8/8/8 b - -", 2, 2, 7},   // symmetric, Black to move
    {"8/8/8/3Kn3/8/8/4k3/N7 b - -", 0, 0, 0},
    {"8/8/K4k2/7q/8/8/7Q/8 b - -", 0, 2, 1},
    {"8/8/3b4/6K1/8/8/1Q6/1k6 b - -", -2, 0, 0},  // a capture saves the draw
    {"8/5k2/8/8/1K6/P7/8/8 w - -", 2, 2, 7},      // pawn sub-tables a, b, d
    {"5k2/8/8/8/8/1P6/K7/8 b - -", -2, -2, -12},
    {"8/6k1/8/8/8/7K/3P4/8 w - -", 2, 2, 11},
    {"8/4p3/3k4/5K2/8/8/8/8 w - -", -2, -2, -10},  // Black's pawn: swap and file mirror
    {"8/8/2K4k/2P5/7P/8/8/8 b - -", -2, -2, -4},   // two lead pawns
    {"8/5p2/8/5B2/8/1k6/8/5K2 w - -", 0, 0, 0},    // lead pawn of the table's black
    {"8/8/8/4p2K/8/7P/k7/8 w - -", 2, 2, 5},       // second pawn group
    {"5K2/8/8/8/2pP4/8/2k5/8 b - d3", 0, 2, 1},    // en passant wins
    {"8/8/8/5kpP/K7/8/8/8 w - g6", -2, 0, 0},      // en passant saves the draw
    {"8/3K4/8/8/2k2Pp1/8/8/8 b - f3", 2, 2, 1},    // en passant only shortens the DTZ
    {"8/8/8/8/8/2k5/8/K7 w - -", 0, 0, 0},         // kings alone
};

TEST_F(SyzygyTest, ProbesMatchReferenceVectors) {
  REQUIRE_TABLES(dir);
  const TablebaseSetup setup = initTablebases(dir, "");
  EXPECT_EQ(setup.largest, 4);
  EXPECT_EQ(setup.message, "found 4-man Syzygy tablebases in directory " + dir);
  for (const Vector& v : Vectors) {
    SCOPED_TRACE(v.fen);
    const Board b = boardAt(v.fen);
    // The start values lie outside what a probe can give here, so a probe that returns true
    // without writing its result fails the comparison.
    int raw = 9, wdl = 9, dtz = 999;
    EXPECT_TRUE(probeWdlTable(b, raw));
    EXPECT_TRUE(probeWdlValue(b, wdl));
    EXPECT_TRUE(probeDtzValue(b, dtz));
    EXPECT_EQ(raw, v.raw);
    EXPECT_EQ(wdl, v.wdl);
    EXPECT_EQ(dtz, v.dtz);
    // The sign of wdl is enough here, since the vectors hold no -1 or 1, the values for results
    // changed by the fifty-move rule.
    EXPECT_EQ(probeWdlScore(b, true), v.wdl > 0 ? TABLEBASE_WIN : v.wdl < 0 ? TABLEBASE_LOSS : 0);
    TablebaseRoot root;
    ASSERT_TRUE(probeRoot(b, root));
    // The class is the WDL value moved up to 0..4, so a loss of -2 becomes 0. This holds because
    // the fifty-move count is 0; RootCases shows how a higher count changes the class.
    EXPECT_EQ(root.tbClass, v.wdl + 2);
    EXPECT_EQ(root.rootDtz, v.dtz);
  }
  EXPECT_TRUE(takeMessages().empty());
}

TEST_F(SyzygyTest, EveryEndgameFileValueAndRootClassMatches) {
  REQUIRE_TABLES(dir);
  OSTREL_REQUIRE_SHARED(epd, "epd/syzygy-endgame.epd");
  initTablebases(dir, "");
  std::ifstream in(epd);
  int checked = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    SCOPED_TRACE(line);
    std::istringstream fields(line);
    std::string fen, field;
    for (int i = 0; i < 4 && fields >> field; ++i) fen += (i ? " " : "") + field;
    // An opcode that is absent from the line leaves a value here that no probe returns, so the row
    // fails instead of passing unchecked.
    int want[3] = {9, 9, 999};  // wdl_table, wdl, dtz
    for (std::string op; fields >> op;) {
      const int slot = op == "wdl_table" ? 0 : op == "wdl" ? 1 : op == "dtz" ? 2 : -1;
      // The operand is read even for an unknown opcode, to keep the pairs in step. std::stoi stops
      // at the first character after the number, so a closing semicolon does no harm.
      fields >> field;
      if (slot >= 0) want[slot] = std::stoi(field);
    }
    const Board b = boardAt(fen);
    int raw = 9, wdl = 9, dtz = 999;
    // The chain stops at the first failed probe; the later values then keep their start values and
    // fail below as well.
    EXPECT_TRUE(probeWdlTable(b, raw) && probeWdlValue(b, wdl) && probeDtzValue(b, dtz));
    EXPECT_EQ(raw, want[0]);
    EXPECT_EQ(wdl, want[1]);
    EXPECT_EQ(dtz, want[2]);
    TablebaseRoot root;
    ASSERT_TRUE(probeRoot(b, root));
    EXPECT_EQ(root.tbClass, want[1] + 2);
    // Every allowed move keeps the root's class, and no other move does.
    int keep = 0;
    for (int i = 0; i < root.rankedCount; ++i) keep += root.ranked[i].tbClass == root.tbClass;
    EXPECT_EQ(root.allowedCount, keep);
    // The search restricts its root moves by these words.
    Board copy = b;
    Move legal[MoveGenerator::MaxMoves];
    MoveGenerator gen(copy);
    const int n = gen.generateLegal(legal);
    // The ranking must cover every legal move, not just those that keep the result.
    EXPECT_EQ(n, root.rankedCount);
    // Each allowed move has to match exactly one legal move by key: no match would drop it from
    // the search, and two would let in a move that was not allowed.
    for (int i = 0; i < root.allowedCount; ++i)
      EXPECT_EQ(std::count_if(legal, legal + n, [&](Move m) { return rootKey(m) == rootKey(root.allowed[i]); }), 1)
          << san(b, root.allowed[i]);
    ++checked;
  }
  // Without this count an empty or shortened file would pass with little or nothing checked.
  EXPECT_EQ(checked, 200);
}

struct RootCase {
  const char* fen;
  int fiftyMoveCount;
  int tbClass;
  Score score;
  const char* best;
  int allowed;               // moves that keep the result
  const char* allowedMoves;  // listed when few, sorted
};
// The fifty-move count is added to the distance. For the two bishops 80 + 28 = 108 is past 100, so
// the win is cursed and scores 1, while at 72 the sum is exactly 100 and the score is still
// TABLEBASE_WIN.
constexpr RootCase RootCases[] = {
    {"7k/8/2Q5/8/8/8/8/K7 b - -", 0, TbLossClass, TABLEBASE_LOSS, "Kg7", 3, ""},
    {"4k3/8/B3NK2/8/8/8/8/8 w - -", 0, TbWinClass, TABLEBASE_WIN, "Bb5#", 17, ""},
    // 60 + 53 > 100: the loss is saved by the fifty-move rule, every move keeps it.
    {"3B4/K7/8/k3N3/8/8/8/8 b - -", 60, TbBlessedLossClass, -1, "Kb4", 3, ""},
    {"4b3/6k1/8/8/8/8/7b/4K3 b - -", 80, TbCursedWinClass, 1, "Bd6", 22, ""},
    // 72 + 28 = 100: still a win, but only the two fastest moves keep it.
    {"4b3/6k1/8/8/8/8/7b/4K3 b - -", 72, TbWinClass, TABLEBASE_WIN, "Bd6", 2, "Bd6 Kf6"},
    {"8/8/8/5kpP/K7/8/8/8 w - g6", 0, TbDrawClass, 0, "hxg6", 1, "hxg6"},
    {"8/8/8/5kpP/K7/8/8/8 w - g6", 99, TbDrawClass, 0, "hxg6", 1, "hxg6"},
    // Drawn: every drawing move is allowed.
    {"8/8/1k6/8/7K/8/6Q1/q7 w - -", 0, TbDrawClass, 0, nullptr, 17, ""},
};

TEST_F(SyzygyTest, RootClassesFollowTheFiftyMoveCount) {
  REQUIRE_TABLES(dir);
  initTablebases(dir, "");
  for (const RootCase& c : RootCases) {
    SCOPED_TRACE(std::string(c.fen) + " at " + std::to_string(c.fiftyMoveCount));
    const Board b = boardAt(c.fen, c.fiftyMoveCount);
    TablebaseRoot root;
    ASSERT_TRUE(probeRoot(b, root));
    EXPECT_EQ(root.tbClass, c.tbClass);
    EXPECT_EQ(root.score, c.score);
    // A null best marks a position where no particular move is expected; the one picked must still
    // be among the allowed moves, as checked below.
    if (c.best) {
      EXPECT_EQ(san(b, root.best), c.best);
    }
    std::set<std::string> allowed, sameClass;
    for (int i = 0; i < root.allowedCount; ++i) allowed.insert(san(b, root.allowed[i]));
    // No move can lead to a better class than the root itself has, so >= also catches a wrongly
    // ranked one: it would be in sameClass without being allowed.
    for (int i = 0; i < root.rankedCount; ++i)
      if (root.ranked[i].tbClass >= c.tbClass) sameClass.insert(san(b, root.ranked[i].move));
    EXPECT_EQ(allowed, sameClass);
    EXPECT_TRUE(allowed.count(san(b, root.best)));
    // A negative count would mean that the number is not checked, just as an empty allowedMoves
    // leaves the names unchecked.
    if (c.allowed >= 0) {
      EXPECT_EQ(root.allowedCount, c.allowed);
    }
    if (*c.allowedMoves) {
      std::string listed;
      // std::set iterates in sorted order, which is why allowedMoves has to be written sorted, as
      // in "Bd6 Kf6".
      for (const std::string& m : allowed) listed += (listed.empty() ? "" : " ") + m;
      EXPECT_EQ(listed, c.allowedMoves);
    }
  }
}

// At first 23 moves keep the win. Once the position has occurred before, moving back and forth
// among winning moves could end in a draw by repetition, so the choice shrinks to the one best
// move.
TEST_F(SyzygyTest, RepeatedRootAllowsOnlyTheBestMove) {
  REQUIRE_TABLES(dir);
  initTablebases(dir, "");
  Board b = boardAt("8/8/1k6/8/7K/8/Q7/8 w - -");
  TablebaseRoot root;
  ASSERT_TRUE(probeRoot(b, root));
  EXPECT_EQ(root.allowedCount, 23);
  // Both kings step away and back, so after four plies the starting position stands again with the
  // same side to move. The moves are played on b itself so that its history holds the repetition.
  for (const char* text : {"Kg3", "Kb5", "Kh4", "Kb6"}) {
    const Move m = parseMoveAnyNotation(b, text);
    ASSERT_FALSE(isNullMove(m)) << text;
    b.doMove(m);
  }
  // None of the four moves was a capture or a pawn move, so the count confirms that the line was
  // played as meant.
  ASSERT_EQ(b.fiftyMoveCount, 4);
  ASSERT_TRUE(probeRoot(b, root));
  ASSERT_EQ(root.allowedCount, 1);
  EXPECT_EQ(root.allowed[0], root.best);
  EXPECT_EQ(san(b, root.best), "Qc2");
}

// A WDL value is stored for a fifty-move count of zero, so inside the tree a higher count gives
// INVALID_SCORE, even 1. probeRoot also has the DTZ to work with and answers at other counts, as
// the test above shows at 4.
TEST_F(SyzygyTest, InTreeProbeOnlyAnswersProbablePositions) {
  REQUIRE_TABLES(dir);
  initTablebases(dir, "");
  struct Case {
    const char* fen;
    int fiftyMoveCount;
    Score score;
  } cases[] = {
      {"8/8/1k6/8/7K/8/Q7/8 w - -", 0, TABLEBASE_WIN},
      {"8/8/1k6/8/7K/8/Q7/8 b - -", 0, TABLEBASE_LOSS},
      {"8/8/8/8/8/2k5/8/K7 b - -", 0, 0},                   // kings alone: a draw, not a failure
      {"8/8/1k6/8/7K/8/Q7/8 w - -", 1, INVALID_SCORE},      // only right after a zeroing move
      {"4k3/8/8/8/8/8/8/R3K3 w Q -", 0, INVALID_SCORE},     // castling right
      {"k7/8/8/8/8/8/8/Q6K w - -", 0, INVALID_SCORE},       // the side not to move in check
      {"8/8/8/8/8/2k5/PPP5/K7 w - -", 0, INVALID_SCORE},    // no table of five men
      {"5K2/8/8/8/2pP4/8/2k5/8 b - d3", 0, TABLEBASE_WIN},  // won only through en passant
  };
  for (const Case& c : cases) {
    EXPECT_EQ(probeWdlScore(boardAt(c.fen, c.fiftyMoveCount), true), c.score) << c.fen;
    // The second argument must make no difference to any of these answers.
    EXPECT_EQ(probeWdlScore(boardAt(c.fen, c.fiftyMoveCount), false), c.score) << c.fen;
  }
  TablebaseRoot root;
  EXPECT_FALSE(probeRoot(boardAt("4k3/4Q3/4K3/8/8/8/8/8 b - -"), root));  // mated: no result
  EXPECT_FALSE(probeRoot(boardAt("4k3/8/8/8/8/8/8/R3K3 w Q -"), root));
}

// An empty as keeps the file's name. Another name plants one table's bytes where the loader
// expects a different table.
void copyTable(const std::string& from, const std::string& to, const std::string& name, const std::string& as = "") {
  fs::create_directories(to);
  fs::copy_file(from + "/" + name, to + "/" + (as.empty() ? name : as), fs::copy_options::overwrite_existing);
}

TEST_F(SyzygyTest, DirectoryListsAreSearchedInOrder) {
  REQUIRE_TABLES(dir);
  test::TempDir tmp;
  const std::string a = tmp.file("a"), b = tmp.file("b");
  // The first directory starts out empty, so the search has to go on to the second one to find
  // anything.
  fs::create_directories(a);
  for (const char* f : {"KQvK.rtbw", "KQvK.rtbz", "KRvKR.rtbw", "KRvKN.rtbw"}) copyTable(dir, b, f);
  const Board kqk = boardAt("8/8/1k6/8/7K/8/Q7/8 w - -");

  // Both ';' and ':' separate entries, and empty entries are skipped. The message still repeats
  // the list exactly as it was given.
  for (const std::string& path : {a + ";" + b, "::" + a + ":;" + b + ";"}) {
    SCOPED_TRACE(path);
    const TablebaseSetup setup = initTablebases(path, "");
    // Four files make three tables: KQvK.rtbz is the DTZ half of KQvK and adds none of its own.
    EXPECT_EQ(setup.tables, 3);  // the symmetric KRvKR once
    EXPECT_EQ(setup.largest, 4);
    EXPECT_EQ(setup.message, "found 4-man Syzygy tablebases in directory " + path);
    EXPECT_EQ(probeWdlScore(kqk, true), TABLEBASE_WIN);
  }
  // Relative entries are taken from the base directory.
  EXPECT_EQ(initTablebases("a;b", tmp.path()).tables, 3);
  EXPECT_EQ(probeWdlScore(kqk, true), TABLEBASE_WIN);
  // Either spelling means no tables, and the set from the previous call must be gone, not merely
  // left unextended.
  for (const char* none : {"", "<empty>"}) {
    const TablebaseSetup setup = initTablebases(none, tmp.path());
    EXPECT_EQ(setup.largest, 0);
    EXPECT_EQ(setup.message, "");
    EXPECT_EQ(largestTablebase(), 0);
    EXPECT_EQ(probeWdlScore(kqk, true), INVALID_SCORE);
  }
  // A copy in the first directory wins, even a damaged one.
  copyTable(dir, a, "KRvK.rtbw", "KQvK.rtbw");
  // The file in a is a whole KRvK table under KQvK's name. It must be turned down as corrupted,
  // and the good copy in b is not tried in its place.
  initTablebases(a + ";" + b, "");
  EXPECT_EQ(probeWdlScore(kqk, true), INVALID_SCORE);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Corrupted table."});
}

using test::overwrite;
using test::truncateBy;

TEST_F(SyzygyTest, DamagedFilesFailAloneAndQuietlyAfterTheFirstMessage) {
  REQUIRE_TABLES(dir);
  const Board kqk = boardAt("8/8/1k6/8/7K/8/Q7/8 w - -"), krk = boardAt("8/8/1k6/8/7K/8/R7/8 w - -");
  for (const test::TableDamage& c : test::tableDamages()) {
    SCOPED_TRACE(c.what);
    test::TempDir tmp;
    // KRvK is copied too and stays whole, to show that one bad file does not disable the others.
    for (const char* f : {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbw", "KRvK.rtbz"}) copyTable(dir, tmp.path(), f);
    // The damage has to be done before the first probe, which is what loads the file.
    c.damage(dir, tmp.file("KQvK.rtbw"));
    initTablebases(tmp.path(), "");
    EXPECT_EQ(probeWdlScore(kqk, true), INVALID_SCORE);
    TablebaseRoot root;
    EXPECT_FALSE(probeRoot(kqk, root));
    // Two failed probes have run by now, yet just one message may be there: the failure is
    // remembered and the file is not loaded again.
    std::vector<std::string> said = takeMessages();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(c.message), std::string::npos) << said[0];
    EXPECT_EQ(probeWdlScore(kqk, true), INVALID_SCORE);
    // A table of other men still answers after the KQvK failure, and the message list stays empty.
    EXPECT_EQ(probeWdlScore(krk, true), TABLEBASE_WIN);
    EXPECT_TRUE(takeMessages().empty());
  }
}

TEST_F(SyzygyTest, DamagedDtzFileFailsOnlyTheRootProbe) {
  REQUIRE_TABLES(dir);
  test::TempDir tmp;
  for (const char* f : {"KQvK.rtbw", "KQvK.rtbz"}) copyTable(dir, tmp.path(), f);
  // The WDL file stays whole. Only probeRoot needs the DTZ file, so it fails while probeWdlScore
  // still gives its win below.
  truncateBy(tmp.file("KQvK.rtbz"), 64);
  initTablebases(tmp.path(), "");
  const Board kqk = boardAt("8/8/1k6/8/7K/8/Q7/8 w - -");
  TablebaseRoot root;
  EXPECT_FALSE(probeRoot(kqk, root));
  EXPECT_FALSE(probeRoot(kqk, root));  // not retried
  // Taken before the WDL probe, so the one message can only come from the two root probes.
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Corrupted table."});
  EXPECT_EQ(probeWdlScore(kqk, true), TABLEBASE_WIN);
}

TEST_F(SyzygyTest, TableDeletedAfterStartIsReportedOnce) {
  REQUIRE_TABLES(dir);
  test::TempDir tmp;
  copyTable(dir, tmp.path(), "KQvK.rtbw");
  initTablebases(tmp.path(), "");
  // initTablebases has noted the file but not opened it. Removing it now therefore makes the first
  // probe fail, and the second one must stay silent.
  fs::remove(tmp.file("KQvK.rtbw"));
  const Board kqk = boardAt("8/8/1k6/8/7K/8/Q7/8 w - -");
  EXPECT_EQ(probeWdlScore(kqk, true), INVALID_SCORE);
  EXPECT_EQ(probeWdlScore(kqk, true), INVALID_SCORE);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Could not find KQvK.rtbw"});
}

// Files made here, so no reference tables are needed: a header whose piece
// codes name no man (type 0 or 7) once wrote past the loader's count table.
TEST_F(SyzygyTest, HeadersWithCodesOfNoManAreCorrupted) {
  const std::string magic = "\x71\xe8\x23\x5d";
  std::string pawnFiles;  // four files of order and codes
  // The explicit length is needed because the bytes start with a zero, where a plain literal would
  // end at once and give an empty string. The headers below pass their lengths for the same
  // reason.
  for (int file = 0; file < 4; ++file) pawnFiles += std::string("\x00\x0f\x0f\x0f", 4);
  struct Case {
    const char* table;
    const char* fen;
    std::string header;  // after the magic: flags, order and piece bytes
  } cases[] = {
      {"KQvK", "8/8/1k6/8/7K/8/Q7/8 w - -", std::string("\x01\x00\x0f\x0f\x0f", 5)},
      {"KQvK", "8/8/1k6/8/7K/8/Q7/8 w - -", std::string("\x01\x00\x07\x07\x07", 5)},
      {"KQvK", "8/8/1k6/8/7K/8/Q7/8 w - -", std::string("\x01\x00\x00\x00\x00", 5)},
      {"KQvK", "8/8/1k6/8/7K/8/Q7/8 w - -", std::string("\x01\x00\x85\x9e\x06", 5)},  // side 1 list
      {"KPvK", "8/5k2/8/8/1K6/P7/8/8 w - -", "\x03" + pawnFiles},
  };
  for (const Case& c : cases) {
    // Several cases share the KQvK name, so the index from the pointer difference tells them apart
    // in a failure.
    SCOPED_TRACE(std::string(c.table) + ", case " + std::to_string(&c - cases));
    test::TempDir tmp;
    std::string bytes = magic + c.header;
    bytes.resize(80, '\0');
    tmp.write(std::string(c.table) + ".rtbw", bytes);
    // The table is counted although its header is bad, since the content is not examined until the
    // probe on the next line.
    EXPECT_EQ(initTablebases(tmp.path(), "").tables, 1);
    EXPECT_EQ(probeWdlScore(boardAt(c.fen), true), INVALID_SCORE);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Corrupted table."});
  }
}

// Random positions of the given materials (legal, no castling).
std::vector<Board> randomBoards(int count, std::uint64_t seed, const std::vector<std::vector<Piece>>& materials) {
  // A fixed seed gives the same boards on every run, so a failure can be repeated.
  std::mt19937_64 rng(seed);
  std::vector<Board> out;
  // Rejected positions do not count, so the loop runs until enough are found. The materials list
  // must not be empty, because its size is a divisor, and must allow some legal position.
  while (int(out.size()) < count) {
    const auto& men = materials[rng() % materials.size()];
    Board b(Board::RawTag{});
    std::string rows[8];
    Piece cells[64] = {};
    bool ok = true;
    for (Piece p : men) {
      const Square sq = Square(rng() % 64);
      // A taken square or a pawn on the first or last rank spoils the whole attempt; the man is
      // not placed again elsewhere.
      if (cells[sq] || (pieceType(p) == Pawn && (rankOf(sq) == 0 || rankOf(sq) == 7))) ok = false;
      cells[sq] = p;
    }
    if (!ok) continue;
    std::string fen;
    for (int r = 7; r >= 0; --r) {
      for (int f = 0; f < 8; ++f) {
        const Piece p = cells[r * 8 + f];
        // Each empty square is written as its own '1', so an empty rank reads "11111111" and no
        // run of empty squares has to be counted.
        const char ch = p ? PieceLetters[pieceType(p)] : '1';
        fen += p && pieceColor(p) == Black ? char(std::tolower(ch)) : ch;
      }
      if (r) fen += '/';
    }
    fen += rng() & 1 ? " w - -" : " b - -";
    Board board;
    // The second test drops positions where the side to move could take the king, meaning that the
    // other side has left its king in check.
    if (!board.setFromFen(fen) || board.anyAttacks(board.kingSquare[opponent(board.sideToMove)], board.sideToMove))
      continue;
    out.push_back(board);
  }
  return out;
}

// Each set has four men, and one gives the extra men to Black, so that KBNvK is probed with
// colours swapped.
const std::vector<std::vector<Piece>> SomeMaterials = {
    {makePiece(White, King), makePiece(Black, King), makePiece(White, Queen), makePiece(Black, Rook)},
    {makePiece(White, King), makePiece(Black, King), makePiece(White, Pawn), makePiece(Black, Pawn)},
    {makePiece(White, King), makePiece(Black, King), makePiece(Black, Bishop), makePiece(Black, Knight)},
    {makePiece(White, King), makePiece(Black, King), makePiece(White, Rook), makePiece(White, Pawn)},
};

// No score is compared, because damaged bytes may still yield some value. The test passes if the
// probes end without a crash or a report from a memory checker.
TEST_F(SyzygyTest, CorruptedContentNeverReadsOutsideTheFile) {
  REQUIRE_TABLES(dir);
  const std::vector<Board> boards = randomBoards(300, 7, SomeMaterials);
  std::mt19937_64 rng(99);
  for (int round = 0; round < 12; ++round) {
    test::TempDir tmp;
    // Besides the tables of SomeMaterials, the list has some that their moves lead to: KBvK after
    // a capture in KBNvK, or KQvKP after a promotion in KPvKP.
    for (const char* f :
         {"KQvKR", "KPvKP", "KBNvK", "KRPvK", "KQvK", "KRvK", "KBvK", "KNvK", "KPvK", "KQvKP", "KRvKP"}) {
      for (const char* ext : {".rtbw", ".rtbz"}) {
        const std::string name = std::string(f) + ext;
        copyTable(dir, tmp.path(), name);
        // Bytes in the headers and anywhere in the file, the size kept.
        const std::uintmax_t size = fs::file_size(tmp.file(name));
        for (int i = 0; i < 6; ++i) {
          // The first three hits fall on offsets 5 to 204, past the magic, so that they reach the
          // header fields behind that check; the other three may fall anywhere. The min below
          // keeps a hit inside a short file.
          const std::size_t at = i < 3 ? 5 + rng() % 200 : rng() % size;
          overwrite(tmp.file(name), std::min<std::size_t>(at, size - 1), std::string(1, char(rng())));
        }
      }
    }
    initTablebases(tmp.path(), "");
    TablebaseRoot root;
    for (const Board& b : boards) {
      probeWdlScore(b, true);
      probeRoot(b, root);
    }
  }
  // How many messages appear depends on where the bytes fell, so they are dropped unchecked.
  takeMessages();
}

TEST_F(SyzygyTest, ConcurrentFirstProbesAgreeWithOneThread) {
  REQUIRE_TABLES(dir);
  const std::vector<Board> boards = randomBoards(400, 11, SomeMaterials);
  initTablebases(dir, "");
  std::vector<Score> expected;
  // These single-threaded answers are the reference, and collecting them loads tables. That is why
  // the set is initialised again before the threads start.
  for (const Board& b : boards) expected.push_back(probeWdlScore(b, true));
  initTablebases(dir, "");  // nothing mapped: the threads race to load
  std::vector<std::thread> threads;
  // Every thread adds to its own element, so the counters need no lock; they are read only after
  // the join.
  std::vector<int> wrong(6, 0);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < boards.size(); ++i) {
        // Thread t starts 67 * t boards further on and wraps round: thread 5 begins at 335 and
        // still visits all 400. The threads thus ask for different tables at the same time.
        const std::size_t k = (i + std::size_t(t) * 67) % boards.size();
        wrong[t] += probeWdlScore(boards[k], true) != expected[k];
      }
    });
  for (auto& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
  // Two failed probes would also agree, so this makes sure the reference holds real answers.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), INVALID_SCORE), 0);
}

// Needs no fixture, as the comparison runs in a child process and this one neither loads tables
// nor collects messages.
TEST(SyzygyFathom, RandomPositionsAgreeWithFathom) {
  REQUIRE_TABLES(dir);
  if (!fs::exists("/usr/games/fathom")) GTEST_SKIP() << "fathom not installed";
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 not installed";
  test::ProcessSpec job("/bin/bash", {std::string(OSTREL_SOURCE_DIR) + "/tools/syzygy-vs-fathom.sh", "1500", "424242",
                                      dir, OSTREL_TOOL_BINARY});
  job.timeout = std::chrono::seconds(300);
  const test::ProcessResult r = test::runProcess(job);
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  // The space before the zero matters: without it "10 disagree" would match too.
  EXPECT_NE(r.out.find(" 0 disagree"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace ostrel
