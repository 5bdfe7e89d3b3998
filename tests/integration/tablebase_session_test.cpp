// The engine with Syzygy tables: the eval command, UCI searches, draw
// offers, path changes and damaged table files, driven through the binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "common/boards.h"
#include "common/damaged_tables.h"
#include "common/process.h"
#include "common/test_support.h"
#include "core/board.h"
#include "movegen/notation.h"
#include "tablebases/syzygy.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Expands to two declarations, the path of the KQvK file and then `dir`, the directory holding it,
// so it needs a braced scope and a semicolon from the caller.
#define REQUIRE_TABLES(dir)                             \
  OSTREL_REQUIRE_SHARED(dir##File, "syzygy/KQvK.rtbw"); \
  const std::string dir = fs::path(dir##File).parent_path().string()

// Both FENs stop after the en passant field. The engine is expected to print them with the
// counters filled in, as "0 1".
const char* const KqkWin = "8/8/1k6/8/7K/8/Q7/8 w - -";
const char* const KqkLoss = "8/8/1k6/8/7K/8/Q7/8 b - -";

// A final newline adds no empty line, so tests can index from the end of the result; empty text
// gives no lines at all.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool hasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = linesOf(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int countLines(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = linesOf(text);
  return int(std::count(lines.begin(), lines.end(), line));
}

// True when `expected` stands in `text` as consecutive lines.
bool hasLinesInOrder(const std::string& text, const std::vector<std::string>& expected) {
  // An empty `expected` matches at the first line, so cases that leave it out pass on any output
  // that is not empty.
  const std::vector<std::string> lines = linesOf(text);
  return std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end();
}

ProcessResult engine(std::vector<InputPiece> input, std::vector<std::string> args = {}) {
  ProcessSpec job(OSTREL_BINARY, std::move(args), std::move(input));
  job.timeout = 60s;
  return runProcess(job);
}

// The moves the tables allow at the root of `fen`, in UCI form.
std::vector<std::string> tableMoves(const std::string& dir, const std::string& fen) {
  // Probes inside the test process, not through the engine, so the expected moves do not come from
  // the output under test. The tables are freed again before returning, and a failed probe gives
  // an empty list, which the caller has to rule out.
  initTablebases(dir, "");
  TablebaseRoot root;
  std::vector<std::string> moves;
  if (probeRoot(fromFen(fen), root))
    for (int i = 0; i < root.allowedCount; ++i) moves.push_back(moveText(fromFen(fen), root.allowed[i], UciFormat));
  freeTablebases();
  return moves;
}

// Each case runs a fresh engine on a one-line position file, with "egtpath" sent first only when
// the case wants tables. The output is checked for consecutive lines, for lines anywhere and for
// lines that must not appear.
TEST(TablebaseSession, EvalPrintsWhatTablesBitbaseDrawRulesAndEvaluationSay) {
  REQUIRE_TABLES(dir);
  TempDir tmp;
  struct Case {
    const char* what;
    const char* position;
    bool tables;
    std::vector<std::string> inOrder;  // consecutive lines
    std::vector<std::string> present, absent;
  };
  // The eval also prints the position mirrored: ranks flipped, files kept, colours and side to
  // move swapped. The queen on a2 becomes a black queen on a7, the white king on h4 a black king
  // on h5, and an en passant square d6 becomes d3.
  const std::vector<Case> cases = {
      {"won for the side to move",
       KqkWin,
       true,
       {"score = +TbWin (from Syzygy tablebases)", "8/8/1k6/8/7K/8/Q7/8 w - - 0 1"},
       {"8/q7/8/7k/8/1K6/8/8 b - - 0 1"},
       {}},
      {"lost for the side to move",
       KqkLoss,
       true,
       {"score = -TbLoss (from Syzygy tablebases)", "8/8/1k6/8/7K/8/Q7/8 b - - 0 1"},
       {"8/q7/8/7k/8/1K6/8/8 w - - 0 1"},
       {}},
      {"a table draw that is also a static draw",
       "8/8/1k6/8/7K/8/N7/8 w - -",
       true,
       {"score = +0.00 (from Syzygy tablebases)", "position evaluates to draw (statically)",
        "8/8/1k6/8/7K/8/N7/8 w - - 0 1"},
       {},
       {}},
      {"tables off",
       KqkWin,
       false,
       {},
       {"8/8/1k6/8/7K/8/Q7/8 w - - 0 1"},
       {"score = +TbWin (from Syzygy tablebases)"}},
      {"more men than any table", "4k3/8/8/8/7K/8/QQR5/8 w - -", true, {}, {"8/qqr5/8/7k/8/8/8/4K3 b - - 0 1"}, {}},
      {"king and pawn against king, won",
       "3k4/8/3K4/3P4/8/8/8/8 w - -",
       false,
       {"bitbase score=+240.19", "3k4/8/3K4/3P4/8/8/8/8 w - - 0 1"},
       {},
       {"position evaluates to draw (statically)"}},
      {"king and pawn against king, drawn", "3k4/8/3P4/3K4/8/8/8/8 b - -", false, {"bitbase score=+0.00"}, {}, {}},
      {"castling rights and en passant mirrored",
       "r3k2r/8/8/3pP3/8/8/8/R3K2R w KQkq d6",
       true,
       {"r3k2r/8/8/3pP3/8/8/8/R3K2R w KQkq d6 0 1"},
       {"r3k2r/8/8/8/3Pp3/8/8/R3K2R b KQkq d3 0 1"},
       {"bitbase score=+0.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tmp.write("position.fen", std::string(c.position) + "\n");
    const std::string tables = c.tables ? "egtpath syzygy " + dir + "\n" : "";
    ProcessResult r = engine({{tables + "eval " + tmp.file("position.fen") + "\nquit\n"}});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(hasLinesInOrder(r.out, c.inOrder)) << r.out;
    for (const std::string& line : c.present) EXPECT_TRUE(hasLine(r.out, line)) << line << "\n" << r.out;
    for (const std::string& line : c.absent) EXPECT_FALSE(hasLine(r.out, line)) << line << "\n" << r.out;
    // Both positions are followed by their score, then the network's.
    const std::vector<std::string> lines = linesOf(r.out);
    // The size check also keeps the unsigned subtractions below from wrapping. Indexing from the
    // end works however many table, bitbase or draw lines a case prints earlier: the last two
    // lines belong to the mirrored position, the fourth and fifth from the end to the position
    // itself.
    ASSERT_GE(lines.size(), 7u) << r.out;
    EXPECT_NE(lines[lines.size() - 2].find('.'), std::string::npos) << r.out;
    EXPECT_EQ(lines[lines.size() - 1].rfind("network ", 0), 0u) << r.out;
    EXPECT_NE(lines[lines.size() - 5].find('.'), std::string::npos) << r.out;
    EXPECT_EQ(lines[lines.size() - 4].rfind("network ", 0), 0u) << r.out;
  }
}

// The engine's next move shows which position the game board holds: the
// game's own, whatever the file held.
TEST(TablebaseSession, EvalLeavesTheGameAlone) {
  // White's men in the game stand on e1 and e2, while in the files they stand only on a1, f2, h1
  // or h8. A move made from a file's position therefore cannot parse as legal in the game's
  // position.
  TempDir tmp;
  const std::string start = "4k3/8/8/8/8/8/4P3/4K3 w - -";  // the game before the eval
  struct Case {
    const char* what;
    const char* file;     // written to position.fen; null: no file
    const char* command;  // after "eval "
    bool refused;
  } cases[] = {
      {"read and evaluated", "7k/8/8/8/8/8/5Q2/K7 w - -", "position.fen", false},
      {"missing file", nullptr, "missing.fen", true},
      {"bad text", "not a position", "position.fen", true},
      {"no black king", "8/8/8/8/8/8/5Q2/K7 w - -", "position.fen", true},
      {"the side not to move in check", "7k/8/8/8/8/8/5Q2/K6R w - -", "position.fen", true},
      {"a pawn on the last rank", "k6P/8/8/8/8/8/8/K7 w - -", "position.fen", true},
      {"no file name", nullptr, "", false},
      {"a directory", nullptr, "folder", true},
      {"a FIFO, which must not be waited on", nullptr, "fifo", true},
  };
  fs::create_directory(tmp.file("folder"));
  // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
  // engine until the timeout.
  ASSERT_EQ(mkfifo(tmp.file("fifo").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The directory is shared by all cases, so the file of the case before must go first.
    fs::remove(tmp.file("position.fen"));
    if (c.file) tmp.write("position.fen", std::string(c.file) + "\n");
    const std::string name = *c.command ? tmp.file(c.command) : "";
    // "easy" turns pondering off and "sd 2" keeps the search short; "go" makes the engine move for
    // White from whatever board it holds after the eval.
    ProcessResult r = engine({{"xboard\nprotover 2\neasy\nsetboard " + start + "\neval " + name + "\nsd 2\ngo\n"}});
    EXPECT_EQ(countLines(r.out, "File not found, or bad format."), c.refused ? 1 : 0) << r.out;
    const std::vector<std::string> lines = linesOf(r.out);
    auto move =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("move ", 0) == 0; });
    ASSERT_NE(move, lines.end()) << r.out;
    const Board board = fromFen(start);
    // The first five characters are "move "; the rest must be a legal move for White in the
    // position set before the eval.
    EXPECT_NE(parseMove(board, board.sideToMove, UciFormat, move->substr(5)), NullMove) << *move;
  }
}

// The output of each search, up to and including its bestmove line.
std::vector<std::string> searches(const std::string& text) {
  // Starts with one open part and opens another after each bestmove line. The last part holds only
  // what followed the final bestmove, so it is dropped: two bestmove lines make three parts, of
  // which two are returned. Text before the first search stays in the first part.
  std::vector<std::string> parts(1);
  for (const std::string& line : linesOf(text)) {
    parts.back() += line + "\n";
    if (line.rfind("bestmove ", 0) == 0) parts.emplace_back();
  }
  parts.pop_back();
  return parts;
}

// Skips the nine characters of "bestmove " and stops at the next space or newline, so "bestmove
// a2a3 ponder b6c6" gives "a2a3". Without a bestmove the result is empty.
std::string bestmoveOf(const std::string& search) {
  const std::size_t at = search.find("bestmove ");
  return at == std::string::npos ? "" : search.substr(at + 9, search.find_first_of(" \n", at + 9) - at - 9);
}

// One engine process runs five searches in a row: the three cases, then a root outside the tables,
// then the won root with tables switched off. The parts of the output are matched to them by
// position, so the order of the commands matters.
TEST(TablebaseSession, UciSearchKeepsTheTableResultAndCountsHits) {
  REQUIRE_TABLES(dir);
  const std::vector<std::string> winning = tableMoves(dir, KqkWin);
  ASSERT_FALSE(winning.empty());
  // The last case depends on this: if a2a7 were among the table moves, the filter would keep it
  // and no warning would come.
  ASSERT_EQ(std::count(winning.begin(), winning.end(), "a2a7"), 0);  // Qa7 loses the queen
  struct Case {
    const char* what;
    const char* commands;
    std::vector<std::string> bestmoves;  // any of these
    bool warning;                        // the filtering left no move
    bool tbhits;
  };
  const std::string kqk = std::string("position fen ") + KqkWin + "\n";
  // Five men: the root is not in the tables, captures lead into them.
  const std::string fiveMen = "position fen 8/8/4k3/8/8/2r5/8/KQ1R4 w - -\n";
  // With a2a7 and a2a3 to choose from, the table filter leaves only a2a3. With a2a7 alone it
  // leaves nothing, so the engine must warn, skip the table result and still play the move it was
  // asked to search.
  const std::vector<Case> cases = {
      {"a won root", "go depth 8\n", winning, false, true},
      {"searchmoves and the table moves in common", "go depth 6 searchmoves a2a7 a2a3\n", {"a2a3"}, false, true},
      {"searchmoves sharing no move with the tables", "go depth 6 searchmoves a2a7\n", {"a2a7"}, true, false},
  };
  std::string input = "uci\nsetoption name SyzygyTbPath value " + dir + "\n";
  for (const Case& c : cases) input += kqk + c.commands;
  // The options stay set for the rest of the session, so switching tables off has to come last,
  // after the search that counts hits inside the tree.
  input += fiveMen + "setoption name SyzygyProbeDepth value 1\ngo depth 6\n";
  input += "setoption name Use tablebases value false\n" + kqk + "go depth 6\n";
  ProcessResult r = engine({{input}}, {"-t"});
  const std::vector<std::string> parts = searches(r.out);
  ASSERT_EQ(parts.size(), cases.size() + 2) << r.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string& part = parts[i];
    EXPECT_NE(std::find(c.bestmoves.begin(), c.bestmoves.end(), bestmoveOf(part)), c.bestmoves.end()) << part;
    EXPECT_EQ(part.find("# warning: no moves after Syzygy move filtering") != std::string::npos, c.warning) << part;
    EXPECT_EQ(part.find("# tb hit, score=+TbWin") != std::string::npos, !c.warning) << part;
    EXPECT_EQ(part.find(" tbhits ") != std::string::npos, c.tbhits) << part;
  }
  // The five-man root gives no table hit of its own, so the hits counted here must come from
  // positions reached by captures. The last count printed is read, starting after the eight
  // characters of " tbhits ".
  const std::string& inTree = parts[cases.size()];
  EXPECT_EQ(inTree.find("# tb hit"), std::string::npos) << inTree;
  std::size_t at = inTree.rfind(" tbhits ");
  ASSERT_NE(at, std::string::npos) << inTree;
  EXPECT_GT(std::stoul(inTree.substr(at + 8)), 1u) << inTree;
  EXPECT_EQ(parts.back().find("tbhits"), std::string::npos) << parts.back();
}

TEST(TablebaseSession, DrawOfferAcceptedWhenTheTablesSayDraw) {
  REQUIRE_TABLES(dir);
  // The only move takes the queen: king and rook pawn against a king that
  // reaches the corner.
  for (bool tables : {true, false}) {
    SCOPED_TRACE(tables ? "with tables" : "without tables");
    std::string input = "xboard\nprotover 2\neasy\n";
    if (tables) input += "egtpath syzygy " + dir + "\n";
    input += "setboard 4k3/8/8/8/8/8/P5q1/7K w - - 0 1\nsd 6\ngo\n";
    Dialogue dialogue(OSTREL_BINARY);
    dialogue.send(input);
    dialogue.expect("move ");
    // The offer goes out only once the move has been seen, when king and pawn against king is on
    // the board. The pong shows that the offer has been dealt with, so a missing answer really is
    // a refusal.
    dialogue.send("draw\nping 1\n");
    dialogue.expect("pong 1");
    ProcessResult r = dialogue.finish();
    EXPECT_TRUE(hasLine(r.out, "move h1g2")) << r.out;
    EXPECT_EQ(countLines(r.out, "offer draw"), tables ? 1 : 0) << r.out;
  }
}

// Every search opens the tables "egtpath" named, also an analysis or a
// hint's own search sent before any other.
TEST(TablebaseSession, AnalysisAndHintOpenTheTablesNamedBefore) {
  REQUIRE_TABLES(dir);
  const struct {
    const char* line;
    const char* answer;
  } cases[] = {{"analyze", " 1 "}, {"hint", "Hint: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Dialogue dialogue(OSTREL_BINARY);
    dialogue.send("xboard\nprotover 2\nnew\nforce\npost\negtpath syzygy " + dir + "\nsetboard " + KqkWin + "\n" +
                  c.line + "\n");
    dialogue.expect(c.answer);
    dialogue.send("exit\nping 1\n");
    dialogue.expect("pong 1");
    const ProcessResult r = dialogue.finish();
    // Comparing the whole of standard error also catches tables opened a second time or any other
    // complaint.
    EXPECT_EQ(r.err, "found 4-man Syzygy tablebases in directory " + dir + "\n");
  }
}

TEST(TablebaseSession, TablesOpenOnceFromEachNewPath) {
  REQUIRE_TABLES(dir);
  TempDir tmp, few;
  // This directory has only king and rook against king, so it is reported as 3-man and cannot
  // answer for the queen position.
  for (const char* f : {"KRvK.rtbw", "KRvK.rtbz"}) fs::copy_file(dir + "/" + f, few.file(f));
  tmp.write("kqk.fen", std::string(KqkWin) + "\n");
  // A front end's relative path is meant from the working directory.
  const std::string relative = fs::relative(dir, tmp.path()).string();
  const std::string eval = "eval " + tmp.file("kqk.fen") + "\n";
  // Three evals of the same position: the first path lacks the queen table, the second has it, and
  // the third eval comes after tables are switched off. Only the second may print the table win.
  // The repeated "isready" must not open the tables again.
  ProcessSpec job(OSTREL_BINARY, {},
                  {{"uci\nsetoption name SyzygyTbPath value " + few.path() + "\nisready\n" + eval +
                    "setoption name SyzygyTbPath value " + relative + "\nisready\nisready\n" + eval +
                    "setoption name Use tablebases value false\n" + eval + "quit\n"}});
  job.workingDirectory = tmp.path();
  ProcessResult r = runProcess(job);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(linesOf(r.err), (std::vector<std::string>{
                                "found 3-man Syzygy tablebases in directory " + few.path(),
                                "found 4-man Syzygy tablebases in directory " + tmp.file(relative),
                            }));
  EXPECT_EQ(countLines(r.out, "score = +TbWin (from Syzygy tablebases)"), 1) << r.out;
}

// A directory without tables is most often a mistyped path: both protocols
// say so where the front end shows it, once per path.
TEST(TablebaseSession, DirectoryWithoutTablesIsReported) {
  TempDir empty;
  const std::string said = "no Syzygy tablebases in directory " + empty.path();
  // Two searches with the same path must give a single message.
  ProcessResult r = engine({{"uci\nsetoption name SyzygyTbPath value " + empty.path() + "\nposition fen " + KqkWin +
                             "\ngo depth 1\ngo depth 1\n"}});
  EXPECT_EQ(countLines(r.out, "info string " + said), 1) << r.out;
  r = engine({{"xboard\nprotover 2\negtpath syzygy " + empty.path() + "\nsd 1\ngo\n"}});
  EXPECT_EQ(countLines(r.out, "# " + said), 1) << r.out;
}

TEST(TablebaseSession, DamagedTablesAreReportedAndTheEngineGoesOn) {
  REQUIRE_TABLES(dir);
  for (const TableDamage& c : tableDamages()) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    // The damage is done to a copy in a fresh directory for each case, which leaves the shared
    // tables intact. The rook files stay whole to show that one bad table does not disable the
    // others.
    for (const char* f : {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbw", "KRvK.rtbz"})
      fs::copy_file(dir + "/" + f, tmp.file(f));
    c.damage(dir, tmp.file("KQvK.rtbw"));
    TempDir files;
    files.write("kqk.fen", std::string(KqkWin) + "\n");
    files.write("krk.fen", "8/8/1k6/8/7K/8/R7/8 w - -\n");
    ProcessResult r =
        engine({{"uci\nsetoption name SyzygyTbPath value " + tmp.path() + "\nisready\n" + "position fen " + KqkWin +
                 "\ngo depth 6\neval " + files.file("kqk.fen") + "\neval " + files.file("krk.fen") + "\nisready\n"}});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(countLines(r.out, "readyok"), 2) << r.out;
    const Board kqk = fromFen(KqkWin);
    const std::vector<std::string> parts = searches(r.out);
    ASSERT_EQ(parts.size(), 1u) << r.out;
    // Only legality is asked of the move, since the damaged table can no longer tell which moves
    // win.
    EXPECT_NE(parseMove(kqk, kqk.sideToMove, UciFormat, bestmoveOf(parts[0])), NullMove) << parts[0];
    // Only the rook table still answers.
    EXPECT_EQ(countLines(r.out, "score = +TbWin (from Syzygy tablebases)"), 1) << r.out;
  }
}

}  // namespace
}  // namespace ostrel::test
