// ostrel-tool syzygy: probes positions in the Syzygy tables and prints the
// WDL and DTZ values and the class of every root move. With an EPD file
// whose lines carry "wdl_table", "wdl" and "dtz" operations it also checks
// them and the root class, and ends with a summary.
#include "tablebases/syzygy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/board.h"
#include "movegen/notation.h"
#include "syzygy_positions.h"
#include "tool.h"

namespace ostrel::tool {
namespace {

// Indexed by the root class from 0 (loss) to 4 (win), so the order must stay in step with the
// class values.
constexpr const char* ClassNames[] = {"loss", "blessed-loss", "draw", "cursed-win", "win"};

// Running totals over the lines probed. An invalid position adds to the mismatches but not to the
// positions.
struct Check {
  int positions = 0, mismatches = 0;
};

// Reads the integer after an operation name. The blanks on both sides keep "wdl" from matching
// inside "wdl_table". In " wdl 2;" the match is at 0, so the number starts at 0 + 3 + 2 = 5, and
// atoi stops at the semicolon. An absent name gives 0, so callers must test present to tell that
// from a real 0.
int operandOf(const std::string& ops, const std::string& name, bool& present) {
  const std::size_t at = ops.find(" " + name + " ");
  present = at != std::string::npos;
  return present ? std::atoi(ops.c_str() + at + name.size() + 2) : 0;
}

// One line in the form tools/syzygy-vs-fathom.sh compares with fathom:
// FEN|root class|root DTZ (unsigned)|winning|drawing|losing moves, SAN
// without check marks, sorted. Drawing takes cursed wins and blessed losses.
void summaryOne(const std::string& fen) {
  Board board;
  TablebaseRoot root;
  // A position that cannot be set up or probed still prints a line, so the output keeps one line
  // for each position.
  if (!board.setFromFen(fen) || !probeRoot(board, root)) {
    std::printf("%s|none\n", fen.c_str());
    return;
  }
  constexpr const char* Names[] = {"Loss", "BlessedLoss", "Draw", "CursedWin", "Win"};
  std::vector<std::string> groups[3];
  for (int i = 0; i < root.rankedCount; ++i) {
    std::string san = moveText(board, root.ranked[i].move, SanFormat);
    while (!san.empty() && (san.back() == '+' || san.back() == '#')) san.pop_back();
    const int c = root.ranked[i].tbClass;
    // Group 0 takes wins and group 2 losses; the three classes between them share group 1. This is
    // the order in which the groups are printed.
    groups[c == TbWinClass ? 0 : c == TbLossClass ? 2 : 1].push_back(san);
  }
  std::printf("%s|%s|%d", fen.c_str(), Names[root.tbClass], std::abs(root.rootDtz));
  for (auto& g : groups) {
    // Sorting by text makes the line independent of the order in which the probe ranked the moves.
    std::sort(g.begin(), g.end());
    std::string joined;
    for (const std::string& m : g) joined += (joined.empty() ? "" : ",") + m;
    std::printf("|%s", joined.c_str());
  }
  std::printf("\n");
}

// Prints everything the tables say about one position on a single line. If the line has EPD
// operations, the results are also compared with them and the differences added at its end.
void probeOne(const std::string& line, Check& check) {
  // EPD: four fields then operations; a FEN may carry its counters instead.
  std::istringstream in(line);
  std::string fen, field, ops;
  // Collects the four position fields with single blanks between them; whatever follows is left in
  // the stream for ops.
  for (int i = 0; i < 4 && in >> field; ++i) fen += (i ? " " : "") + field;
  std::getline(in, ops);
  // A semicolon marks the line as EPD. Then only the four fields go to the board, because
  // operations are not FEN counters. Otherwise the whole line is used, so that a given fifty-move
  // count takes effect.
  const bool epd = ops.find(';') != std::string::npos;
  Board board;
  if (!board.setFromFen(epd ? fen : line)) {
    std::printf("%s: invalid position\n", line.c_str());
    ++check.mismatches;
    return;
  }
  ++check.positions;
  int table = 0, wdl = 0, dtz = 0;
  // The three probes are independent of each other, and each that fails prints "?" without holding
  // back the others.
  const bool hasTable = probeWdlTable(board, table), hasWdl = probeWdlValue(board, wdl),
             hasDtz = probeDtzValue(board, dtz);
  TablebaseRoot root;
  const bool hasRoot = probeRoot(board, root);
  std::printf("%s rule50 %d; wdl_table %s; wdl %s; dtz %s;", fen.c_str(), board.fiftyMoveCount,
              hasTable ? std::to_string(table).c_str() : "?", hasWdl ? std::to_string(wdl).c_str() : "?",
              hasDtz ? std::to_string(dtz).c_str() : "?");
  if (hasRoot) {
    std::printf(" root %s, best %s, score %d;", ClassNames[root.tbClass],
                moveText(board, root.best, SanFormat).c_str(), root.score);
    // Lists the moves from the best class down to the worst and leaves out classes without moves.
    for (int c = TbWinClass; c >= TbLossClass; --c) {
      std::ostringstream moves;
      for (int i = 0; i < root.rankedCount; ++i)
        if (root.ranked[i].tbClass == c)
          moves << ' ' << moveText(board, root.ranked[i].move, SanFormat) << '(' << root.ranked[i].dtz << ')';
      if (!moves.str().empty()) std::printf(" %s:%s;", ClassNames[c], moves.str().c_str());
    }
  } else {
    std::printf(" root ?;");
  }
  if (epd) {
    bool present;
    std::string wrong;
    // The added blank lets an operation match even at the very start of the text.
    const int wantTable = operandOf(" " + ops, "wdl_table", present);
    // An expected value also counts as wrong when the probe gave no value to compare.
    if (present && (!hasTable || table != wantTable)) wrong += " wdl_table";
    // This value is used twice: for the WDL probe and, shifted by 2, for the root class. An
    // expected -2 gives class 0, a loss, and 2 gives class 4, a win.
    const int wantWdl = operandOf(" " + ops, "wdl", present);
    if (present && (!hasWdl || wdl != wantWdl)) wrong += " wdl";
    // The root class follows from the expected value (counters are 0 in such files).
    if (present && (!hasRoot || root.tbClass != wantWdl + 2)) wrong += " root";
    const int wantDtz = operandOf(" " + ops, "dtz", present);
    if (present && (!hasDtz || dtz != wantDtz)) wrong += " dtz";
    if (!wrong.empty()) {
      std::printf(" MISMATCH:%s", wrong.c_str());
      // A line counts as one mismatch however many of its values differ.
      ++check.mismatches;
    }
  }
  std::printf("\n");
}

// Returns 2 for bad usage, 1 for missing tables, an unreadable file in the checking mode or a
// mismatch, and 0 otherwise. Summary mode makes no comparison, so it returns 0 once the tables are
// loaded.
int syzygyMain(const std::vector<std::string>& args) {
  std::string path = "syzygy", file, fen;
  bool summary = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--summary")
      summary = true;
    else if (args[i] == "--path" && i + 1 < args.size())
      path = args[++i];
    else if (args[i] == "--file" && i + 1 < args.size())
      file = args[++i];
    else
      fen += (fen.empty() ? "" : " ") + args[i];
  }
  // The two sides are equal when both or neither are given, so exactly one source of positions
  // passes.
  if (file.empty() == fen.empty()) {
    std::fprintf(stderr, "usage: ostrel-tool syzygy [--path DIRS] [--summary] (--file EPD | FEN)\n");
    return 2;
  }
  // The tables must be set up before the first probe. A largest size of 0 means that the path held
  // none.
  const TablebaseSetup setup = initTablebases(path, "");
  if (setup.largest == 0) {
    std::fprintf(stderr, "ostrel-tool syzygy: no tables in %s\n", path.c_str());
    return 1;
  }
  Check check;
  if (summary) {
    std::ifstream in(file);
    if (!fen.empty()) summaryOne(fen);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) summaryOne(line);
    return 0;
  }
  if (!fen.empty()) {
    probeOne(fen, check);
  } else {
    std::ifstream in(file);
    if (!in) {
      std::fprintf(stderr, "ostrel-tool syzygy: cannot read %s\n", file.c_str());
      return 1;
    }
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) probeOne(line, check);
    std::printf("%d positions, %d mismatches\n", check.positions, check.mismatches);
  }
  // A single invalid FEN also ends here with 1, because probeOne counts it as a mismatch.
  return check.mismatches ? 1 : 0;
}

ToolCommand syzygyCommand("syzygy",
                          "[--path DIRS] [--summary] (--file EPD | FEN): tablebase WDL, DTZ and root move classes; "
                          "checks wdl_table/wdl/dtz operations of an EPD file; --summary: one line per "
                          "position in the form syzygy-vs-fathom.sh compares",
                          syzygyMain);

}  // namespace
}  // namespace ostrel::tool
