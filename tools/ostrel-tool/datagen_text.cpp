// ostrel-tool datagen-text: training positions as text, or their summary.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool.h"
#include "training/datafile.h"

namespace ostrel::tool {
namespace {

using namespace ostrel::training;

constexpr const char* Usage = "usage: ostrel-tool datagen-text [--summary] [--limit N] FILE...\n";

const char* resultText(int result) { return result == WhiteWins ? "1-0" : result == BlackWins ? "0-1" : "1/2-1/2"; }

int datagenTextMain(const std::vector<std::string>& args) {
  bool summary = false;
  // The largest value stands for no limit.
  std::uint64_t limit = ~0ULL;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--summary") {
      summary = true;
    } else if (args[i] == "--limit" && i + 1 < args.size()) {
      const std::string& text = args[++i];
      char* end = nullptr;
      limit = std::strtoull(text.c_str(), &end, 10);
      if (*end || text.empty() || text[0] == '-') {
        // An empty file list doubles as the error mark: a bad argument clears it and the test
        // after the loop prints the usage.
        files.clear();
        break;
      }
    } else if (!args[i].empty() && args[i][0] == '-') {
      files.clear();
      break;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.empty()) {
    std::fputs(Usage, stderr);
    return 2;
  }
  // menCount is indexed by the number of men on the board, up to 32, hence 33 places.
  std::uint64_t positions = 0, games = 0, byResult[3] = {}, gameResults[3] = {}, menCount[33] = {};
  double absScore = 0;
  // Below zero means that no position has been seen yet. The very first position then counts as
  // the start of a game even without its gameStart mark, so a file that begins in mid-game still
  // counts one.
  int lastResult = -1;
  for (const std::string& path : files) {
    DataHeader header;
    std::vector<PackedPosition> records;
    std::string error;
    if (!readDataFile(path, header, records, error)) {
      std::fprintf(stderr, "datagen-text: %s\n", error.c_str());
      return 1;
    }
    if (summary)
      std::printf("%s: %zu positions, %u nodes per move, seed %llu\n", path.c_str(), records.size(), header.nodes,
                  (unsigned long long)header.seed);
    for (std::size_t i = 0; i < records.size(); ++i) {
      UnpackedPosition u;
      // A record that does not unpack ends the whole command, though lines for earlier records may
      // already have been printed.
      if (!unpackPosition(records[i], u, error)) {
        std::fprintf(stderr, "datagen-text: %s: record %zu: %s\n", path.c_str(), i, error.c_str());
        return 1;
      }
      if (!summary) {
        // The count runs on over all files, and reaching the limit ends the command at once
        // without reading the rest.
        if (positions >= limit) return 0;
        std::printf("%s | %d | %s\n", positionFen(u).c_str(), u.score, resultText(u.result));
      }
      ++positions;
      ++byResult[u.result];
      ++menCount[u.count];
      absScore += std::abs(u.score);
      if (u.gameStart || lastResult < 0) {
        ++games;
        // Counted once per game, while byResult counts every position. A white win with 60
        // positions and a draw with 40 give 50% each by games but 60% and 40% by positions.
        ++gameResults[u.result];
      }
      lastResult = u.result;
    }
  }
  if (summary) {
    // Empty input divides by 1 and prints zeros.
    const double p = double(positions ? positions : 1), g = double(games ? games : 1);
    std::printf("positions %llu games %llu (%.1f positions per game) mean |score| %.0f\n",
                (unsigned long long)positions, (unsigned long long)games, positions / g, absScore / p);
    std::printf("games:     white %.1f%% draw %.1f%% black %.1f%%\n", 100 * gameResults[WhiteWins] / g,
                100 * gameResults[Drawn] / g, 100 * gameResults[BlackWins] / g);
    std::printf("positions: white %.1f%% draw %.1f%% black %.1f%%\n", 100 * byResult[WhiteWins] / p,
                100 * byResult[Drawn] / p, 100 * byResult[BlackWins] / p);
    std::printf("men:");
    // Groups of six: 2-7, 8-13, 14-19, 20-25, 26-31, and last 32 alone, where both the inner bound
    // and the printed upper end are capped at 32.
    for (int lo = 2; lo <= 32; lo += 6) {
      std::uint64_t n = 0;
      for (int m = lo; m < lo + 6 && m <= 32; ++m) n += menCount[m];
      std::printf(" %d-%d %.1f%%", lo, std::min(lo + 5, 32), 100 * n / p);
    }
    std::printf("\n");
  }
  return 0;
}

ToolCommand command("datagen-text", "[--summary] [--limit N] FILE...: training positions as text, or a summary",
                    datagenTextMain);

}  // namespace
}  // namespace ostrel::tool
